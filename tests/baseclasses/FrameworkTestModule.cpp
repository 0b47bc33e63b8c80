// A module built on the framework: one filter class with setup data, and
// creation functions that fail in each of the ways the class factory must
// handle. Extra exports let the tests see inside.
#include <new>
#include <BaseClasses.h>
#include <Factory.h>
#include "core_TestModuleIds.h"

namespace {

// Raised as the first act of the four creation functions, so a creation that ends in failure is
// counted too.
volatile LONG g_cCreationCalls = 0;
// Rises only while the loader still delivers thread notifications to this module, which
// DisableThreadLibraryCalls would stop.
volatile LONG g_cThreadAttachCalls = 0;

class CTestFilter : public CBaseFilter {
public:
  // The base is handed the address of m_csFilter before that member is constructed, so its
  // constructor may store the pointer but not take the lock.
  explicit CTestFilter(LPUNKNOWN pUnk)
      : CBaseFilter(TEXT("Framework test filter"), pUnk, &m_csFilter, CLSID_FrameworkTestFilter) {}
  int GetPinCount() override { return 0; }
  CBasePin *GetPin(int) override { return nullptr; }

private:
  CCritSec m_csFilter;
};

CUnknown *CALLBACK CreateTestFilter(LPUNKNOWN pUnk, HRESULT *) {
  InterlockedIncrement(&g_cCreationCalls);
  // When memory runs out this returns null and leaves the HRESULT untouched, so the caller has to
  // check the pointer as well as the code.
  return new (std::nothrow) CTestFilter(pUnk);
}

CUnknown *CALLBACK CreateNothing(LPUNKNOWN, HRESULT *) {
  InterlockedIncrement(&g_cCreationCalls);
  return nullptr;
}

CUnknown *CALLBACK CreateNothingWithError(LPUNKNOWN, HRESULT *phr) {
  InterlockedIncrement(&g_cCreationCalls);
  *phr = kCreationError;
  return nullptr;
}

CUnknown *CALLBACK CreateObjectWithError(LPUNKNOWN pUnk, HRESULT *phr) {
  InterlockedIncrement(&g_cCreationCalls);
  *phr = kCreationError;
  // The caller gets a live object together with a failure code. Nothing here destroys the object,
  // so that falls to the caller.
  return new (std::nothrow) CTestFilter(pUnk);
}

// The process environment outlives the module, so the tests can see the
// call made at unload.
void CALLBACK InitRoutine(BOOL bLoading, const CLSID *pclsid) {
  WCHAR sz[64];
  lstrcpyW(sz, bLoading ? L"load " : L"unload ");
  // The longest text fits: "unload " takes 7 characters and the GUID 38 plus a terminator, 46 of
  // the 64.
  StringFromGUID2(*pclsid, sz + lstrlenW(sz), 39);
  SetEnvironmentVariableW(kInitVariable, sz);
}

WCHAR g_szInputPin[] = L"Input";
WCHAR g_szOutputPin[] = L"Output";
const AMOVIESETUP_MEDIATYPE g_InputType = {&MEDIATYPE_FrameworkTest, &MEDIASUBTYPE_FrameworkTestIn};
const AMOVIESETUP_MEDIATYPE g_OutputType = {&MEDIATYPE_FrameworkTest,
                                            &MEDIASUBTYPE_FrameworkTestOut};
// The second flag is bOutput, which is what tells the two pins apart.
const AMOVIESETUP_PIN g_SetupPins[] = {
    {g_szInputPin, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_InputType},
    {g_szOutputPin, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_OutputType},
};
// The 2 must match the number of entries in g_SetupPins.
const AMOVIESETUP_FILTER g_SetupFilter = {&CLSID_FrameworkTestFilter, kTestFilterName,
                                          kTestFilterMerit, 2, g_SetupPins};

}  // namespace

// The framework finds this table and g_cTemplates by their names, so both stay outside the unnamed
// namespace.
CFactoryTemplate g_Templates[] = {
    {kTestFilterName, &CLSID_FrameworkTestFilter, CreateTestFilter, InitRoutine, &g_SetupFilter},
    {L"Nothing", &CLSID_FrameworkTestNothing, CreateNothing, nullptr, nullptr},
    {L"Nothing with error", &CLSID_FrameworkTestNothingWithError, CreateNothingWithError, nullptr,
     nullptr},
    {L"Object with error", &CLSID_FrameworkTestObjectWithError, CreateObjectWithError, nullptr,
     nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv) {
  if (dwReason == DLL_THREAD_ATTACH) {
    InterlockedIncrement(&g_cThreadAttachCalls);
  }
  return DllEntryPoint(hInstance, dwReason, pv);
}

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

extern "C" LONG WINAPI TestModule_CreationCalls() { return g_cCreationCalls; }

extern "C" LONG WINAPI TestModule_ThreadAttachCalls() { return g_cThreadAttachCalls; }

extern "C" LONG WINAPI TestModule_ObjectsActive() { return CBaseObject::ObjectsActive(); }
