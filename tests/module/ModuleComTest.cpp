// The module's COM entry points on the real DLL: class objects, the factory's
// object creation (aggregation included) and the unload decision.
#include <gtest/gtest.h>

#include <strmif.h>
#include <uuids.h>

#include "ModuleTestSupport.h"

namespace {

// The tests drive the loaded module through its class object and check lifetimes as well as
// results. Three parameterised fixtures derive from this one, and each runs a table of cases
// against class object lookup, object creation or the unload decision. Ownership is checked from
// two sides: the count that Release returns, and the module's answer to CanUnloadNow. A test must
// therefore release its objects and undo its server locks before it returns. TearDown asks for the
// final answer while m_module still exists, since members are destroyed after it has run.
class CModuleComTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(m_com.Result()));
    ASSERT_TRUE(m_module.IsLoaded()) << "cannot load " << ::testing::PrintToString(ModulePath());
  }

  // Every test ends with nothing alive: a leaked object keeps the module loaded.
  void TearDown() override { EXPECT_EQ(S_OK, m_module.CanUnloadNow()); }

  CComScope m_com{COINIT_APARTMENTTHREADED};
  CLoadedModule m_module;
};

// An outer object for aggregation that only counts its references.
class COuterUnknown : public IUnknown {
public:
  // Knows no interface but IUnknown, so a request that an aggregated object passes on to its outer
  // object ends here, with this object's own address as the identity.
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!IsEqualIID(riid, IID_IUnknown)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  // Does not delete at zero, because the tests keep this object on the stack.
  STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
  // The starting 1 stands for the test's own reference; a count back at 1 means that the
  // aggregated object has left none behind.
  ULONG m_cRef = 1;
};

// Each table's cases are named by their pszName, in test names and (through
// the PrintTo beside each table) in messages.
struct CCaseName {
  template <typename T> std::string operator()(const ::testing::TestParamInfo<T> &info) const {
    return info.param.pszName;
  }
};

// A non-null marker for result pointers. If it has become null after a failed call, the callee
// must have cleared it. It must never be dereferenced.
void *const kUntouched = reinterpret_cast<void *>(0x1);

// --- DllGetClassObject ------------------------------------------------------

struct CClassObjectCase {
  const char *pszName;
  const CLSID *pClsid;
  const IID *pIid;
  HRESULT hrExpected;
};

void PrintTo(const CClassObjectCase &c, std::ostream *pos) { *pos << c.pszName; }

class CClassObjectTest : public CModuleComTest,
                         public ::testing::WithParamInterface<CClassObjectCase> {};

TEST_P(CClassObjectTest, AnswersPerClassAndInterface) {
  const CClassObjectCase &c = GetParam();
  void *pv = kUntouched;
  EXPECT_EQ(c.hrExpected, m_module.GetClassObject(*c.pClsid, *c.pIid, &pv));
  if (FAILED(c.hrExpected)) {
    // COM requires a failing call to null the result, so a caller cannot mistake an old value for
    // an object.
    EXPECT_EQ(nullptr, pv);
    return;
  }
  ASSERT_NE(nullptr, pv);
  // Valid for whichever interface was requested, since every COM interface begins with the methods
  // of IUnknown.
  IUnknown *pUnk = static_cast<IUnknown *>(pv);
  IClassFactory *pFactory = nullptr;
  // The class object must offer IClassFactory even when it was obtained as IUnknown. The extra
  // reference is dropped at once so that the count below is that of pv alone.
  EXPECT_EQ(S_OK, pUnk->QueryInterface(IID_IClassFactory, reinterpret_cast<void **>(&pFactory)));
  if (pFactory) {
    pFactory->Release();
  }
  // Exactly the one reference handed out: releasing it destroys the factory.
  EXPECT_EQ(S_FALSE, m_module.CanUnloadNow());
  EXPECT_EQ(0u, pUnk->Release());
}

const CClassObjectCase kClassObjectCases[] = {
    {"FactoryOfFilter", &kClsidZeltAudioDecoder, &IID_IClassFactory, S_OK},
    {"UnknownOfFilter", &kClsidZeltAudioDecoder, &IID_IUnknown, S_OK},
    {"OtherClass", &CLSID_FilterGraph, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"OtherInterface", &kClsidZeltAudioDecoder, &IID_IBaseFilter, E_NOINTERFACE},
    // The interface is refused before the class id is looked at.
    {"OtherInterfaceOfOtherClass", &CLSID_NULL, &IID_IClassFactory2, E_NOINTERFACE},
};

INSTANTIATE_TEST_SUITE_P(Module, CClassObjectTest, ::testing::ValuesIn(kClassObjectCases),
                         CCaseName());

// --- IClassFactory::CreateInstance -----------------------------------------

struct CCreateCase {
  const char *pszName;
  bool bAggregated;
  const IID *pIid;
  // Passes null in place of &pv. Nothing can be stored then, so only the returned HRESULT is
  // checked.
  bool bNullResult;
  HRESULT hrExpected;
};

void PrintTo(const CCreateCase &c, std::ostream *pos) { *pos << c.pszName; }

class CCreateInstanceTest : public CModuleComTest,
                            public ::testing::WithParamInterface<CCreateCase> {};

// What a plain (non-aggregated) object must be: the filter itself.
void ExpectFilter(IUnknown *pUnk) {
  IPersist *pPersist = nullptr;
  // A fatal assertion leaves only this helper; the calling test goes on and still releases the
  // object.
  ASSERT_EQ(S_OK, pUnk->QueryInterface(IID_IPersist, reinterpret_cast<void **>(&pPersist)));
  CLSID clsid = CLSID_NULL;
  EXPECT_EQ(S_OK, pPersist->GetClassID(&clsid));
  EXPECT_EQ(GuidString(kClsidZeltAudioDecoder), GuidString(clsid));
  pPersist->Release();
}

// An aggregated object hands out the inner unknown; its other interfaces
// belong to the outer object.
void ExpectInnerOf(IUnknown *pInner, COuterUnknown *pOuter) {
  IBaseFilter *pFilter = nullptr;
  // The baseline for the counts below. From n, querying the filter interface gives n + 1, querying
  // the identity gives n + 2, and the two releases lead back to n.
  ULONG cOuterRefs = pOuter->m_cRef;
  ASSERT_EQ(S_OK, pInner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&pFilter)));
  EXPECT_EQ(cOuterRefs + 1, pOuter->m_cRef);
  IUnknown *pIdentity = nullptr;
  EXPECT_EQ(S_OK, pFilter->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pIdentity)));
  // COM identity: asking an aggregated interface for IUnknown must yield the outer object, not the
  // inner unknown that the factory handed out.
  EXPECT_EQ(static_cast<IUnknown *>(pOuter), pIdentity);
  if (pIdentity) {
    pIdentity->Release();
  }
  pFilter->Release();
  EXPECT_EQ(cOuterRefs, pOuter->m_cRef);
}

TEST_P(CCreateInstanceTest, CreatesPerOuterAndInterface) {
  const CCreateCase &c = GetParam();
  IClassFactory *pFactory = m_module.Factory();
  ASSERT_NE(nullptr, pFactory);
  COuterUnknown outer;
  void *pv = kUntouched;
  EXPECT_EQ(c.hrExpected, pFactory->CreateInstance(c.bAggregated ? &outer : nullptr, *c.pIid,
                                                   c.bNullResult ? nullptr : &pv));
  // Released before the checks, so that the S_FALSE expected from CanUnloadNow further down is due
  // to the created object and not to the factory.
  pFactory->Release();
  if (c.bNullResult) {
    return;
  }
  if (FAILED(c.hrExpected)) {
    EXPECT_EQ(nullptr, pv);
    // A refused aggregation must not keep a reference to the outer object.
    EXPECT_EQ(1u, outer.m_cRef);
    return;
  }
  ASSERT_NE(nullptr, pv);
  IUnknown *pUnk = static_cast<IUnknown *>(pv);
  if (c.bAggregated) {
    ExpectInnerOf(pUnk, &outer);
  } else {
    ExpectFilter(pUnk);
  }
  EXPECT_EQ(S_FALSE, m_module.CanUnloadNow());
  // Zero shows that creation handed out a single reference. For an aggregated object this is the
  // inner unknown's own count, separate from the outer's, which is checked next.
  EXPECT_EQ(0u, pUnk->Release());
  EXPECT_EQ(1u, outer.m_cRef);
}

// The two aggregated cases differ only in the interface: COM lets an outer object ask for nothing
// but IUnknown at creation, so IBaseFilter is refused there although the plain filter has it.
const CCreateCase kCreateCases[] = {
    {"Filter", false, &IID_IBaseFilter, false, S_OK},
    {"UnknownOfFilter", false, &IID_IUnknown, false, S_OK},
    // The filter is made, refuses the interface and is destroyed again.
    {"InterfaceTheFilterLacks", false, &IID_IClassFactory, false, E_NOINTERFACE},
    {"AggregatedUnknown", true, &IID_IUnknown, false, S_OK},
    {"AggregatedOtherInterface", true, &IID_IBaseFilter, false, E_NOINTERFACE},
    {"NullResultPointer", false, &IID_IBaseFilter, true, E_POINTER},
};

INSTANTIATE_TEST_SUITE_P(Module, CCreateInstanceTest, ::testing::ValuesIn(kCreateCases),
                         CCaseName());

// --- DllCanUnloadNow ----------------------------------------------------------

struct CUnloadCase {
  const char *pszName;
  bool bHoldFactory;
  bool bHoldFilter;
  int nLocks;
  // Must not exceed nLocks: the cleanup only takes back locks that are left over and cannot add
  // missing ones.
  int nUnlocks;
  HRESULT hrExpected;
};

void PrintTo(const CUnloadCase &c, std::ostream *pos) { *pos << c.pszName; }

class CCanUnloadNowTest : public CModuleComTest,
                          public ::testing::WithParamInterface<CUnloadCase> {};

TEST_P(CCanUnloadNowTest, HoldsWhileAnythingLives) {
  const CUnloadCase &c = GetParam();
  IClassFactory *pFactory = m_module.Factory();
  ASSERT_NE(nullptr, pFactory);
  for (int i = 0; i < c.nLocks; i++) {
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
  }
  for (int i = 0; i < c.nUnlocks; i++) {
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
  }
  IBaseFilter *pFilter = nullptr;
  if (c.bHoldFilter) {
    ASSERT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IBaseFilter,
                                             reinterpret_cast<void **>(&pFilter)));
  }
  if (!c.bHoldFactory) {
    pFactory->Release();
    // Null marks the factory as released, which tells the cleanup to fetch another.
    pFactory = nullptr;
  }

  // Asked while exactly the case's objects and locks are outstanding; the cleanup must stay below
  // this line.
  EXPECT_EQ(c.hrExpected, m_module.CanUnloadNow());

  if (pFilter) {
    pFilter->Release();
  }
  if (!pFactory) {
    // Locks belong to the module and not to one factory object, so a new factory can undo those
    // taken through the released one.
    pFactory = m_module.Factory();
  }
  // Undoes the remaining locks so that TearDown finds the module free. With 2 locks and 1 unlock,
  // i runs from 1 to 1 and unlocks once; with 1 and 1 the loop does not run.
  for (int i = c.nUnlocks; i < c.nLocks; i++) {
    pFactory->LockServer(FALSE);
  }
  pFactory->Release();
}

const CUnloadCase kUnloadCases[] = {
    {"NothingAlive", false, false, 0, 0, S_OK},
    {"FactoryAlive", true, false, 0, 0, S_FALSE},
    {"FilterAlive", false, true, 0, 0, S_FALSE},
    {"ServerLocked", false, false, 1, 0, S_FALSE},
    {"LockedTwiceUnlockedOnce", false, false, 2, 1, S_FALSE},
    {"LockedAndUnlocked", false, false, 1, 1, S_OK},
};

INSTANTIATE_TEST_SUITE_P(Module, CCanUnloadNowTest, ::testing::ValuesIn(kUnloadCases), CCaseName());

}  // namespace
