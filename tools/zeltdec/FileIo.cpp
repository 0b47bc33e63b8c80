#include "FileIo.h"

#include "Console.h"

namespace {

volatile LONG g_nTemp = 0;  // temporary files this process has named

bool EndsInSeparator(const std::wstring &path) {
  return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

// Makes the folder, and first its parent when that is missing too.
BOOL MakeFolder(const std::wstring &path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return TRUE;
  const DWORD dwError = GetLastError();
  if (dwError == ERROR_ALREADY_EXISTS) {
    const DWORD dwAttributes = GetFileAttributesW(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  const std::wstring parent = DirectoryOf(path);
  if (dwError != ERROR_PATH_NOT_FOUND || parent == path || parent == L".") return FALSE;
  return MakeFolder(parent) &&
         (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

}  // namespace

std::wstring DirectoryOf(const std::wstring &path) {
  const size_t n = path.find_last_of(L"\\/");
  if (n == std::wstring::npos) return L".";
  if (n == 0 || path[n - 1] == L':') return path.substr(0, n + 1);  // "\x" or "C:\x"
  return path.substr(0, n);
}

std::wstring FullPath(const std::wstring &path) {
  wchar_t full[MAX_PATH];
  const DWORD cch = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return cch && cch < MAX_PATH ? std::wstring(full, cch) : path;
}

void CreateFolders(const CFileName &folder) {
  if (!MakeFolder(folder.m_path)) {
    Fail(ZELTDEC_OUTPUT, L"cannot make the folder %ls: %ls", folder.Shown(),
         Win32ErrorText(GetLastError()).c_str());
  }
}

std::wstring CFileName::Relative(const std::wstring &name) const {
  std::wstring shown = name;
  for (wchar_t &ch : shown) {
    if (ch == L'\\') ch = m_chSeparator;
  }
  return shown;
}

CFileName CFileName::Child(const std::wstring &name) const {
  const std::wstring shown = Relative(name);
  return CFileName(EndsInSeparator(m_path) ? m_path + name : m_path + L'\\' + name,
                   EndsInSeparator(m_shown) ? m_shown + shown : m_shown + m_chSeparator + shown,
                   m_chSeparator);
}

bool CFileIdentity::operator<(const CFileIdentity &other) const {
  if (m_volume != other.m_volume) return m_volume < other.m_volume;
  if (m_indexHigh != other.m_indexHigh) return m_indexHigh < other.m_indexHigh;
  return m_indexLow < other.m_indexLow;
}

namespace {

// FileIdInfo and FILE_ID_INFO (Windows 8), which the headers declare only
// for that version: 128-bit indices, and an answer for handles that
// GetFileInformationByHandle refuses (Wine's standard input).
const FILE_INFO_BY_HANDLE_CLASS kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct CFileIdInfo {
  ULONGLONG m_volume;
  ULONGLONG m_id[2];
};

}  // namespace

bool HandleIdentity(HANDLE h, CFileIdentity *pIdentity) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  CFileIdInfo id;
  if (GetFileInformationByHandleEx(h, kFileIdInfo, &id, sizeof(id))) {
    pIdentity->m_volume = id.m_volume;
    pIdentity->m_indexLow = id.m_id[0];
    pIdentity->m_indexHigh = id.m_id[1];
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  pIdentity->m_volume = info.dwVolumeSerialNumber;
  pIdentity->m_indexLow = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  pIdentity->m_indexHigh = 0;
  return true;
}

// Opened for no access at all: a file locked by another opener, or one
// being written, still says who it is. Links are followed.
bool FileIdentity(const CFileName &name, CFileIdentity *pIdentity) {
  if (name.IsStdio()) return false;
  CHandle file(CreateFileW(name.m_path.c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.Get() != INVALID_HANDLE_VALUE && HandleIdentity(file.Get(), pIdentity);
}

void RefuseOutputOverInput(const CFileName &out, const CFileName &in) {
  CFileIdentity outId, inId;
  const bool bIn = in.IsStdio() ? HandleIdentity(GetStdHandle(STD_INPUT_HANDLE), &inId)
                                : FileIdentity(in, &inId);
  if (bIn && FileIdentity(out, &outId) && outId.Matches(inId)) {
    Fail(ZELTDEC_OUTPUT, L"%ls is the input %ls (the same file): it would be destroyed",
         out.Shown(), in.Shown());
  }
}

BOOL COutputSink::Record(BOOL bOk) {
  if (!bOk) m_dwError = GetLastError();
  return bOk;
}

BOOL COutputSink::WriteHandle(HANDLE h, const void *pData, DWORD cb) {
  DWORD cbWritten = 0;
  if (!Record(WriteFile(h, pData, cb, &cbWritten, nullptr))) return FALSE;
  if (cbWritten != cb) {
    m_dwError = ERROR_DISK_FULL;
    return FALSE;
  }
  return TRUE;
}

std::unique_ptr<COutputSink> OpenOutput(const CFileName &out) {
  if (out.IsStdio()) return std::make_unique<CStdOutput>();
  return std::make_unique<CReplacingFile>(out);
}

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
