// run_limited PROGRAM [ARGS...]: runs PROGRAM with the caller's token less its
// administrator rights (the Administrators group deny-only, no privileges),
// as a standard user runs it, and exits with PROGRAM's exit code (1 when it
// cannot be started). Wine has no other way to show a run without those rights.
#include <windows.h>

#include <cwchar>

namespace {

const DWORD kmsLimit = 120000;

// The command line after our own program name.
const wchar_t *ArgumentsAfterProgram(const wchar_t *pCmd) {
  const wchar_t chEnd = *pCmd == L'"' ? L'"' : L' ';
  if (chEnd == L'"') pCmd++;
  while (*pCmd && *pCmd != chEnd) pCmd++;
  if (*pCmd) pCmd++;
  while (*pCmd == L' ') pCmd++;
  return pCmd;
}

HANDLE LimitedToken() {
  HANDLE hToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &hToken)) return nullptr;
  BYTE rgbSid[SECURITY_MAX_SID_SIZE];
  DWORD cbSid = sizeof rgbSid;
  HANDLE hLimited = nullptr;
  if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, rgbSid, &cbSid)) {
    SID_AND_ATTRIBUTES sidAdmins = {rgbSid, 0};
    if (!CreateRestrictedToken(hToken, DISABLE_MAX_PRIVILEGE, 1, &sidAdmins, 0, nullptr, 0, nullptr,
                               &hLimited)) {
      hLimited = nullptr;
    }
  }
  CloseHandle(hToken);
  return hLimited;
}

}  // namespace

int wmain() {
  HANDLE hLimited = LimitedToken();
  if (!hLimited) {
    fwprintf(stderr, L"run_limited: no restricted token (error %lu)\n", GetLastError());
    return 1;
  }
  wchar_t *pCmd = _wcsdup(ArgumentsAfterProgram(GetCommandLineW()));
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  const BOOL bStarted = pCmd && CreateProcessAsUserW(hLimited, nullptr, pCmd, nullptr, nullptr,
                                                     FALSE, 0, nullptr, nullptr, &si, &pi);
  const DWORD dwError = GetLastError();
  free(pCmd);
  CloseHandle(hLimited);
  if (!bStarted) {
    fwprintf(stderr, L"run_limited: cannot start the program (error %lu)\n", dwError);
    return 1;
  }
  // Bounded: a program that hangs becomes a failure.
  DWORD dwExit = 1;
  if (WaitForSingleObject(pi.hProcess, kmsLimit) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &dwExit);
  } else {
    fwprintf(stderr, L"run_limited: the program did not end within %lu ms\n", kmsLimit);
    TerminateProcess(pi.hProcess, 1);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(dwExit);
}
