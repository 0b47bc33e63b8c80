/*
 * Gets decoder filters straight from the DLL beside the program, and answers questions about what
 * is registered and which file an object or version comes from. Creating a filter or registering
 * goes through Export, which loads the DLL on first use and then looks the function up by name.
 * The module handle is the shared state: it is set under the mutex and stays until destruction.
 * The free functions at the end keep no state and do not need the DLL loaded by this class.
 */
#include "FilterModule.h"

#include "Console.h"
#include "HResultText.h"
#include "LibraryCause.h"
#include "Paths.h"
#include "VendorLibraryFile.h"
#include "ZeltUids.h"

#include <cstring>
#include <vector>

// The header's extern declaration gives this const external linkage, which LibraryCause.cpp relies
// on for its messages.
const wchar_t g_wszModuleName[] = L"ZeltAudioDecodeFilter.dll";

// The two parts are simply joined, so ProgramDirectory has to end in a separator.
CFilterModule::CFilterModule() : m_path(ProgramDirectory() + g_wszModuleName), m_hModule(nullptr) {}

CFilterModule::~CFilterModule() {
  if (m_hModule) FreeLibrary(m_hModule);
}

// A folder of that name counts as no file.
static bool FileExists(const std::wstring &path) {
  const DWORD dwAttributes = GetFileAttributesW(path.c_str());
  return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The filter loads without its library, which it looks for beside itself
// only (the 64-bit one through the host beside it): it says what is wrong
// with it when a filter is made, as LibraryCause explains.
void CFilterModule::Load() {
  std::lock_guard<std::mutex> lock(m_mutexLoad);
  // Tested under the lock, so two threads making their first filter do not both load the DLL and
  // leave one reference unreleased. After a failure the handle is still null and the next call
  // tries again.
  if (m_hModule) return;
  if (!FileExists(m_path)) {
    Fail(ZELTDEC_MODULE,
         L"%ls not found (zeltdec looks beside itself when the filter is not registered)",
         m_path.c_str());
  }
  // Altered search path: the module's own imports are looked for beside it.
  m_hModule = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m_hModule) {
    Fail(ZELTDEC_MODULE, L"cannot load %ls: %ls", m_path.c_str(),
         Win32ErrorText(GetLastError()).c_str());
  }
}

FARPROC CFilterModule::Export(const char *pName) {
  Load();
  // Load has returned without throwing, so the handle is set and can be read outside the lock.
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
  // Calling the DLL's own entry point takes the place of CoCreateInstance, which would look the
  // class up in the registry.
  HRESULT hr = pfnGetClassObject(CLSID_ZeltAudioDecoder, IID_IClassFactory,
                                 reinterpret_cast<void **>(&pFactory));
  if (FAILED(hr)) {
    Fail(ZELTDEC_MODULE, L"%ls has no ZeltAudioDecoder class factory: %ls", m_path.c_str(),
         HResultText(hr).c_str());
  }
  IBaseFilter *pFilter = nullptr;
  hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&pFilter));
  // Released before the result is tested, so the factory is not leaked when the lines below throw.
  pFactory->Release();
  if (FAILED(hr)) {
    // Returns when hr says nothing about the library or its host; the general message below then
    // covers it.
    FailForLibrary(hr, m_path);
    Fail(ZELTDEC_MODULE, L"cannot create ZeltAudioDecoder from %ls: %ls", m_path.c_str(),
         HResultText(hr).c_str());
  }
  return pFilter;
}

HRESULT CFilterModule::Register(bool bRegister) {
  typedef HRESULT(STDAPICALLTYPE * PFNREGISTER)();
  const PFNREGISTER pfn = reinterpret_cast<PFNREGISTER>(
      reinterpret_cast<void *>(Export(bRegister ? "DllRegisterServer" : "DllUnregisterServer")));
  // The DLL's own failure goes back to the caller as a result code, while a missing DLL or export
  // throws.
  return pfn();
}

std::wstring RegisteredServerPath() {
  wchar_t clsid[40];
  // A GUID in braces takes 38 characters and a terminator, so 40 are enough.
  StringFromGUID2(CLSID_ZeltAudioDecoder, clsid, ARRAYSIZE(clsid));
  const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
  // A buffer too short gets the size needed, asked for again at that size
  // as the value may change between.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD cb = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    const LONG lResult = RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr,
                                      RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, &path[0], &cb);
    if (lResult == ERROR_SUCCESS) {
      // The value came with its terminator and may be shorter than the buffer, so the string is
      // cut at the first null.
      path.resize(wcslen(path.c_str()));
      return path;
    }
    if (lResult != ERROR_MORE_DATA) return std::wstring();
    // cb is now the size needed in bytes: 600 bytes give 301 characters, one to spare.
    path.resize(cb / sizeof(wchar_t) + 1);
  }
}

std::wstring ModuleOfObject(IUnknown *pUnknown) {
  // An object's first field is its vtable pointer; the vtable lies in the
  // module that implements it.
  const void *pVtable = *reinterpret_cast<void *const *>(pUnknown);
  HMODULE hModule = nullptr;
  // The flags make the call take the pointer as an address rather than a name, and leave the
  // reference count alone, so there is no handle to free.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(pVtable), &hModule)) {
    return L"(unknown)";
  }
  const std::wstring path = ModulePath(hModule);
  return path.empty() ? L"(unknown)" : path;
}

std::wstring FileVersion(const std::wstring &path) {
  DWORD dwHandle = 0;
  const DWORD cb = GetFileVersionInfoSizeW(path.c_str(), &dwHandle);
  std::vector<BYTE> info(cb);
  VS_FIXEDFILEINFO *pFixed = nullptr;
  UINT cbFixed = 0;
  // The order matters: a size of 0 means no version data to read, and pFixed points into info once
  // VerQueryValueW succeeds.
  if (cb == 0 || !GetFileVersionInfoW(path.c_str(), 0, cb, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&pFixed), &cbFixed) ||
      cbFixed < sizeof(VS_FIXEDFILEINFO)) {
    return L"none";
  }
  return Format(L"%lu.%lu.%lu.%lu", HIWORD(pFixed->dwFileVersionMS),
                LOWORD(pFixed->dwFileVersionMS), HIWORD(pFixed->dwFileVersionLS),
                LOWORD(pFixed->dwFileVersionLS));
}
