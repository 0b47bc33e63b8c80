#include "TraceSetting.h"

#include <string.h>
#include <wchar.h>

#include "ZeltUids.h"

namespace {

const WCHAR kszVariable[] = L"ZELT_TRACE";
const WCHAR kszClassKey[] = L"CLSID\\" ZELT_CLSID_TEXT;
const WCHAR kszValue[] = L"Trace";

// "0" (or nothing) off, "1" on, anything else on with a file.
CTraceSetting FromText(const std::wstring &text, const char *pszSource) {
  CTraceSetting setting = {false, L"", pszSource};
  if (text.empty() || text == L"0") return setting;
  setting.m_bOn = true;
  if (text != L"1") setting.m_file = text;
  return setting;
}

// The variable's text, of any length; false when it is unset or empty. A
// buffer too short gets the length needed, its terminator included.
bool ReadVariable(std::wstring *pText) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD cch =
        GetEnvironmentVariableW(kszVariable, &text[0], static_cast<DWORD>(text.size()));
    if (cch == 0) return false;
    if (cch < text.size()) {
      text.resize(cch);
      *pText = std::move(text);
      return true;
    }
    text.resize(cch);
  }
}

}  // namespace

CTraceSetting ReadTraceSetting() {
  std::wstring text;
  if (ReadVariable(&text)) return FromText(text, "environment variable ZELT_TRACE");
  // A string of any length or a DWORD, in a buffer that holds either;
  // REG_EXPAND_SZ comes back expanded.
  std::wstring value(MAX_PATH, L'\0');
  DWORD dwType = REG_NONE;
  LSTATUS lResult = ERROR_MORE_DATA;
  while (lResult == ERROR_MORE_DATA) {
    DWORD cb = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    lResult = RegGetValueW(HKEY_CLASSES_ROOT, kszClassKey, kszValue,
                           RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &dwType, &value[0], &cb);
    if (lResult == ERROR_MORE_DATA) value.resize(cb / sizeof(WCHAR) + 1);
  }
  if (lResult != ERROR_SUCCESS) return {false, L"", nullptr};
  const char *pszSource = "registry value Trace";
  if (dwType == REG_DWORD) {
    DWORD dwValue = 0;
    memcpy(&dwValue, value.data(), sizeof(dwValue));
    return {dwValue != 0, L"", pszSource};
  }
  value.resize(wcslen(value.c_str()));
  return FromText(value, pszSource);
}
