#include "ReplacingFile.h"

#include "Console.h"
#include "FileHandle.h"
#include "Paths.h"

#include <vector>

namespace {

volatile LONG g_nTemp = 0;  // temporary files this process has named

}  // namespace

CReplacingFile::CReplacingFile(const CFileName &target)
    : m_target(target), m_hFile(INVALID_HANDLE_VALUE) {
  const DWORD dwAttributes = GetFileAttributesW(target.m_path.c_str());
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: it is a directory", target.Shown());
  }
  // In the target's own directory, so that the data can be linked there;
  // deleted on close from the start, so that the system deletes it when the
  // process dies; shared, so that the link can be made while it is open.
  const std::wstring directory = DirectoryOf(target.m_path);
  const std::wstring prefix = directory + (EndsInSeparator(directory) ? L"" : L"\\") +
                              Format(L"zdc%lx-", GetCurrentProcessId());
  DWORD dwError = ERROR_FILE_EXISTS;  // names of a dead process with this id are passed over
  for (int nTry = 0; m_hFile == INVALID_HANDLE_VALUE && dwError == ERROR_FILE_EXISTS && nTry < 100;
       ++nTry) {
    m_temp = prefix + Format(L"%lx", static_cast<unsigned long>(InterlockedIncrement(&g_nTemp)));
    m_hFile = CreateFileW((m_temp + L".tmp").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    dwError = GetLastError();
  }
  if (m_hFile == INVALID_HANDLE_VALUE) {
    Fail(ZELTDEC_OUTPUT, L"cannot create a file beside %ls: %ls", target.Shown(),
         Win32ErrorText(dwError).c_str());
  }
}

CReplacingFile::~CReplacingFile() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

BOOL CReplacingFile::Write(const void *pData, DWORD cb) { return WriteHandle(m_hFile, pData, cb); }

BOOL CReplacingFile::WriteAt(ULONGLONG offset, const void *pData, DWORD cb) {
  LARGE_INTEGER liOffset, liOld;
  liOffset.QuadPart = static_cast<LONGLONG>(offset);
  const LARGE_INTEGER liZero = {};
  return Record(SetFilePointerEx(m_hFile, liZero, &liOld, FILE_CURRENT)) &&
         Record(SetFilePointerEx(m_hFile, liOffset, nullptr, FILE_BEGIN)) && Write(pData, cb) &&
         Record(SetFilePointerEx(m_hFile, liOld, nullptr, FILE_BEGIN));
}

BOOL CReplacingFile::Truncate() {
  const LARGE_INTEGER liZero = {};
  return Record(SetFilePointerEx(m_hFile, liZero, nullptr, FILE_BEGIN)) &&
         Record(SetEndOfFile(m_hFile));
}

// The target gets a link to the data while the temporary file is open: the
// data appear under its name whole or not at all, and the temporary name
// goes with the handle.
void CReplacingFile::Commit() {
  if (!CreateHardLinkW(m_target.m_path.c_str(), (m_temp + L".tmp").c_str(), nullptr) &&
      !Record(ReplaceTarget())) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", m_target.Shown(),
         Win32ErrorText(m_dwError).c_str());
  }
  CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}

// For a target that exists, or a volume without hard links: the data under
// a second name (a link, else a copy), renamed over the target in one step.
BOOL CReplacingFile::ReplaceTarget() {
  const std::wstring next = m_temp + L".new";
  const BOOL bOk =
      (CreateHardLinkW(next.c_str(), (m_temp + L".tmp").c_str(), nullptr) || CopyTo(next)) &&
      MoveFileExW(next.c_str(), m_target.m_path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!bOk) {
    const DWORD dwError = GetLastError();
    DeleteFileW(next.c_str());
    SetLastError(dwError);
  }
  return bOk;
}

BOOL CReplacingFile::CopyTo(const std::wstring &path) {
  CHandle copy(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  const LARGE_INTEGER liZero = {};
  if (copy.Get() == INVALID_HANDLE_VALUE ||
      !SetFilePointerEx(m_hFile, liZero, nullptr, FILE_BEGIN)) {
    return FALSE;
  }
  std::vector<BYTE> buffer(1 << 16);
  for (;;) {
    DWORD cbRead = 0, cbWritten = 0;
    if (!ReadFile(m_hFile, buffer.data(), static_cast<DWORD>(buffer.size()), &cbRead, nullptr)) {
      return FALSE;
    }
    if (cbRead == 0) return TRUE;
    if (!WriteFile(copy.Get(), buffer.data(), cbRead, &cbWritten, nullptr)) return FALSE;
    if (cbWritten != cbRead) {
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
  }
}
