// A WAVE file written as its data arrive: the header first, then the data,
// then the final sizes written over the header's. A file larger than a
// RIFF size can say becomes RF64, its ds64 chunk taking the place of a JUNK
// chunk kept for it; a sink that cannot go back (standard output) gets the
// header of a streamed WAVE file, whose sizes say "to the end".
#ifndef ZELTDEC_WAVEOUTPUT_H
#define ZELTDEC_WAVEOUTPUT_H

#include <windows.h>
#include <mmreg.h>
#include <vector>

class COutputSink;

class CWaveOutput {
public:
  explicit CWaveOutput(COutputSink *pSink) : m_pSink(pSink) {}

  // The file anew for a format (a WAVEFORMATEX and its extra bytes; PCM gets
  // a 16-byte fmt chunk). bRoomForRf64: the file may pass the RIFF limit.
  // The calls return FALSE with the Win32 error in LastError().
  BOOL Begin(const WAVEFORMATEX &wfx, bool bRoomForRf64);
  BOOL Write(const void *pData, DWORD cb);
  BOOL Finish();  // the pad byte and the sizes

  ULONGLONG DataBytes() const { return m_cbData; }
  bool IsRf64() const { return m_bRf64; }
  DWORD LastError() const { return m_dwError; }

private:
  std::vector<BYTE> Header(bool bStreamed) const;
  ULONGLONG RiffSize() const;
  BOOL Failed(DWORD dwError);

  COutputSink *const m_pSink;
  std::vector<BYTE> m_fmtChunk;  // the fmt chunk's body
  WORD m_nBlockAlign = 0;
  bool m_bRoom = false;
  bool m_bRf64 = false;
  ULONGLONG m_cbData = 0;
  DWORD m_dwError = 0;
};

// The largest RIFF size written as RIFF (0xFFFFFFFE; ZELTDEC_RIFF_LIMIT in
// the environment sets a smaller one, so that tests need not write 4 GiB).
ULONGLONG RiffLimit();
// Whether an output of about cbExpected bytes (~0: unknown) needs the room
// for RF64: when it may come within half the limit.
bool MayPassRiffLimit(ULONGLONG cbExpected);

#endif
