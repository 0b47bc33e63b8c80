#include "WaveProbe.h"

#include "FileIo.h"

#include <cstring>

namespace {

const DWORD kChunkHeader = 8;

DWORD ReadDword(const BYTE *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// cb bytes at offset; FALSE on a read error, *pbWhole false at the end of file.
BOOL ReadAt(HANDLE hFile, ULONGLONG offset, BYTE *p, DWORD cb, bool *pbWhole) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  DWORD cbRead = 0;
  if (!SetFilePointerEx(hFile, li, nullptr, FILE_BEGIN) ||
      !ReadFile(hFile, p, cb, &cbRead, nullptr)) {
    return FALSE;
  }
  *pbWhole = cbRead == cb;
  return TRUE;
}

// Walks the chunks from offset 12 up to cbEnd, which lies within the file.
BOOL WalkChunks(HANDLE hFile, ULONGLONG cbEnd, CWaveProbe *pProbe) {
  bool bWhole = true;  // a short read leaves zeros: what is there counts
  ULONGLONG offset = 12;
  while (offset + kChunkHeader <= cbEnd) {
    BYTE header[kChunkHeader];
    if (!ReadAt(hFile, offset, header, kChunkHeader, &bWhole)) return FALSE;
    const DWORD cb = ReadDword(header + 4);
    const ULONGLONG body = offset + kChunkHeader;
    if (!pProbe->m_bWave && memcmp(header, "fmt ", 4) == 0 && cb >= 2) {
      BYTE format[16] = {};
      if (!ReadAt(hFile, body, format, cb < 16 ? cb : 16, &bWhole)) return FALSE;
      pProbe->m_bWave = true;
      pProbe->m_wFormatTag = static_cast<WORD>(format[0] | (format[1] << 8));
      pProbe->m_nAvgBytesPerSec = ReadDword(format + 8);
    } else if (!pProbe->m_bData && memcmp(header, "data", 4) == 0) {
      pProbe->m_bData = true;
      pProbe->m_cbData = cb;
    }
    if (body + cb > cbEnd) return TRUE;  // cut short: not complete
    offset = body + cb + (cb & 1);
  }
  pProbe->m_bComplete = pProbe->m_bWave && pProbe->m_bData && offset >= cbEnd;
  return TRUE;
}

}  // namespace

BOOL ProbeWave(const std::wstring &path, CWaveProbe *pProbe, DWORD *pdwError) {
  *pProbe = CWaveProbe();
  CHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER liSize;
  BYTE riff[12];
  bool bWhole = false;
  if (file.Get() == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.Get(), &liSize) ||
      !ReadAt(file.Get(), 0, riff, sizeof(riff), &bWhole)) {
    *pdwError = GetLastError();
    return FALSE;
  }
  pProbe->m_cbFile = static_cast<ULONGLONG>(liSize.QuadPart);
  if (!bWhole || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0) return TRUE;
  const ULONGLONG cbEnd = kChunkHeader + static_cast<ULONGLONG>(ReadDword(riff + 4));
  if (!WalkChunks(file.Get(), cbEnd < pProbe->m_cbFile ? cbEnd : pProbe->m_cbFile, pProbe)) {
    *pdwError = GetLastError();
    return FALSE;
  }
  pProbe->m_bComplete = pProbe->m_bComplete && cbEnd == pProbe->m_cbFile;
  return TRUE;
}
