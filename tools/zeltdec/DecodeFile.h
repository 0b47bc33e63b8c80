// One vendor stream file through a graph of its own: what decoding one file
// and decoding an archive share.
#ifndef ZELTDEC_DECODEFILE_H
#define ZELTDEC_DECODEFILE_H

#include <windows.h>
#include <mmreg.h>
#include <string>
#include <vector>

#include "FileName.h"
#include "ZeltStatus.h"

class CFilterModule;

// Told how a decode goes, on the thread that runs it.
class CDecodeMonitor {
public:
  virtual ~CDecodeMonitor() = default;
  // The input is open and is a vendor stream; its output is made next.
  virtual void BeforeOutput() {}
  // The share of the input read so far, 0 to 1 (0 while its length is
  // unknown).
  virtual void Progress(double dFraction) = 0;
  // True once the job is to end: the graph is stopped, the output dropped
  // and DecodeFile throws CToolError(ZELTDEC_INTERRUPTED).
  virtual bool Stopping() = 0;
};

struct CDecodeSettings {
  DWORD m_msPerSample = 40;  // length of each sample the source pushes
  // A file cut short, or one with inserted silence or passed-through bytes,
  // is an error.
  bool m_bStrict = false;
  bool m_bMediaFoundation = false;  // --engine mf: the source reader, not a graph
};

struct CDecodeResult {
  double m_dInputSeconds = 0;          // the data read, at the input format's byte rate
  double m_dSeconds = 0;               // wall clock from Run to EC_COMPLETE
  ULONGLONG m_cbOut = 0;               // PCM bytes written
  WAVEFORMATEX m_wfxOut = {};          // as the output's header gives it
  const wchar_t *m_pOrigin = nullptr;  // where the decoder came from
  // What the user should know of a decode that succeeded, one line each
  // (without the file's name): a file cut short, a header made up, silence
  // inserted or bytes passed through.
  std::vector<std::wstring> m_notes;
  // What was assumed of the decoder's output type (empty: nothing). Files
  // of one format give the same line: a run says it once, with a count.
  std::wstring m_assumed;
  // The decoder's status says so.
  bool m_bSilence = false;
  bool m_bPassedThrough = false;
};

// Decodes IN into OUT (through a temporary file, renamed when complete; "-"
// for standard input or output) or throws CToolError. pModule must outlive
// the call; it may be shared by calls on several threads.
CDecodeResult DecodeFile(const CFileName &in, const CFileName &out, const CDecodeSettings &settings,
                         CFilterModule *pModule, CDecodeMonitor *pMonitor);

// The same through Media Foundation's source reader and the registered MFT.
CDecodeResult DecodeFileMf(const CFileName &in, const CFileName &out,
                           const CDecodeSettings &settings, CDecodeMonitor *pMonitor);

struct CWaveLayout;
class CByteInput;
// Opens IN and reads its header up to the data, or throws: a vendor
// stream (tag 0x6B68, or extensible with its sub-format) with a rate.
void OpenVendorStream(const CFileName &in, bool bStrict, CByteInput *pInput, CWaveLayout *pLayout);
// The output's expected size, ~0 when the input's length is unknown.
ULONGLONG ExpectedOutputBytes(const CWaveLayout &layout, const WAVEFORMATEX &wfxOut);

// What a decoder (filter or transform) says of the stream it decoded;
// false when it cannot.
bool DecoderStatusOf(IUnknown *pDecoder, ZeltDecoderStatus *pStatus);
// Silence the decoder inserted and bytes it passed through undecoded: a
// note each, or with --strict an error (nothing is written).
void NoteDecoderStatus(const ZeltDecoderStatus &status, const CFileName &in, bool bStrict,
                       CDecodeResult *pResult);

// "16000 Hz mono 16-bit PCM"
std::wstring DescribePcm(const WAVEFORMATEX &wfx);

#endif
