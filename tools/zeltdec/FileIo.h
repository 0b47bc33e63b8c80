// Input and output files: standard input and output for "-", file
// identities, and output files that appear only when complete.
#ifndef ZELTDEC_FILEIO_H
#define ZELTDEC_FILEIO_H

#include <windows.h>
#include <memory>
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
  // "-": standard input or output.
  bool IsStdio() const { return m_path == L"-"; }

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

// Which file a name or handle reaches, through links: its volume and its
// index on that volume. A volume of 0 is one the system could not say (Wine
// for standard input): the index alone then decides, so that a doubt
// refuses a run rather than destroys a file.
struct CFileIdentity {
  ULONGLONG m_volume = 0;
  ULONGLONG m_indexHigh = 0;
  ULONGLONG m_indexLow = 0;
  bool Matches(const CFileIdentity &other) const {
    return m_indexHigh == other.m_indexHigh && m_indexLow == other.m_indexLow &&
           (m_volume == other.m_volume || m_volume == 0 || other.m_volume == 0);
  }
  // Orders identities with known volumes.
  bool operator<(const CFileIdentity &other) const;
};
// False when the handle is no disk file (a pipe, a console) or cannot say.
bool HandleIdentity(HANDLE h, CFileIdentity *pIdentity);
// False when nothing can be opened under the name (standard input or
// output for "-").
bool FileIdentity(const CFileName &name, CFileIdentity *pIdentity);
// Throws CToolError(ZELTDEC_OUTPUT) when OUT is one of the inputs.
void RefuseOutputOverInput(const CFileName &out, const CFileName &in);
// Standard output for "-", else a CReplacingFile; throws
// CToolError(ZELTDEC_OUTPUT). Defined after the classes.
class COutputSink;
std::unique_ptr<COutputSink> OpenOutput(const CFileName &out);

// Where a WAVE file's bytes go. The calls return FALSE with the Win32 error
// in LastError() instead of throwing: the writer filter makes them on the
// streaming thread.
class COutputSink {
public:
  virtual ~COutputSink() = default;
  virtual BOOL Write(const void *pData, DWORD cb) = 0;
  // Only where CanSeek().
  virtual BOOL WriteAt(ULONGLONG offset, const void *pData, DWORD cb) = 0;
  virtual BOOL Truncate() = 0;  // back to empty
  virtual bool CanSeek() const = 0;
  // The output is complete: puts it in place, or throws
  // CToolError(ZELTDEC_OUTPUT).
  virtual void Commit() = 0;
  DWORD LastError() const { return m_dwError; }

protected:
  BOOL Record(BOOL bOk);
  BOOL WriteHandle(HANDLE h, const void *pData, DWORD cb);
  DWORD m_dwError = 0;
};

// A temporary file beside the target, put in the target's place by Commit.
// Until then the target is untouched; a file never committed is deleted,
// by the system when the process dies first.
class CReplacingFile : public COutputSink {
public:
  // Creates the temporary file or throws CToolError(ZELTDEC_OUTPUT).
  explicit CReplacingFile(const CFileName &target);
  ~CReplacingFile() override;
  CReplacingFile(const CReplacingFile &) = delete;
  CReplacingFile &operator=(const CReplacingFile &) = delete;

  BOOL Write(const void *pData, DWORD cb) override;
  BOOL WriteAt(ULONGLONG offset, const void *pData, DWORD cb) override;
  BOOL Truncate() override;
  bool CanSeek() const override { return true; }
  // Puts the data in the target's place.
  void Commit() override;

private:
  BOOL ReplaceTarget();
  BOOL CopyTo(const std::wstring &path);  // a new file with the data

  CFileName m_target;
  std::wstring m_temp;  // without its extension: .tmp, and .new for a replacement
  HANDLE m_hFile;
};

// Standard output: a pipe, a console or a file not written at its end is
// written in order, never gone back over; a disk file written at its end
// (>out.wav) is gone back over like a named output, from there.
class CStdOutput : public COutputSink {
public:
  CStdOutput();
  BOOL Write(const void *pData, DWORD cb) override;
  BOOL WriteAt(ULONGLONG offset, const void *pData, DWORD cb) override;
  BOOL Truncate() override;  // only while nothing is written, unless it can seek
  bool CanSeek() const override { return m_bSeekable; }
  void Commit() override {}

private:
  BOOL MoveTo(ULONGLONG offset, DWORD dwMethod);

  HANDLE m_h;
  bool m_bWritten;
  bool m_bSeekable;
  ULONGLONG m_start;  // where the WAVE file starts in a disk file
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
