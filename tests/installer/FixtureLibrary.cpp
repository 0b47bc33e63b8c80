// Look-alikes of the vendor library for the installer's tests, each as a
// VendorDecoder.dll of its own: one whose export list lacks some of the
// functions the filter imports (the installer must refuse it), and one with
// all seven whose DllMain refuses to load, so that the filter DLL does not
// load and cannot register. Nothing ever calls the functions.
#include <windows.h>

extern "C" {
int VD_SetDecodeCallback() { return -1; }
int VD_SetStreamOpenMode() { return -1; }
int VD_OpenStream() { return -1; }
int VD_Play() { return -1; }
int VD_InputData() { return -1; }
int VD_Stop() { return -1; }
int VD_CloseStream() { return -1; }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
#ifdef FIXTURE_REFUSE_LOAD
  return dwReason != DLL_PROCESS_ATTACH;
#else
  (void)dwReason;
  return TRUE;
#endif
}
