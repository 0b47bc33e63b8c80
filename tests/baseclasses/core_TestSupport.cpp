/*
 * Gives the core tests their shared tools: registry and filter mapper look-ups, an outer object
 * for aggregation, and the fixture that loads FrameworkTestModule.dll. The fixture starts COM,
 * then loads the DLL by full path; its helpers find each export by name in m_hModule, so they work
 * only between SetUp and the unload. TearDown frees the DLL before it closes COM. The registry
 * helpers read below HKEY_CLASSES_ROOT, while MapperEntries asks the mapper and identifies each
 * result through its property bag.
 */
#include "core_TestSupport.h"
#include "core_TestModuleIds.h"

ULONG RefCount(IUnknown *pUnk) {
  // The caller must hold a reference, or the Release would destroy the object.
  pUnk->AddRef();
  return pUnk->Release();
}

std::wstring ClassKey(REFCLSID clsid, LPCWSTR pSubkey) {
  // 38 characters for the braced id plus the terminating null.
  WCHAR sz[39];
  StringFromGUID2(clsid, sz, 39);
  std::wstring key = std::wstring(L"CLSID\\") + sz;
  return pSubkey ? key + L"\\" + pSubkey : key;
}

bool KeyExists(const std::wstring &key) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(hKey);
  return true;
}

std::wstring ReadString(const std::wstring &key, LPCWSTR pValueName) {
  WCHAR sz[MAX_PATH] = {};
  // Offers 259 of the 260 characters, so the last zero stays. A longer value or one of another
  // type fails the call and reads as "<absent>".
  DWORD cb = sizeof(sz) - sizeof(WCHAR);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), pValueName, RRF_RT_REG_SZ, nullptr, sz, &cb) !=
      ERROR_SUCCESS) {
    return L"<absent>";
  }
  return sz;
}

static bool MonikerIsClass(IMoniker *pMoniker, REFCLSID clsid) {
  ComPtr<IPropertyBag> pBag;
  if (FAILED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                     reinterpret_cast<void **>(pBag.GetAddressOf())))) {
    return false;
  }
  VARIANT var;
  VariantInit(&var);
  // Stays null if the entry has no readable class id, and so matches no real class.
  CLSID clsidEntry = CLSID_NULL;
  if (SUCCEEDED(pBag->Read(L"CLSID", &var, nullptr)) && var.vt == VT_BSTR) {
    CLSIDFromString(var.bstrVal, &clsidEntry);
  }
  VariantClear(&var);
  return IsEqualCLSID(clsidEntry, clsid);
}

int MapperEntries(REFCLSID clsid, DWORD dwMerit) {
  ComPtr<IFilterMapper2> pMapper;
  EXPECT_EQ(S_OK,
            CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             reinterpret_cast<void **>(pMapper.GetAddressOf())));
  ComPtr<IEnumMoniker> pEnum;
  // One pair of major type and subtype, hence the count of 1 in the call.
  const GUID types[] = {MEDIATYPE_FrameworkTest, MEDIASUBTYPE_FrameworkTestIn};
  if (!pMapper || FAILED(pMapper->EnumMatchingFilters(pEnum.GetAddressOf(), 0, TRUE, dwMerit, TRUE,
                                                      1, types, nullptr, nullptr, FALSE, FALSE, 0,
                                                      nullptr, nullptr, nullptr))) {
    return -1;
  }
  int cEntries = 0;
  ComPtr<IMoniker> pMoniker;
  // Releases the previous moniker before the next one is stored.
  while (pEnum->Next(1, pMoniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    cEntries += MonikerIsClass(pMoniker.Get(), clsid) ? 1 : 0;
  }
  return cEntries;
}

CPinlessFilter::CPinlessFilter(LPUNKNOWN pUnk, LPAMOVIESETUP_FILTER pSetup)
    : CBaseFilter(TEXT("Pinless filter"), pUnk, &m_csFilter, CLSID_FrameworkTestFilter),
      m_pSetup(pSetup) {}

STDMETHODIMP COuterUnknown::QueryInterface(REFIID riid, void **ppv) {
  // Counts before the choice, so forwarded requests are included. Any interface but IUnknown needs
  // m_pInner to be set.
  m_cQueryInterface++;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown *>(this);
    AddRef();
    return S_OK;
  }
  return m_pInner->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) COuterUnknown::AddRef() { return static_cast<ULONG>(++m_cRef); }

// Does not delete at 0: the tests keep this object on the stack.
STDMETHODIMP_(ULONG) COuterUnknown::Release() { return static_cast<ULONG>(--m_cRef); }

void CTestModuleTest::SetUp() {
  CComTest::SetUp();
  WCHAR szExe[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameW(nullptr, szExe, MAX_PATH));
  *wcsrchr(szExe, L'\\') = L'\0';
  wsprintfW(m_szPath, L"%s\\FrameworkTestModule.dll", szExe);
  m_hModule = LoadLibraryW(m_szPath);
  ASSERT_NE(nullptr, m_hModule) << "error " << GetLastError();
}

void CTestModuleTest::TearDown() {
  // Null when loading failed or when a test has already freed the library.
  if (m_hModule) {
    FreeLibrary(m_hModule);
  }
  CComTest::TearDown();
}

HRESULT CTestModuleTest::GetClassObject(REFCLSID clsid, REFIID riid, void **ppv) {
  return Proc<HRESULT(WINAPI *)(REFCLSID, REFIID, void **)>("DllGetClassObject")(clsid, riid, ppv);
}

HRESULT CTestModuleTest::CanUnloadNow() { return Proc<HRESULT(WINAPI *)()>("DllCanUnloadNow")(); }

LONG CTestModuleTest::ObjectsActive() {
  return Proc<LONG(WINAPI *)()>("TestModule_ObjectsActive")();
}

LONG CTestModuleTest::CreationCalls() {
  return Proc<LONG(WINAPI *)()>("TestModule_CreationCalls")();
}

ComPtr<IClassFactory> CTestModuleTest::Factory(REFCLSID clsid) {
  ComPtr<IClassFactory> pFactory;
  // A failure is recorded without ending the test, and the caller gets a null pointer.
  EXPECT_EQ(S_OK, GetClassObject(clsid, IID_IClassFactory,
                                 reinterpret_cast<void **>(pFactory.GetAddressOf())));
  return pFactory;
}
