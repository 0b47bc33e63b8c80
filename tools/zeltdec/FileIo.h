// Whole-file reading, and output files that appear only when complete.
#ifndef ZELTDEC_FILEIO_H
#define ZELTDEC_FILEIO_H

#include <windows.h>
#include <string>
#include <vector>

// Reads the whole file (at most 1 GiB) or throws CToolError(ZELTDEC_INPUT).
std::vector<BYTE> ReadWholeFile(const std::wstring &path);

// A temporary file beside the target, renamed over the target by Commit.
// Until then the target is untouched; a file never committed is deleted.
class CReplacingFile {
public:
  // Creates the temporary file or throws CToolError(ZELTDEC_OUTPUT).
  explicit CReplacingFile(const std::wstring &target);
  ~CReplacingFile();
  CReplacingFile(const CReplacingFile &) = delete;
  CReplacingFile &operator=(const CReplacingFile &) = delete;

  // These return FALSE with the Win32 error in LastError() instead of
  // throwing: the writer filter calls them on the streaming thread.
  BOOL Write(const void *pData, DWORD cb);
  BOOL WriteAt(DWORD dwOffset, const void *pData, DWORD cb);
  BOOL Truncate();  // back to empty
  DWORD LastError() const { return m_dwError; }

  // Closes and renames over the target, or throws CToolError(ZELTDEC_OUTPUT).
  void Commit();
  const std::wstring &Target() const { return m_target; }

private:
  BOOL Record(BOOL bOk);

  std::wstring m_target;
  std::wstring m_temp;
  HANDLE m_hFile;
  BOOL m_bCommitted;
  DWORD m_dwError;
};

// The directory of the running program, with a trailing backslash.
std::wstring ProgramDirectory();

#endif
