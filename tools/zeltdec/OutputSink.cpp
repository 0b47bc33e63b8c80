/*
 * Chooses the sink for an output name and holds the write helpers that keep Win32 errors in
 * m_dwError.
 */
#include "OutputSink.h"

#include "ReplacingFile.h"
#include "StdOutput.h"

BOOL COutputSink::Record(BOOL bOk) {
  if (!bOk) m_dwError = GetLastError();
  return bOk;
}

BOOL COutputSink::WriteHandle(HANDLE h, const void *pData, DWORD cb) {
  DWORD cbWritten = 0;
  if (!Record(WriteFile(h, pData, cb, &cbWritten, nullptr))) return FALSE;
  // WriteFile can succeed with fewer bytes written; that counts as failure.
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
