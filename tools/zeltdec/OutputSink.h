// Where a WAVE file's bytes go: standard output for "-", else a file that
// appears only when complete (ReplacingFile.h, StdOutput.h).
#ifndef ZELTDEC_OUTPUTSINK_H
#define ZELTDEC_OUTPUTSINK_H

#include <windows.h>
#include <memory>

#include "FileName.h"

// The calls return FALSE with the Win32 error in LastError() instead of
// throwing: the writer filter makes them on the streaming thread.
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

// Standard output for "-", else a CReplacingFile; throws
// CToolError(ZELTDEC_OUTPUT).
std::unique_ptr<COutputSink> OpenOutput(const CFileName &out);

#endif
