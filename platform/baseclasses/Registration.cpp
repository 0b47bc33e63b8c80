// Module self-registration: the COM server keys of every class in
// g_Templates and the filter mapper entries of those with setup data.
#include "Factory.h"
#include "RegistrationUtil.h"

namespace {

// "CLSID\{...}", relative to HKEY_CLASSES_ROOT.
struct CClassKeyName {
  explicit CClassKeyName(REFCLSID clsid) {
    lstrcpyW(m_sz, L"CLSID\\");
    StringFromGUID2(clsid, m_sz + 6, 39);
  }
  WCHAR m_sz[6 + 39];
};

LONG SetStringValue(HKEY hKey, LPCWSTR pValueName, LPCWSTR pValue) {
  const DWORD cb = static_cast<DWORD>((lstrlenW(pValue) + 1) * sizeof(WCHAR));
  return RegSetValueExW(hKey, pValueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pValue), cb);
}

LONG CreateKey(HKEY hParent, LPCWSTR pName, HKEY *phKey) {
  return RegCreateKeyExW(hParent, pName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                         phKey, nullptr);
}

LONG WriteInprocServer(HKEY hClass, LPCWSTR pPath) {
  HKEY hServer = nullptr;
  LONG l = CreateKey(hClass, L"InprocServer32", &hServer);
  if (l == ERROR_SUCCESS) {
    l = SetStringValue(hServer, nullptr, pPath);
    if (l == ERROR_SUCCESS) {
      l = SetStringValue(hServer, L"ThreadingModel", L"Both");
    }
    RegCloseKey(hServer);
  }
  return l;
}

HRESULT RegisterServerKeys(const CFactoryTemplate &entry, LPCWSTR pPath) {
  HKEY hClass = nullptr;
  LONG l = CreateKey(HKEY_CLASSES_ROOT, CClassKeyName(*entry.m_ClsID).m_sz, &hClass);
  if (l == ERROR_SUCCESS) {
    l = SetStringValue(hClass, nullptr, entry.m_Name);
    if (l == ERROR_SUCCESS) {
      l = WriteInprocServer(hClass, pPath);
    }
    RegCloseKey(hClass);
  }
  return HRESULT_FROM_WIN32(l);
}

HRESULT UnregisterServerKeys(const CFactoryTemplate &entry) {
  const LONG l = RegDeleteTreeW(HKEY_CLASSES_ROOT, CClassKeyName(*entry.m_ClsID).m_sz);
  return NotFoundIsSuccess(HRESULT_FROM_WIN32(l));
}

// Server keys first, so that no mapper entry names a class COM cannot find.
HRESULT RegisterAll() {
  WCHAR szPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(g_hInst, szPath, MAX_PATH);
  if (cch == 0) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  if (cch == MAX_PATH) {
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);  // truncated path
  }
  for (int i = 0; i < g_cTemplates; i++) {
    const HRESULT hr = RegisterServerKeys(g_Templates[i], szPath);
    if (FAILED(hr)) {
      return hr;
    }
  }
  for (int i = 0; i < g_cTemplates; i++) {
    if (g_Templates[i].m_pAMovieSetup_Filter) {
      const HRESULT hr = AMovieSetupRegisterFilter(g_Templates[i].m_pAMovieSetup_Filter, TRUE);
      if (FAILED(hr)) {
        return hr;
      }
    }
  }
  return S_OK;
}

// Mapper entries first; a server key goes only once no entry refers to it.
HRESULT UnregisterAll() {
  for (int i = 0; i < g_cTemplates; i++) {
    if (g_Templates[i].m_pAMovieSetup_Filter) {
      const HRESULT hr = AMovieSetupRegisterFilter(g_Templates[i].m_pAMovieSetup_Filter, FALSE);
      if (FAILED(hr)) {
        return hr;
      }
    }
  }
  for (int i = 0; i < g_cTemplates; i++) {
    const HRESULT hr = UnregisterServerKeys(g_Templates[i]);
    if (FAILED(hr)) {
      return hr;
    }
  }
  return S_OK;
}

}  // namespace

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
  // S_FALSE (already initialised) is balanced too; a thread in another
  // apartment (RPC_E_CHANGED_MODE) can still use COM but must not be
  // uninitialised by us.
  const HRESULT hrInit = CoInitialize(nullptr);
  const HRESULT hr = bRegister ? RegisterAll() : UnregisterAll();
  if (SUCCEEDED(hrInit)) {
    CoUninitialize();
  }
  return hr;
}
