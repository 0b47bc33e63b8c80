#include "FilterModule.h"

#include "Console.h"
#include "FileIo.h"
#include "HResultText.h"
#include "ZeltUids.h"

#include <cstring>

const wchar_t g_wszModuleName[] = L"ZeltAudioDecodeFilter.dll";
static const wchar_t g_wszVendorName[] = L"VendorDecoder.dll";
#ifdef _WIN64
static const wchar_t g_wszHostName[] = L"ZeltVendorHost.exe";
#endif

CFilterModule::CFilterModule() : m_path(ProgramDirectory() + g_wszModuleName), m_hModule(nullptr) {}

CFilterModule::~CFilterModule() {
  if (m_hModule) FreeLibrary(m_hModule);
}

static bool FileExists(const std::wstring &path) {
  const DWORD dwAttributes = GetFileAttributesW(path.c_str());
  return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The vendor library is found where the loader looks for the module's
// imports: beside the module, then on the system's search path.
static bool VendorLibraryFound(const std::wstring &moduleDir) {
  wchar_t found[MAX_PATH];
  return FileExists(moduleDir + g_wszVendorName) ||
         SearchPathW(nullptr, g_wszVendorName, nullptr, MAX_PATH, found, nullptr) != 0;
}

// The 64-bit module loads without the 32-bit pieces and would only pass
// its input through: they are looked for first. ZeltVendorHost.exe is
// started from beside the module, and finds the library as a program
// finds its imports.
static void CheckHostPieces() {
#ifdef _WIN64
  if (!VendorLibraryFound(ProgramDirectory())) {
    Fail(ZELTDEC_MODULE, L"%ls not found: %ls needs it beside %ls or on PATH", g_wszVendorName,
         g_wszModuleName, g_wszHostName);
  }
  if (!FileExists(ProgramDirectory() + g_wszHostName)) {
    Fail(ZELTDEC_MODULE, L"%ls not found: the 64-bit %ls needs it beside itself", g_wszHostName,
         g_wszModuleName);
  }
#endif
}

void CFilterModule::Load() {
  std::lock_guard<std::mutex> lock(m_mutexLoad);
  if (m_hModule) return;
  if (!FileExists(m_path)) {
    Fail(ZELTDEC_MODULE,
         L"%ls not found (zeltdec looks beside itself when the filter is not registered)",
         m_path.c_str());
  }
  CheckHostPieces();
  // Altered search path: the module's imports are looked for beside it.
  m_hModule = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m_hModule) {
    const DWORD dwError = GetLastError();
    if (!VendorLibraryFound(ProgramDirectory())) {
      Fail(ZELTDEC_MODULE, L"%ls not found: %ls needs it beside itself or on PATH", g_wszVendorName,
           g_wszModuleName);
    }
    Fail(ZELTDEC_MODULE, L"cannot load %ls: %ls", m_path.c_str(), Win32ErrorText(dwError).c_str());
  }
}

FARPROC CFilterModule::Export(const char *pName) {
  Load();
  const FARPROC pfn = GetProcAddress(m_hModule, pName);
  if (!pfn) {
    const std::wstring name(pName, pName + strlen(pName));
    Fail(ZELTDEC_MODULE, L"%ls does not export %ls", m_path.c_str(), name.c_str());
  }
  return pfn;
}

IBaseFilter *CFilterModule::CreateDecoder() {
  typedef HRESULT(STDAPICALLTYPE * PFNGETCLASSOBJECT)(REFCLSID, REFIID, void **);
  const PFNGETCLASSOBJECT pfnGetClassObject =
      reinterpret_cast<PFNGETCLASSOBJECT>(reinterpret_cast<void *>(Export("DllGetClassObject")));
  IClassFactory *pFactory = nullptr;
  HRESULT hr = pfnGetClassObject(CLSID_ZeltAudioDecoder, IID_IClassFactory,
                                 reinterpret_cast<void **>(&pFactory));
  if (FAILED(hr)) {
    Fail(ZELTDEC_MODULE, L"%ls has no ZeltAudioDecoder class factory: %ls", m_path.c_str(),
         HResultText(hr).c_str());
  }
  IBaseFilter *pFilter = nullptr;
  hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&pFilter));
  pFactory->Release();
  if (FAILED(hr)) {
    Fail(ZELTDEC_MODULE, L"cannot create ZeltAudioDecoder from %ls: %ls", m_path.c_str(),
         HResultText(hr).c_str());
  }
  return pFilter;
}

HRESULT CFilterModule::Register(bool bRegister) {
  typedef HRESULT(STDAPICALLTYPE * PFNREGISTER)();
  const PFNREGISTER pfn = reinterpret_cast<PFNREGISTER>(
      reinterpret_cast<void *>(Export(bRegister ? "DllRegisterServer" : "DllUnregisterServer")));
  return pfn();
}

std::wstring RegisteredServerPath() {
  wchar_t clsid[40];
  StringFromGUID2(CLSID_ZeltAudioDecoder, clsid, ARRAYSIZE(clsid));
  const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
  wchar_t path[MAX_PATH] = {};
  LONG cbPath = sizeof(path) - sizeof(wchar_t);
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), path, &cbPath) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return path;
}

std::wstring ModuleOfObject(IUnknown *pUnknown) {
  // An object's first field is its vtable pointer; the vtable lies in the
  // module that implements it.
  const void *pVtable = *reinterpret_cast<void *const *>(pUnknown);
  HMODULE hModule = nullptr;
  wchar_t path[MAX_PATH] = {};
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(pVtable), &hModule) ||
      !GetModuleFileNameW(hModule, path, MAX_PATH)) {
    return L"(unknown)";
  }
  return path;
}
