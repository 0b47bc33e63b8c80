// Fixtures and small test objects for the framework's core tests.
#ifndef ZELT_TESTS_CORE_TESTSUPPORT_H
#define ZELT_TESTS_CORE_TESTSUPPORT_H

#include <BaseClasses.h>
#include <gtest/gtest.h>
#include <string>

#include "ComSupport.h"

// The reference count an object reports after one AddRef/Release pair.
ULONG RefCount(IUnknown *pUnk);

// "CLSID\{...}" below HKEY_CLASSES_ROOT, with an optional subkey.
std::wstring ClassKey(REFCLSID clsid, LPCWSTR pSubkey = nullptr);
bool KeyExists(const std::wstring &key);
// A string value below HKEY_CLASSES_ROOT; "<absent>" when there is none.
std::wstring ReadString(const std::wstring &key, LPCWSTR pValueName);

// How many filter mapper entries of class clsid, at dwMerit or above, have
// an input pin of the test input type (through IFilterMapper2).
int MapperEntries(REFCLSID clsid, DWORD dwMerit);

// COM initialised (single-threaded apartment) for each test.
class CComTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(S_OK, CoInitialize(nullptr)); }
  void TearDown() override { CoUninitialize(); }
};

// A filter with no pins, optionally with setup data.
class CPinlessFilter : public CBaseFilter {
public:
  explicit CPinlessFilter(LPUNKNOWN pUnk = nullptr, LPAMOVIESETUP_FILTER pSetup = nullptr);
  int GetPinCount() override { return 0; }
  CBasePin *GetPin(int) override { return nullptr; }
  LPAMOVIESETUP_FILTER GetSetupData() override { return m_pSetup; }

  // Exposed for the tests.
  using CBaseFilter::m_pSink;

private:
  CCritSec m_csFilter;
  LPAMOVIESETUP_FILTER m_pSetup;
};

// An outer object that aggregates an inner one and counts the calls that
// reach its own IUnknown.
class COuterUnknown : public IUnknown {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // The inner object's non-delegating IUnknown, owned by this object.
  IUnknown *m_pInner = nullptr;
  LONG m_cRef = 1;
  int m_cQueryInterface = 0;
};

// FrameworkTestModule.dll, loaded from beside the test program for one test.
class CTestModuleTest : public CComTest {
protected:
  void SetUp() override;
  void TearDown() override;

  template <class F> F Proc(const char *pName) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m_hModule, pName)));
  }
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void **ppv);
  HRESULT CanUnloadNow();
  LONG ObjectsActive();
  LONG CreationCalls();
  ComPtr<IClassFactory> Factory(REFCLSID clsid);

  HMODULE m_hModule = nullptr;
  WCHAR m_szPath[MAX_PATH] = {};
};

#endif
