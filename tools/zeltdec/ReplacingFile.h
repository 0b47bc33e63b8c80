// An output file that appears only when complete: a temporary file beside
// the target, put in the target's place by Commit. Until then the target
// is untouched; a file never committed is deleted, by the system when the
// process dies first.
#ifndef ZELTDEC_REPLACINGFILE_H
#define ZELTDEC_REPLACINGFILE_H

#include <string>

#include "OutputSink.h"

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

#endif
