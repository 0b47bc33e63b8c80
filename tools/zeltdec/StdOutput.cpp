#include "StdOutput.h"

// Gone back over only from the file's end: a file opened for appending
// (>> under Wine) has its pointer at 0 however long it is, and takes every
// write at its end.
CStdOutput::CStdOutput()
    : m_h(GetStdHandle(STD_OUTPUT_HANDLE)), m_bWritten(false), m_bSeekable(false), m_start(0) {
  LARGE_INTEGER liHere = {}, liEnd = {};
  const LARGE_INTEGER liZero = {};
  m_bSeekable =
      GetFileType(m_h) == FILE_TYPE_DISK && SetFilePointerEx(m_h, liZero, &liHere, FILE_CURRENT) &&
      SetFilePointerEx(m_h, liZero, &liEnd, FILE_END) && liHere.QuadPart == liEnd.QuadPart;
  m_start = static_cast<ULONGLONG>(liHere.QuadPart);
}

BOOL CStdOutput::MoveTo(ULONGLONG offset, DWORD dwMethod) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  return Record(SetFilePointerEx(m_h, li, nullptr, dwMethod));
}

BOOL CStdOutput::Write(const void *pData, DWORD cb) {
  m_bWritten = true;
  return WriteHandle(m_h, pData, cb);
}

// Back to the end afterwards, where the next Write goes.
BOOL CStdOutput::WriteAt(ULONGLONG offset, const void *pData, DWORD cb) {
  if (!m_bSeekable) {
    m_dwError = ERROR_NOT_SUPPORTED;
    return FALSE;
  }
  if (!MoveTo(m_start + offset, FILE_BEGIN) || !WriteHandle(m_h, pData, cb)) return FALSE;
  // An empty file opened for appending looks like any other until now.
  const LARGE_INTEGER liZero = {};
  LARGE_INTEGER liHere;
  if (!Record(SetFilePointerEx(m_h, liZero, &liHere, FILE_CURRENT))) return FALSE;
  if (static_cast<ULONGLONG>(liHere.QuadPart) != m_start + offset + cb) {
    m_dwError = ERROR_NOT_SUPPORTED;
    return FALSE;
  }
  return MoveTo(0, FILE_END);
}

BOOL CStdOutput::Truncate() {
  if (!m_bWritten) return TRUE;
  if (!m_bSeekable) {
    m_dwError = ERROR_NOT_SUPPORTED;
    return FALSE;
  }
  return MoveTo(m_start, FILE_BEGIN) && Record(SetEndOfFile(m_h));
}
