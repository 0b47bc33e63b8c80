// desktop_hold READY: uses the prefix's desktop until the prefix's server
// ends it, and creates the file READY once it does.
//
// Wine starts a prefix's desktop process (explorer.exe /desktop) from the
// first program that needs a window, and that process keeps the program's
// stderr open for as long as any program of the prefix uses the desktop.
// CTest waits for a test's output to close: the test that happened to start
// the desktop would last until the end of the run, and could time out.
// wine-run --start runs this, its output on /dev/null, so that the desktop
// process is started here, and stays.
#include <windows.h>

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) return 2;
  // A message-only window is invisible, and still needs the desktop.
  const HWND hWnd =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!hWnd) return 1;
  const HANDLE hReady = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (hReady == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(hReady);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
