// The commands of zeltdec. Each returns the exit code on success and throws
// CToolError on failure.
#ifndef ZELTDEC_COMMANDS_H
#define ZELTDEC_COMMANDS_H

#include <windows.h>
#include <string>

struct CDecodeOptions {
  std::wstring m_in;
  std::wstring m_out;
  DWORD m_msPerSample = 40;   // length of each sample the source pushes
  bool m_bForceProgress = false;  // progress bar even when stderr is no terminal
};

int RunDecode(const CDecodeOptions &options);
int RunEncode(const std::wstring &in, const std::wstring &out);
int RunRegister(bool bRegister);
int RunInfo();

#endif
