/*
 * Loads the built DLL from the test program's own directory, calls its COM exports through
 * looked-up pointers, and reads back from HKEY_CLASSES_ROOT what registration wrote. The key
 * builders give a subkey, which ClassesKeyExists, ClassesString, ClassesBinary or
 * ReadFilterDataHead then looks up. The export wrappers call their pointers without a check, so
 * IsLoaded must have returned true before one of them, or Factory, is used.
 */
#include "ModuleTestSupport.h"

#include <uuids.h>

const CLSID kClsidZeltAudioDecoder = {
    0x42EAC2C1, 0xB384, 0x460D, {0x90, 0xBA, 0x1E, 0x6B, 0xC7, 0xDC, 0xFA, 0xE5}};
const GUID kSubtypeVendorAudio = {
    0x00006B68, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const WCHAR kModuleFileName[] = L"ZeltAudioDecodeFilter.dll";

std::wstring ModulePath() {
  WCHAR wszPath[MAX_PATH];
  DWORD cch = GetModuleFileNameW(nullptr, wszPath, MAX_PATH);
  std::wstring path(wszPath, cch);
  return path.substr(0, path.find_last_of(L'\\') + 1) + kModuleFileName;
}

std::wstring GuidString(REFGUID guid) {
  WCHAR wsz[40];
  // The count includes the closing NUL, so 39 for a GUID becomes 38 characters; 0 means failure
  // and gives an empty string.
  int cch = StringFromGUID2(guid, wsz, ARRAYSIZE(wsz));
  return std::wstring(wsz, cch > 0 ? cch - 1 : 0);
}

// T is deduced from the member, so the signature declared in the class is the one cast to. An
// export that is not found leaves null, which IsLoaded tests for.
template <typename T> static void Resolve(HMODULE hModule, const char *pszName, T *ppfn) {
  *ppfn = reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(hModule, pszName)));
}

CLoadedModule::CLoadedModule() : m_hModule(LoadLibraryW(ModulePath().c_str())) {
  Resolve(m_hModule, "DllRegisterServer", &m_pfnRegister);
  Resolve(m_hModule, "DllUnregisterServer", &m_pfnUnregister);
  Resolve(m_hModule, "DllGetClassObject", &m_pfnGetClassObject);
  Resolve(m_hModule, "DllCanUnloadNow", &m_pfnCanUnloadNow);
}

CLoadedModule::~CLoadedModule() {
  if (m_hModule) {
    FreeLibrary(m_hModule);
  }
}

bool CLoadedModule::IsLoaded() const {
  return m_hModule && m_pfnRegister && m_pfnUnregister && m_pfnGetClassObject && m_pfnCanUnloadNow;
}

HRESULT CLoadedModule::RegisterServer() const { return m_pfnRegister(); }
HRESULT CLoadedModule::UnregisterServer() const { return m_pfnUnregister(); }
HRESULT CLoadedModule::GetClassObject(REFCLSID rclsid, REFIID riid, void **ppv) const {
  return m_pfnGetClassObject(rclsid, riid, ppv);
}
HRESULT CLoadedModule::CanUnloadNow() const { return m_pfnCanUnloadNow(); }

IClassFactory *CLoadedModule::Factory() const {
  // The HRESULT is dropped, so failure shows only as null. The caller owns the reference and must
  // release it before the module is freed.
  IClassFactory *pFactory = nullptr;
  GetClassObject(kClsidZeltAudioDecoder, IID_IClassFactory, reinterpret_cast<void **>(&pFactory));
  return pFactory;
}

bool ClassesKeyExists(const std::wstring &subkey) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(hKey);
  return true;
}

static bool ClassesValue(const std::wstring &subkey, const WCHAR *pszValue, DWORD dwFlags,
                         std::vector<BYTE> *pData) {
  DWORD cb = 0;
  // The first call only asks for the size, the second fetches the data. A value of a type that
  // dwFlags does not admit counts as absent, and one that grows between the calls gives false.
  if (RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), pszValue, dwFlags, nullptr, nullptr, &cb) !=
      ERROR_SUCCESS) {
    return false;
  }
  pData->resize(cb);
  return RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), pszValue, dwFlags, nullptr, pData->data(),
                      &cb) == ERROR_SUCCESS;
}

bool ClassesString(const std::wstring &subkey, const WCHAR *pszValue, std::wstring *pValue) {
  std::vector<BYTE> data;
  if (!ClassesValue(subkey, pszValue, RRF_RT_REG_SZ, &data)) {
    return false;
  }
  // RegGetValueW guarantees the closing NUL for a REG_SZ, so the data can be read as a C string.
  pValue->assign(reinterpret_cast<const WCHAR *>(data.data()));
  return true;
}

bool ClassesBinary(const std::wstring &subkey, const WCHAR *pszValue, std::vector<BYTE> *pValue) {
  return ClassesValue(subkey, pszValue, RRF_RT_REG_BINARY, pValue);
}

std::wstring ClassKey() { return L"CLSID\\" + GuidString(kClsidZeltAudioDecoder); }

std::wstring DefaultCategoryEntryKey() {
  return L"CLSID\\" + GuidString(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" +
         GuidString(kClsidZeltAudioDecoder);
}

std::wstring AviDecEntryKey() {
  // The instance is named here by a fixed text, not by the filter's GUID as in the default
  // category.
  return L"CLSID\\" + GuidString(CLSID_AVIDec) + L"\\Instance\\CLSID_ZeltAudioDecoder";
}

bool ReadFilterDataHead(const std::wstring &entryKey, CFilterDataHead *pHead) {
  std::vector<BYTE> data;
  // Only the first 8 bytes are wanted, so longer data is accepted and shorter data fails.
  if (!ClassesBinary(entryKey, L"FilterData", &data) || data.size() < sizeof(*pHead)) {
    return false;
  }
  CopyMemory(pHead, data.data(), sizeof(*pHead));
  return true;
}
