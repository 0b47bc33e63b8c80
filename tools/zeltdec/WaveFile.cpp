/*
 * Reads a WAVE image held in memory and builds the header for a new one. Parsing walks the chunks
 * inside the RIFF size, copies the format and points at the data in place; an empty string means
 * success, otherwise the text is the error. For writing, FormatChunkSize gives the fmt length that
 * MaxWaveData and MakeWaveHeader take.
 */
#include "WaveFile.h"

#include "Console.h"

#include <cstring>

namespace {

const DWORD kChunkHeader = 8;
const DWORD kPcmFormatSize = 16;  // PCMWAVEFORMAT: no cbSize

DWORD ReadDword(const BYTE *p) {
  // The top byte is widened first: shifted as an int, 0x80 or more would reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

WORD ReadWord(const BYTE *p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

void PutDword(std::vector<BYTE> &out, DWORD dw) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(dw >> (8 * i)));
}

void PutId(std::vector<BYTE> &out, const char *pId) { out.insert(out.end(), pId, pId + 4); }

// A chunk id as text for messages; unprintable bytes become '?'.
std::wstring ChunkName(const BYTE *pId) {
  std::wstring name;
  for (int i = 0; i < 4; ++i) name += (pId[i] >= 0x20 && pId[i] < 0x7F) ? wchar_t(pId[i]) : L'?';
  return name;
}

std::wstring ParseFormat(const BYTE *p, DWORD cb, CWaveImage *pWave) {
  if (cb < kPcmFormatSize) {
    return Format(L"fmt chunk too small (%lu bytes, at least 16 needed)", cb);
  }
  const WORD wTag = ReadWord(p);
  WORD cbExtra = 0;
  // PCM ignores cbSize; everything else carries cbSize extra bytes.
  if (cb >= sizeof(WAVEFORMATEX) && wTag != WAVE_FORMAT_PCM) {
    cbExtra = ReadWord(p + 16);
    if (sizeof(WAVEFORMATEX) + cbExtra > cb) {
      return Format(L"fmt chunk: cbSize %u runs past the chunk's %lu bytes", cbExtra, cb);
    }
  }
  // The result is at least a whole WAVEFORMATEX: a 16-byte chunk becomes 18 bytes with cbSize 0,
  // and a PCM chunk's own cbSize is replaced by 0.
  pWave->m_format.assign(sizeof(WAVEFORMATEX) + cbExtra, 0);
  memcpy(pWave->m_format.data(), p, kPcmFormatSize);
  memcpy(pWave->m_format.data() + sizeof(WAVEFORMATEX), p + sizeof(WAVEFORMATEX), cbExtra);
  reinterpret_cast<WAVEFORMATEX *>(pWave->m_format.data())->cbSize = cbExtra;
  return std::wstring();
}

}  // namespace

std::wstring ParseWave(const BYTE *pFile, size_t cbFile, CWaveImage *pWave) {
  *pWave = CWaveImage();
  if (cbFile < 12 || memcmp(pFile, "RIFF", 4) != 0 || memcmp(pFile + 8, "WAVE", 4) != 0) {
    return L"not a RIFF WAVE file";
  }
  const DWORD cbRiff = ReadDword(pFile + 4);
  // The RIFF size counts from offset 8, so it includes the 4 bytes of "WAVE". Bytes beyond it are
  // ignored.
  if (cbRiff < 4 || cbRiff > cbFile - kChunkHeader) {
    return Format(
        L"truncated: the RIFF chunk claims %lu bytes, the file holds %lu after its header", cbRiff,
        static_cast<unsigned long>(cbFile - kChunkHeader));
  }
  const BYTE *p = pFile + 12;
  const BYTE *const pEnd = pFile + kChunkHeader + cbRiff;
  bool bFormat = false, bData = false;
  while (pEnd - p >= static_cast<ptrdiff_t>(kChunkHeader)) {
    const DWORD cb = ReadDword(p + 4);
    const BYTE *const pBody = p + kChunkHeader;
    // Compared with the bytes left before p moves, so a huge size cannot carry it past pEnd.
    if (cb > static_cast<size_t>(pEnd - pBody)) {
      return Format(L"truncated: chunk '%ls' claims %lu bytes, %lu remain", ChunkName(p).c_str(),
                    cb, static_cast<unsigned long>(pEnd - pBody));
    }
    // The first fmt and the first data chunk count; later ones are skipped like unknown chunks.
    if (!bFormat && memcmp(p, "fmt ", 4) == 0) {
      std::wstring error = ParseFormat(pBody, cb, pWave);
      if (!error.empty()) return error;
      bFormat = true;
    } else if (!bData && memcmp(p, "data", 4) == 0) {
      // Points into the caller's buffer, which must outlive the use of m_pData.
      pWave->m_pData = pBody;
      pWave->m_cbData = cb;
      bData = true;
    }
    // The pad byte after an odd-sized chunk may be missing at the very end.
    p = pBody + cb + ((cb & 1) && pBody + cb < pEnd ? 1 : 0);
  }
  // A few stray bytes after complete fmt and data chunks do no harm.
  if (p != pEnd && !(bFormat && bData)) {
    return Format(L"truncated: a chunk header is cut off after %lu bytes",
                  static_cast<unsigned long>(pEnd - p));
  }
  if (!bFormat) return L"no fmt chunk";
  if (!bData) return L"no data chunk";
  return std::wstring();
}

DWORD FormatChunkSize(const WAVEFORMATEX &wfx) {
  return wfx.wFormatTag == WAVE_FORMAT_PCM ? kPcmFormatSize
                                           : static_cast<DWORD>(sizeof(WAVEFORMATEX) + wfx.cbSize);
}

// For a 16-byte fmt chunk this is 0xFFFFFFFE - 36 = 4294967258. The limit is even, so an odd size
// below it still has room for its pad byte.
DWORD MaxWaveData(DWORD cbFormatChunk) {
  // RIFF size = "WAVE" + fmt chunk + data chunk header + data + pad.
  return 0xFFFFFFFEu - (4 + kChunkHeader + cbFormatChunk + (cbFormatChunk & 1) + kChunkHeader);
}

std::vector<BYTE> MakeWaveHeader(const BYTE *pFormat, DWORD cbFormatChunk, DWORD cbData) {
  const DWORD cbFmtPadded = cbFormatChunk + (cbFormatChunk & 1);
  std::vector<BYTE> header;
  PutId(header, "RIFF");
  // With a 16-byte fmt chunk and 1001 data bytes: 4 + 8 + 16 + 8 + 1001 + 1 = 1038. The data's pad
  // byte is counted but not produced here. A cbData above MaxWaveData would wrap the sum.
  PutDword(header, 4 + kChunkHeader + cbFmtPadded + kChunkHeader + cbData + (cbData & 1));
  PutId(header, "WAVE");
  PutId(header, "fmt ");
  PutDword(header, cbFormatChunk);
  header.insert(header.end(), pFormat, pFormat + cbFormatChunk);
  if (cbFormatChunk & 1) header.push_back(0);
  PutId(header, "data");
  PutDword(header, cbData);
  return header;
}
