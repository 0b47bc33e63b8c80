// Media Foundation found at run time: LoadLibrary and GetProcAddress once per
// process. The modules stay loaded for the process's life, as a static
// import would keep them.
#include "MfRuntime.h"

#include "ZeltTrace.h"

namespace {

// Fills one process-wide table of Media Foundation functions the first time it is asked for. Get
// runs Load through g_initOnce, and Load has Bind look up the mfplat.dll functions before it tries
// the optional one from mfreadwrite.dll. Both globals are written only inside that one-time call,
// so readers need no lock afterwards.
CMfRuntime g_runtime;
bool g_bLoaded = false;
INIT_ONCE g_initOnce = INIT_ONCE_STATIC_INIT;

// GetProcAddress's untyped result into a typed pointer; false when missing.
template <class F> bool Find(HMODULE hModule, const char *pszName, F *ppfn) {
  const FARPROC pfn = GetProcAddress(hModule, pszName);
  *ppfn = reinterpret_cast<F>(reinterpret_cast<void *>(pfn));
  return pfn != nullptr;
}

}  // namespace

const CMfRuntime *CMfRuntime::Get() {
  // Threads that arrive during the load wait here until it ends, so g_bLoaded is final when it is
  // read.
  InitOnceExecuteOnce(&g_initOnce, Load, nullptr, nullptr);
  return g_bLoaded ? &g_runtime : nullptr;
}

// Returns TRUE even when nothing was found: FALSE would leave g_initOnce unset, and every later
// Get would load and trace again.
BOOL CALLBACK CMfRuntime::Load(PINIT_ONCE, PVOID, PVOID *) {
  const HMODULE hPlat = LoadLibraryW(L"mfplat.dll");
  if (!hPlat) {
    ZELT_TRACE("Media Foundation absent: mfplat.dll not loaded (error %lu)", GetLastError());
    return TRUE;
  }
  g_bLoaded = g_runtime.Bind(hPlat);
  if (!g_bLoaded) {
    ZELT_TRACE("Media Foundation absent: mfplat.dll lacks a function this module calls");
  }
  // A missing source reader function leaves g_bLoaded alone, so users of that pointer must test it
  // for null.
  const HMODULE hReadWrite = LoadLibraryW(L"mfreadwrite.dll");
  if (!hReadWrite || !Find(hReadWrite, "MFCreateSourceReaderFromMediaSource",
                           &g_runtime.pfnCreateSourceReaderFromMediaSource)) {
    g_runtime.pfnCreateSourceReaderFromMediaSource = nullptr;
  }
  return TRUE;
}

// Stops at the first missing name and leaves the later pointers null, which does no harm because
// Get then withholds the whole table.
bool CMfRuntime::Bind(HMODULE hPlat) {
  return Find(hPlat, "MFStartup", &pfnStartup) && Find(hPlat, "MFShutdown", &pfnShutdown) &&
         Find(hPlat, "MFCreateMediaType", &pfnCreateMediaType) &&
         Find(hPlat, "MFCreateAttributes", &pfnCreateAttributes) &&
         Find(hPlat, "MFCreateSample", &pfnCreateSample) &&
         Find(hPlat, "MFCreateMemoryBuffer", &pfnCreateMemoryBuffer) &&
         Find(hPlat, "MFCreateEventQueue", &pfnCreateEventQueue) &&
         Find(hPlat, "MFCreateStreamDescriptor", &pfnCreateStreamDescriptor) &&
         Find(hPlat, "MFCreatePresentationDescriptor", &pfnCreatePresentationDescriptor) &&
         Find(hPlat, "MFInitMediaTypeFromWaveFormatEx", &pfnInitMediaTypeFromWaveFormatEx) &&
         Find(hPlat, "MFTRegister", &pfnTRegister) && Find(hPlat, "MFTUnregister", &pfnTUnregister);
}
