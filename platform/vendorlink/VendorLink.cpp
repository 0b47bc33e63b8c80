// The 32-bit build's way to the vendor library: VendorDecoder.dll from the
// folder of the module this code is linked into (the filter DLL, the host,
// a test program) and from nowhere else. The file is checked before it is
// loaded, and each of the seven functions resolved before the first call;
// once a load has failed, every call is refused and VendorLibraryProblem
// says why.
//
// Left open by the library's contract and chosen here: the library is
// loaded once per process, at the first call or check (the filter's
// registration or creation), and never unloaded (its
// threads may outlive any one filter); a failed load is not tried again, as
// with a library imported by name, so a library put in place later needs
// the program to start again.
#include "VendorDecoder.h"

#include "VendorLibraryFile.h"
#include "VendorLibraryState.h"
#include "ZeltTrace.h"

namespace {

struct CFunctions {
  decltype(&VD_SetDecodeCallback) pfnSetDecodeCallback;
  decltype(&VD_SetStreamOpenMode) pfnSetStreamOpenMode;
  decltype(&VD_CloseStream) pfnCloseStream;
  decltype(&VD_OpenStream) pfnOpenStream;
  decltype(&VD_Play) pfnPlay;
  decltype(&VD_InputData) pfnInputData;
  decltype(&VD_Stop) pfnStop;
};
static_assert(sizeof(CFunctions) == sizeof(g_apszVendorFunctions),
              "one pointer per function, in the check's order");

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
HRESULT g_hrLoad = E_UNEXPECTED;
CFunctions g_functions;

HRESULT Resolve(HMODULE hLibrary, const char **ppszMissing) {
  FARPROC *ppfn = reinterpret_cast<FARPROC *>(&g_functions);
  for (const char *pszName : g_apszVendorFunctions) {
    *ppfn = GetProcAddress(hLibrary, pszName);
    if (!*ppfn++) {
      *ppszMissing = pszName;
      return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
  }
  return S_OK;
}

HRESULT Load() {
  const std::wstring path = VendorLibraryBeside(nullptr);
  if (path.empty()) {
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  const char *pszMissing = nullptr;
  HRESULT hr = CheckVendorLibraryFile(path.c_str(), &pszMissing);
  HMODULE hLibrary = nullptr;
  if (SUCCEEDED(hr)) {
    // The library's own imports too come from its folder or System32.
    hLibrary = LoadLibraryExW(path.c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    hr = hLibrary ? Resolve(hLibrary, &pszMissing) : HRESULT_FROM_WIN32(GetLastError());
  }
  if (FAILED(hr) && hLibrary) {
    FreeLibrary(hLibrary);
  }
  // Only a failure is traced: a host that loads its library writes no
  // trace of its own.
  if (FAILED(hr)) {
    ZELT_TRACE("vendor library %ls: not usable%s%s (0x%08lX)", path.c_str(),
               pszMissing ? ", it lacks " : "", pszMissing ? pszMissing : "",
               static_cast<unsigned long>(hr));
  }
  return hr;
}

BOOL CALLBACK LoadOnce(INIT_ONCE *, void *, void **) {
  g_hrLoad = Load();
  return TRUE;
}

const CFunctions *Functions() {
  InitOnceExecuteOnce(&g_once, LoadOnce, nullptr, nullptr);
  return SUCCEEDED(g_hrLoad) ? &g_functions : nullptr;
}

}  // namespace

HRESULT VendorLibraryProblem(LONG /*nPort*/) {
  Functions();
  return g_hrLoad;
}

HRESULT VendorLibraryCheck() { return VendorLibraryProblem(0); }

BOOL WINAPI VD_SetDecodeCallback(LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  const CFunctions *p = Functions();
  return p ? p->pfnSetDecodeCallback(nPort, pfnCallback, pUser) : FALSE;
}

BOOL WINAPI VD_SetStreamOpenMode(LONG nPort, DWORD dwMode) {
  const CFunctions *p = Functions();
  return p ? p->pfnSetStreamOpenMode(nPort, dwMode) : FALSE;
}

BOOL WINAPI VD_OpenStream(LONG nPort, const BYTE *pHeader, DWORD cbHeader, DWORD cbBufferSize) {
  const CFunctions *p = Functions();
  return p ? p->pfnOpenStream(nPort, pHeader, cbHeader, cbBufferSize) : FALSE;
}

BOOL WINAPI VD_Play(LONG nPort, DWORD dwReserved) {
  const CFunctions *p = Functions();
  return p ? p->pfnPlay(nPort, dwReserved) : FALSE;
}

BOOL WINAPI VD_InputData(LONG nPort, const BYTE *pData, DWORD cbData) {
  const CFunctions *p = Functions();
  return p ? p->pfnInputData(nPort, pData, cbData) : FALSE;
}

BOOL WINAPI VD_Stop(LONG nPort) {
  const CFunctions *p = Functions();
  return p ? p->pfnStop(nPort) : FALSE;
}

BOOL WINAPI VD_CloseStream(LONG nPort) {
  const CFunctions *p = Functions();
  return p ? p->pfnCloseStream(nPort) : FALSE;
}
