#include "FileIo.h"

#include "Console.h"

namespace {

const LONGLONG kMaxInput = 1LL << 30;

// Closes a handle on every path out of ReadWholeFile.
class CHandle {
public:
  explicit CHandle(HANDLE h) : m_h(h) {}
  ~CHandle() {
    if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
  }
  CHandle(const CHandle &) = delete;
  CHandle &operator=(const CHandle &) = delete;
  HANDLE Get() const { return m_h; }

private:
  HANDLE m_h;
};

std::wstring DirectoryOf(const std::wstring &path) {
  const size_t n = path.find_last_of(L"\\/");
  if (n == std::wstring::npos) return L".";
  if (n == 0 || path[n - 1] == L':') return path.substr(0, n + 1);  // "\x" or "C:\x"
  return path.substr(0, n);
}

}  // namespace

std::vector<BYTE> ReadWholeFile(const std::wstring &path) {
  CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    Fail(ZELTDEC_INPUT, L"cannot open %ls: %ls", path.c_str(), Win32ErrorText(GetLastError()).c_str());
  }
  LARGE_INTEGER liSize;
  if (!GetFileSizeEx(file.Get(), &liSize)) {
    Fail(ZELTDEC_INPUT, L"cannot read %ls: %ls", path.c_str(), Win32ErrorText(GetLastError()).c_str());
  }
  if (liSize.QuadPart > kMaxInput) {
    Fail(ZELTDEC_INPUT, L"%ls is too large (%lld bytes; at most 1 GiB)", path.c_str(), liSize.QuadPart);
  }
  std::vector<BYTE> bytes(static_cast<size_t>(liSize.QuadPart));
  DWORD cbRead = 0;
  if (!bytes.empty() &&
      (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &cbRead, nullptr) ||
       cbRead != bytes.size())) {
    Fail(ZELTDEC_INPUT, L"cannot read %ls: %ls", path.c_str(), Win32ErrorText(GetLastError()).c_str());
  }
  return bytes;
}

CReplacingFile::CReplacingFile(const std::wstring &target)
    : m_target(target), m_hFile(INVALID_HANDLE_VALUE), m_bCommitted(FALSE), m_dwError(0) {
  const DWORD dwAttributes = GetFileAttributesW(target.c_str());
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: it is a directory", target.c_str());
  }
  // In the target's own directory, so the final rename stays on one volume.
  wchar_t temp[MAX_PATH];
  if (!GetTempFileNameW(DirectoryOf(target).c_str(), L"zdc", 0, temp)) {
    Fail(ZELTDEC_OUTPUT, L"cannot create a file beside %ls: %ls", target.c_str(),
         Win32ErrorText(GetLastError()).c_str());
  }
  m_temp = temp;
  m_hFile = CreateFileW(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) {
    const DWORD dwError = GetLastError();
    DeleteFileW(temp);
    Fail(ZELTDEC_OUTPUT, L"cannot create %ls: %ls", temp, Win32ErrorText(dwError).c_str());
  }
}

CReplacingFile::~CReplacingFile() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  if (!m_bCommitted) DeleteFileW(m_temp.c_str());
}

BOOL CReplacingFile::Record(BOOL bOk) {
  if (!bOk) m_dwError = GetLastError();
  return bOk;
}

BOOL CReplacingFile::Write(const void *pData, DWORD cb) {
  DWORD cbWritten = 0;
  if (!Record(WriteFile(m_hFile, pData, cb, &cbWritten, nullptr))) return FALSE;
  if (cbWritten != cb) {
    m_dwError = ERROR_DISK_FULL;
    return FALSE;
  }
  return TRUE;
}

BOOL CReplacingFile::WriteAt(DWORD dwOffset, const void *pData, DWORD cb) {
  LARGE_INTEGER liOffset, liOld;
  liOffset.QuadPart = dwOffset;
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

void CReplacingFile::Commit() {
  const BOOL bClosed = CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  if (!bClosed ||
      !MoveFileExW(m_temp.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", m_target.c_str(),
         Win32ErrorText(GetLastError()).c_str());
  }
  m_bCommitted = TRUE;
}

std::wstring ProgramDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD cch = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (cch < path.size()) {
      path.resize(cch);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}
