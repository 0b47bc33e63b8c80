// Test support for the module: the built DLL loaded for real, and read-back
// of what registration leaves in the registry.
#ifndef ZELT_TESTS_MODULE_TEST_SUPPORT_H
#define ZELT_TESTS_MODULE_TEST_SUPPORT_H

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "ComSupport.h"

// Written out here rather than taken from the filter's headers, so that a
// wrong id in the module shows up as a failure instead of agreeing with itself.
extern const CLSID kClsidZeltAudioDecoder;  // {42EAC2C1-B384-460D-90BA-1E6BC7DCFAE5}
extern const GUID kSubtypeVendorAudio;      // {00006B68-0000-0010-8000-00AA00389B71}
extern const WCHAR kModuleFileName[];       // L"ZeltAudioDecodeFilter.dll"

// Full path of the module, which the build puts beside the test program.
std::wstring ModulePath();
std::wstring GuidString(REFGUID guid);

// The module loaded with LoadLibrary, its exports found with GetProcAddress.
class CLoadedModule {
public:
  CLoadedModule();
  ~CLoadedModule();
  CLoadedModule(const CLoadedModule &) = delete;
  CLoadedModule &operator=(const CLoadedModule &) = delete;

  bool IsLoaded() const;
  HMODULE Handle() const { return m_hModule; }
  HRESULT RegisterServer() const;
  HRESULT UnregisterServer() const;
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void **ppv) const;
  HRESULT CanUnloadNow() const;
  // A class factory for the filter, or null.
  IClassFactory *Factory() const;

private:
  HMODULE m_hModule;
  HRESULT(STDAPICALLTYPE *m_pfnRegister)();
  HRESULT(STDAPICALLTYPE *m_pfnUnregister)();
  HRESULT(STDAPICALLTYPE *m_pfnGetClassObject)(REFCLSID, REFIID, void **);
  HRESULT(STDAPICALLTYPE *m_pfnCanUnloadNow)();
};

// HKEY_CLASSES_ROOT read-back.
bool ClassesKeyExists(const std::wstring &subkey);
// The string value (L"" names the default value); false when absent.
bool ClassesString(const std::wstring &subkey, const WCHAR *pszValue, std::wstring *pValue);
bool ClassesBinary(const std::wstring &subkey, const WCHAR *pszValue, std::vector<BYTE> *pValue);

// Registry paths of what registration writes.
std::wstring ClassKey();                 // CLSID\{filter}
std::wstring DefaultCategoryEntryKey();  // the framework's mapper entry
std::wstring AviDecEntryKey();           // the module's own mapper entry

// Version and merit from the head of a mapper entry's FilterData.
struct CFilterDataHead {
  DWORD dwVersion;
  DWORD dwMerit;
};
bool ReadFilterDataHead(const std::wstring &entryKey, CFilterDataHead *pHead);

#endif
