#include "core_TestSupport.h"
#include "core_TestModuleIds.h"

// The framework's module entry points link into every program that uses
// it; this program is not a COM server and serves no class.
CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

ULONG RefCount(IUnknown *pUnk) {
  pUnk->AddRef();
  return pUnk->Release();
}

CPinlessFilter::CPinlessFilter(LPUNKNOWN pUnk, LPAMOVIESETUP_FILTER pSetup)
    : CBaseFilter(TEXT("Pinless filter"), pUnk, &m_csFilter, CLSID_FrameworkTestFilter),
      m_pSetup(pSetup) {}

STDMETHODIMP COuterUnknown::QueryInterface(REFIID riid, void **ppv) {
  m_cQueryInterface++;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown *>(this);
    AddRef();
    return S_OK;
  }
  return m_pInner->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) COuterUnknown::AddRef() { return static_cast<ULONG>(++m_cRef); }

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
  if (m_hModule) {
    FreeLibrary(m_hModule);
  }
  CComTest::TearDown();
}

HRESULT CTestModuleTest::GetClassObject(REFCLSID clsid, REFIID riid, void **ppv) {
  return Proc<HRESULT(WINAPI *)(REFCLSID, REFIID, void **)>("DllGetClassObject")(clsid, riid, ppv);
}

HRESULT CTestModuleTest::CanUnloadNow() {
  return Proc<HRESULT(WINAPI *)()>("DllCanUnloadNow")();
}

LONG CTestModuleTest::ObjectsActive() {
  return Proc<LONG(WINAPI *)()>("TestModule_ObjectsActive")();
}

LONG CTestModuleTest::CreationCalls() {
  return Proc<LONG(WINAPI *)()>("TestModule_CreationCalls")();
}

ComPtr<IClassFactory> CTestModuleTest::Factory(REFCLSID clsid) {
  ComPtr<IClassFactory> pFactory;
  EXPECT_EQ(S_OK, GetClassObject(clsid, IID_IClassFactory,
                                 reinterpret_cast<void **>(pFactory.GetAddressOf())));
  return pFactory;
}
