// Where the parts of a RIFF WAVE file lie, read from its chunk headers
// without loading it: RIFF and RF64, fmt chunks of PCM, of any other tag
// and of WAVE_FORMAT_EXTENSIBLE, and data chunks whose size a writer that
// could not go back left as a placeholder, or that a cut-short file no
// longer holds.
#ifndef ZELTDEC_WAVELAYOUT_H
#define ZELTDEC_WAVELAYOUT_H

#include <windows.h>
#include <mmreg.h>
#include <string>
#include <vector>

class CByteInput;

struct CWaveLayout {
  // A WAVEFORMATEX followed by its cbSize extra bytes: a ready media-type
  // format block. An extensible format whose sub-format is a format tag's
  // GUID is given as that tag, without the extension (cbSize 0).
  std::vector<BYTE> m_format;
  bool m_bExtensible = false;  // so the file says
  bool m_bRf64 = false;
  ULONGLONG m_offData = 0;
  ULONGLONG m_cbClaimed = 0;  // the data chunk's size as the header gives it
  bool m_bToEnd = false;      // that size is a placeholder: the data run to the end
  // What there is to read: the claim, or what the file holds when it holds
  // less or the claim is a placeholder; ~0 for a placeholder on a pipe.
  ULONGLONG m_cbData = 0;
  // Every chunk whole and the RIFF size the file's (ReadWaveLayout with
  // bWalkAll only).
  bool m_bComplete = false;

  const WAVEFORMATEX &Wfx() const {
    return *reinterpret_cast<const WAVEFORMATEX *>(m_format.data());
  }
  // The file holds less than the claim (known for files before reading).
  bool IsCutShort(ULONGLONG cbRead) const { return !m_bToEnd && cbRead < m_cbClaimed; }
  // "truncated: chunk 'data' claims 640 bytes, 540 remain"
  std::wstring CutShortText(ULONGLONG cbRead) const;
};

// Reads the chunk headers from the input's start. Returns an empty string,
// the input at the first data byte (or, with bWalkAll, anywhere, every
// chunk walked); else the reason the bytes are not a usable WAVE file.
// The first fmt and data chunks count; an odd-sized chunk is followed by a
// pad byte. Standard input needs the fmt chunk before the data.
std::wstring ReadWaveLayout(CByteInput *pIn, bool bWalkAll, CWaveLayout *pLayout);

#endif
