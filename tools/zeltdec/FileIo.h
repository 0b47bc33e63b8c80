// Whole-file reading, and output files that appear only when complete.
#ifndef ZELTDEC_FILEIO_H
#define ZELTDEC_FILEIO_H

#include <windows.h>
#include <string>
#include <vector>

// A file as the program opens it and as messages name it: as the user gave
// it, which differs from the path when the launcher mapped a Linux path.
struct CFileName {
  CFileName() = default;
  explicit CFileName(std::wstring path) : m_path(path), m_shown(std::move(path)) {}
  CFileName(std::wstring path, std::wstring shown, wchar_t chSeparator)
      : m_path(std::move(path)), m_shown(std::move(shown)), m_chSeparator(chSeparator) {}

  // The entry name (a relative path with backslashes) below this folder.
  CFileName Child(const std::wstring &name) const;
  // That name with this one's separator, as messages show it.
  std::wstring Relative(const std::wstring &name) const;
  const wchar_t *Shown() const { return m_shown.c_str(); }

  std::wstring m_path;
  std::wstring m_shown;
  wchar_t m_chSeparator = L'\\';  // between the names of m_shown
};

// A file handle closed on every path out.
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

// Reads the whole file (at most 1 GiB) or throws CToolError(ZELTDEC_INPUT).
std::vector<BYTE> ReadWholeFile(const CFileName &file);

// A temporary file beside the target, put in the target's place by Commit.
// Until then the target is untouched; a file never committed is deleted,
// by the system when the process dies first.
class CReplacingFile {
public:
  // Creates the temporary file or throws CToolError(ZELTDEC_OUTPUT).
  explicit CReplacingFile(const CFileName &target);
  ~CReplacingFile();
  CReplacingFile(const CReplacingFile &) = delete;
  CReplacingFile &operator=(const CReplacingFile &) = delete;

  // These return FALSE with the Win32 error in LastError() instead of
  // throwing: the writer filter calls them on the streaming thread.
  BOOL Write(const void *pData, DWORD cb);
  BOOL WriteAt(DWORD dwOffset, const void *pData, DWORD cb);
  BOOL Truncate();  // back to empty
  DWORD LastError() const { return m_dwError; }

  // Puts the data in the target's place, or throws CToolError(ZELTDEC_OUTPUT).
  void Commit();

private:
  BOOL Record(BOOL bOk);
  BOOL ReplaceTarget();
  BOOL CopyTo(const std::wstring &path);  // a new file with the data

  CFileName m_target;
  std::wstring m_temp;  // without its extension: .tmp, and .new for a replacement
  HANDLE m_hFile;
  DWORD m_dwError;
};

// The directory of the running program, with a trailing backslash.
std::wstring ProgramDirectory();

// The folder part of a path ("." for a bare name).
std::wstring DirectoryOf(const std::wstring &path);
// The absolute form of a path, or the path itself when it has none.
std::wstring FullPath(const std::wstring &path);
// Makes the folder and every missing folder above it, or throws
// CToolError(ZELTDEC_OUTPUT).
void CreateFolders(const CFileName &folder);

#endif
