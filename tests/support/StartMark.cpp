// Tells bin/wine-run that this program's own code has started: it creates
// the file that ZELT_START_MARK names. A program that ends without the mark
// never ran any of its code (Wine's start of it failed), and wine-run makes
// only such a start again. A TLS callback runs before the C runtime's start
// and before every static constructor. wine-run relies on the mark only in
// a program that holds the variable's name.
#include <windows.h>

namespace {

void NTAPI MarkStart(PVOID, DWORD dwReason, PVOID) {
  char szPath[MAX_PATH];
  const DWORD cch = GetEnvironmentVariableA("ZELT_START_MARK", szPath, MAX_PATH);
  if (dwReason != DLL_PROCESS_ATTACH || cch == 0 || cch >= MAX_PATH) {
    return;
  }
  const HANDLE hFile =
      CreateFileA(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile != INVALID_HANDLE_VALUE) {
    CloseHandle(hFile);
  }
}

}  // namespace

#ifdef _MSC_VER
#pragma section(".CRT$XLY", long, read)
#ifdef _WIN64
#pragma comment(linker, "/INCLUDE:_tls_used")
#pragma comment(linker, "/INCLUDE:g_pfnMarkStart")
#else
#pragma comment(linker, "/INCLUDE:__tls_used")
#pragma comment(linker, "/INCLUDE:_g_pfnMarkStart")
#endif
extern "C" {
__declspec(allocate(".CRT$XLY")) const PIMAGE_TLS_CALLBACK g_pfnMarkStart = MarkStart;
}
#else
extern "C" {
__attribute__((section(".CRT$XLY"), used)) PIMAGE_TLS_CALLBACK g_pfnMarkStart = MarkStart;
}
#endif
