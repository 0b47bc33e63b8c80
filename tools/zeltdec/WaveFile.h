// RIFF WAVE images in memory: parsing that checks every size against the
// bytes really there, and the canonical header that zeltdec writes.
#ifndef ZELTDEC_WAVEFILE_H
#define ZELTDEC_WAVEFILE_H

#include <windows.h>
#include <mmreg.h>
#include <string>
#include <vector>

// The parts of a WAVE file that zeltdec uses.
struct CWaveImage {
  // A WAVEFORMATEX (cbSize set, 0 for a 16-byte fmt chunk and for PCM)
  // followed by its cbSize extra bytes: a ready media-type format block.
  std::vector<BYTE> m_format;
  const BYTE *m_pData = nullptr;  // into the parsed buffer
  DWORD m_cbData = 0;

  const WAVEFORMATEX &Wfx() const {
    return *reinterpret_cast<const WAVEFORMATEX *>(m_format.data());
  }
};

// Parses cbFile bytes of a RIFF WAVE file. Returns an empty string on
// success, else the reason the bytes are not a usable WAVE file. The first
// fmt and data chunks count; other chunks are skipped; an odd-sized chunk is
// followed by a pad byte.
std::wstring ParseWave(const BYTE *pFile, size_t cbFile, CWaveImage *pWave);

// The size of the fmt chunk written for a format: 16 bytes for PCM, else
// the whole WAVEFORMATEX and its extra bytes.
DWORD FormatChunkSize(const WAVEFORMATEX &wfx);

// RIFF header, fmt chunk (the first cbFormatChunk bytes of pFormat) and the
// data chunk's header, sized for cbData bytes of data (plus a pad byte when
// cbData is odd, which the caller writes after the data).
std::vector<BYTE> MakeWaveHeader(const BYTE *pFormat, DWORD cbFormatChunk, DWORD cbData);

// The largest data chunk that MakeWaveHeader can describe for that fmt chunk.
DWORD MaxWaveData(DWORD cbFormatChunk);

#endif
