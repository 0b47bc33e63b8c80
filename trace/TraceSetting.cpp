#include "TraceSetting.h"

#include "ZeltUids.h"

namespace {

const WCHAR kszVariable[] = L"ZELT_TRACE";
const WCHAR kszClassKey[] = L"CLSID\\" ZELT_CLSID_TEXT;
const WCHAR kszValue[] = L"Trace";

// "0" (or nothing) off, "1" on, anything else on with a file.
CTraceSetting FromText(const WCHAR *pszText, const char *pszSource) {
  CTraceSetting setting = {false, L"", pszSource};
  if (!*pszText || lstrcmpW(pszText, L"0") == 0) return setting;
  setting.m_bOn = true;
  if (lstrcmpW(pszText, L"1") != 0) lstrcpynW(setting.m_szFile, pszText, MAX_PATH);
  return setting;
}

}  // namespace

CTraceSetting ReadTraceSetting() {
  WCHAR szText[MAX_PATH];
  const DWORD cch = GetEnvironmentVariableW(kszVariable, szText, MAX_PATH);
  if (cch > 0 && cch < MAX_PATH) return FromText(szText, "environment variable ZELT_TRACE");
  // A string or a DWORD; REG_EXPAND_SZ comes back expanded.
  union {
    WCHAR m_sz[MAX_PATH];
    DWORD m_dw;
  } value = {};
  DWORD dwType = REG_NONE;
  DWORD cb = sizeof(value) - sizeof(WCHAR);  // the string stays terminated
  if (RegGetValueW(HKEY_CLASSES_ROOT, kszClassKey, kszValue, RRF_RT_REG_SZ | RRF_RT_REG_DWORD,
                   &dwType, &value, &cb) != ERROR_SUCCESS) {
    return {false, L"", nullptr};
  }
  const char *pszSource = "registry value Trace";
  if (dwType == REG_DWORD) return {value.m_dw != 0, L"", pszSource};
  return FromText(value.m_sz, pszSource);
}
