// planted_program: stands in for a program a user put in place of one the
// installer might run; when run it creates the file that the variable
// ZELT_PLANTED_MARKER names, to show that it was, and exits 0.
#include <windows.h>

int wmain() {
  wchar_t szMarker[MAX_PATH];
  const DWORD cch = GetEnvironmentVariableW(L"ZELT_PLANTED_MARKER", szMarker, MAX_PATH);
  if (cch == 0 || cch >= MAX_PATH) return 0;
  const HANDLE hFile = CreateFileW(szMarker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
  return 0;
}
