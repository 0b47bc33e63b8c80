/*
 * Gives sequential byte access to a file or to standard input, hiding whether the handle can seek.
 * Opening settles that question once, and skipping then either moves the file pointer or reads and
 * drops data. Reads, seeks and skips keep one running position, which for a pipe is the count of
 * bytes taken so far.
 */
#include "ByteInput.h"

#include "Console.h"

#include <vector>

CByteInput::~CByteInput() {
  // A standard input handle belongs to the process, so only a handle from CreateFileW is closed.
  if (m_bOwned) CloseHandle(m_h);
}

BOOL CByteInput::Open(const CFileName &name) {
  if (name.IsStdio()) {
    m_h = GetStdHandle(STD_INPUT_HANDLE);
    if (m_h == nullptr || m_h == INVALID_HANDLE_VALUE) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  } else {
    m_h = CreateFileW(name.m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (m_h == INVALID_HANDLE_VALUE) return FALSE;
    m_bOwned = true;
  }
  // Standard input redirected from a file is read as that file.
  LARGE_INTEGER liSize, liHere;
  const LARGE_INTEGER liZero = {};
  m_bSeekable = GetFileType(m_h) == FILE_TYPE_DISK && GetFileSizeEx(m_h, &liSize) &&
                SetFilePointerEx(m_h, liZero, &liHere, FILE_CURRENT);
  if (m_bSeekable) {
    m_cbSize = static_cast<ULONGLONG>(liSize.QuadPart);
    // Redirected input may start past byte 0, so the position is taken from the handle.
    m_position = static_cast<ULONGLONG>(liHere.QuadPart);
  }
  return TRUE;
}

void CByteInput::OpenOrFail(const CFileName &name) {
  if (!Open(name)) {
    Fail(ZELTDEC_INPUT, L"cannot open %ls: %ls", name.Shown(),
         Win32ErrorText(GetLastError()).c_str());
  }
}

// A pipe gives what its writer wrote so far: read on until cb or its end.
BOOL CByteInput::Read(void *pData, DWORD cb, DWORD *pcbRead) {
  *pcbRead = 0;
  BYTE *const p = static_cast<BYTE *>(pData);
  while (*pcbRead < cb) {
    DWORD cbNow = 0;
    if (!ReadFile(m_h, p + *pcbRead, cb - *pcbRead, &cbNow, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer closed it: the end
      return FALSE;
    }
    if (cbNow == 0) break;
    *pcbRead += cbNow;
    m_position += cbNow;
  }
  return TRUE;
}

BOOL CByteInput::SeekTo(ULONGLONG offset) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  if (!m_bSeekable || !SetFilePointerEx(m_h, li, nullptr, FILE_BEGIN)) return FALSE;
  m_position = offset;
  return TRUE;
}

BOOL CByteInput::Skip(ULONGLONG cb, bool *pbWhole) {
  if (m_bSeekable) {
    // With size 1000 and position 900, skipping 200 gives target 1100: *pbWhole is false and the
    // position stops at 1000.
    const ULONGLONG target = m_position + cb;
    *pbWhole = target <= m_cbSize;
    return SeekTo(*pbWhole ? target : m_cbSize);
  }
  std::vector<BYTE> buffer(1 << 16);
  *pbWhole = true;
  while (cb > 0) {
    const DWORD cbChunk = cb < buffer.size() ? static_cast<DWORD>(cb) : 1u << 16;
    DWORD cbRead = 0;
    if (!Read(buffer.data(), cbChunk, &cbRead)) return FALSE;
    // Read comes back short only at the end of the input, so this is no error.
    if (cbRead < cbChunk) {
      *pbWhole = false;
      return TRUE;
    }
    cb -= cbRead;
  }
  return TRUE;
}
