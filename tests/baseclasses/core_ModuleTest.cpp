// The module's COM entry points and class factory, through
// FrameworkTestModule.dll as COM would use them.
#include "core_TestModuleIds.h"
#include "core_TestSupport.h"

namespace {

// One row of the DllGetClassObject table. The ids are held by pointer, so a row must name
// constants that live as long as the program.
struct ClassObjectCase {
  const char *pName;
  const CLSID *pclsid;
  const IID *piid;
  HRESULT hrExpected;
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const ClassObjectCase &c, std::ostream *os) { *os << c.pName; }

class DllGetClassObjectTest : public CTestModuleTest,
                              public ::testing::WithParamInterface<ClassObjectCase> {};

TEST_P(DllGetClassObjectTest, AnswersByInterfaceThenClass) {
  const ClassObjectCase &c = GetParam();
  // Starts as a non-null dummy, so the null check after a refusal shows that the call itself
  // cleared the out pointer. Starting from null, a call that left it untouched would pass too.
  IUnknown *pUnk = reinterpret_cast<IUnknown *>(1);
  EXPECT_EQ(c.hrExpected, GetClassObject(*c.pclsid, *c.piid, reinterpret_cast<void **>(&pUnk)));
  if (FAILED(c.hrExpected)) {
    EXPECT_EQ(nullptr, pUnk);
    EXPECT_EQ(0, ObjectsActive()) << "no factory may be left behind";
    return;
  }
  ASSERT_NE(nullptr, pUnk);
  ComPtr<IClassFactory> pFactory;
  EXPECT_EQ(S_OK, pUnk->QueryInterface(IID_IClassFactory,
                                       reinterpret_cast<void **>(pFactory.GetAddressOf())));
  // Two references exist here, pUnk's and pFactory's. RefCount raises the count to 3 and reports
  // the 2 that Release returns; one reference too many from the module would show as 3.
  EXPECT_EQ(2u, RefCount(pUnk)) << "the factory comes with exactly one reference";
  // Has to go first: the Release below is expected to drop the last reference and return 0.
  pFactory.Reset();
  EXPECT_EQ(0u, pUnk->Release());
  EXPECT_EQ(0, ObjectsActive());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DllGetClassObjectTest,
    ::testing::Values(ClassObjectCase{"FactoryOfListedClass", &CLSID_FrameworkTestFilter,
                                      &IID_IClassFactory, S_OK},
                      ClassObjectCase{"UnknownOfListedClass", &CLSID_FrameworkTestFilter,
                                      &IID_IUnknown, S_OK},
                      ClassObjectCase{"FactoryOfAnotherListedClass", &CLSID_FrameworkTestNothing,
                                      &IID_IClassFactory, S_OK},
                      ClassObjectCase{"UnlistedClass", &CLSID_FrameworkTestUnknown,
                                      &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
                      ClassObjectCase{"OtherInterfaceOfListedClass", &CLSID_FrameworkTestFilter,
                                      &IID_IBaseFilter, E_NOINTERFACE},
                      // The interface is judged before the class is looked up.
                      ClassObjectCase{"OtherInterfaceOfUnlistedClass", &CLSID_FrameworkTestUnknown,
                                      &IID_IClassFactory2, E_NOINTERFACE}),
    [](const ::testing::TestParamInfo<ClassObjectCase> &info) { return info.param.pName; });

TEST_F(CTestModuleTest, DllGetClassObjectRefusesNullOut) {
  EXPECT_EQ(E_POINTER, GetClassObject(CLSID_FrameworkTestFilter, IID_IClassFactory, nullptr));
}

// The four outcomes of a creation function, and the factory's own checks.
struct CreateCase {
  const char *pName;
  const CLSID *pclsid;
  bool bAggregate;
  const IID *piid;
  HRESULT hrExpected;
  // The module's creation counter as expected after the single CreateInstance call. It is compared
  // as an absolute number, which relies on the fixture loading the module for each test; 0 means
  // the factory refused before running the creation function.
  LONG cCreationCalls;
};

void PrintTo(const CreateCase &c, std::ostream *os) { *os << c.pName; }

class FactoryCreateInstanceTest : public CTestModuleTest,
                                  public ::testing::WithParamInterface<CreateCase> {};

TEST_P(FactoryCreateInstanceTest, FollowsTheCreationRules) {
  const CreateCase &c = GetParam();
  ComPtr<IClassFactory> pFactory = Factory(*c.pclsid);
  ASSERT_TRUE(pFactory);
  // Taken while the factory is held, so whatever the factory adds to the count cancels out and the
  // created object alone makes the difference.
  const LONG cObjectsBefore = ObjectsActive();
  COuterUnknown outer;
  IUnknown *pObj = reinterpret_cast<IUnknown *>(1);
  EXPECT_EQ(c.hrExpected, pFactory->CreateInstance(c.bAggregate ? &outer : nullptr, *c.piid,
                                                   reinterpret_cast<void **>(&pObj)));
  EXPECT_EQ(c.cCreationCalls, CreationCalls());
  if (FAILED(c.hrExpected)) {
    EXPECT_EQ(nullptr, pObj);
    EXPECT_EQ(cObjectsBefore, ObjectsActive()) << "a refused object must be destroyed";
  } else {
    EXPECT_EQ(cObjectsBefore + 1, ObjectsActive());
    // In the aggregated case pObj is the inner object's own IUnknown, so this Release ends the
    // inner object and leaves outer's count alone.
    EXPECT_EQ(0u, pObj->Release());
    EXPECT_EQ(cObjectsBefore, ObjectsActive());
  }
  EXPECT_EQ(1, outer.m_cRef) << "the outer object is never kept";
}

// The creation count tells the two E_NOINTERFACE rows apart. An aggregated request for IBaseFilter
// is refused up front, with 0 calls; a plain request for IPin gives 1, because the object must
// exist before it can be asked for the interface.
INSTANTIATE_TEST_SUITE_P(
    Cases, FactoryCreateInstanceTest,
    ::testing::Values(
        CreateCase{"Object", &CLSID_FrameworkTestFilter, false, &IID_IBaseFilter, S_OK, 1},
        CreateCase{"AggregatedInnerUnknown", &CLSID_FrameworkTestFilter, true, &IID_IUnknown, S_OK,
                   1},
        CreateCase{"AggregatedOtherInterfaceCreatesNothing", &CLSID_FrameworkTestFilter, true,
                   &IID_IBaseFilter, E_NOINTERFACE, 0},
        CreateCase{"NothingWithSuccessIsOutOfMemory", &CLSID_FrameworkTestNothing, false,
                   &IID_IUnknown, E_OUTOFMEMORY, 1},
        CreateCase{"NothingWithFailureGivesIt", &CLSID_FrameworkTestNothingWithError, false,
                   &IID_IUnknown, kCreationError, 1},
        CreateCase{"ObjectWithFailureIsDestroyed", &CLSID_FrameworkTestObjectWithError, false,
                   &IID_IUnknown, kCreationError, 1},
        CreateCase{"ObjectWithoutTheInterfaceIsDestroyed", &CLSID_FrameworkTestFilter, false,
                   &IID_IPin, E_NOINTERFACE, 1}),
    [](const ::testing::TestParamInfo<CreateCase> &info) { return info.param.pName; });

TEST_F(CTestModuleTest, CreateInstanceRefusesNullOut) {
  ComPtr<IClassFactory> pFactory = Factory(CLSID_FrameworkTestFilter);
  EXPECT_EQ(E_POINTER, pFactory->CreateInstance(nullptr, IID_IBaseFilter, nullptr));
  EXPECT_EQ(0, CreationCalls());
}

TEST_F(CTestModuleTest, AggregatedObjectDelegatesToItsOuter) {
  COuterUnknown outer;
  ComPtr<IClassFactory> pFactory = Factory(CLSID_FrameworkTestFilter);
  ASSERT_EQ(S_OK, pFactory->CreateInstance(&outer, IID_IUnknown,
                                           reinterpret_cast<void **>(&outer.m_pInner)));
  IBaseFilter *pFilter = nullptr;
  // The outer answers IUnknown alone and forwards this request to m_pInner. The interface that
  // comes back counts on the outer, which goes from 1 to 2.
  ASSERT_EQ(S_OK, outer.QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&pFilter)));
  EXPECT_EQ(2, outer.m_cRef) << "the inner object's interfaces count on the outer";
  IUnknown *pIdentity = nullptr;
  // COM identity: asking any interface of the aggregate for IUnknown must lead to the outer. This
  // adds a third reference, and the two releases below bring the count back to 1.
  ASSERT_EQ(S_OK, pFilter->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pIdentity)));
  EXPECT_EQ(static_cast<IUnknown *>(&outer), pIdentity);
  pIdentity->Release();
  pFilter->Release();
  EXPECT_EQ(1, outer.m_cRef);
  const LONG cObjects = ObjectsActive();
  EXPECT_EQ(0u, outer.m_pInner->Release());
  EXPECT_EQ(cObjects - 1, ObjectsActive());
}

// DllCanUnloadNow over objects, factories and factory locks.
class DllCanUnloadNowTest : public CTestModuleTest {};

TEST_F(DllCanUnloadNowTest, TrueWhenNothingLives) { EXPECT_EQ(S_OK, CanUnloadNow()); }

TEST_F(DllCanUnloadNowTest, FalseWhileAFactoryLives) {
  ComPtr<IClassFactory> pFactory = Factory(CLSID_FrameworkTestFilter);
  EXPECT_EQ(S_FALSE, CanUnloadNow());
  pFactory.Reset();
  EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(DllCanUnloadNowTest, FalseWhileAnObjectLives) {
  ComPtr<IBaseFilter> pFilter;
  // The temporary factory is released at the end of this statement, so from here on the object
  // alone keeps the module in use.
  ASSERT_EQ(S_OK, Factory(CLSID_FrameworkTestFilter)
                      ->CreateInstance(nullptr, IID_IBaseFilter,
                                       reinterpret_cast<void **>(pFilter.GetAddressOf())));
  EXPECT_EQ(S_FALSE, CanUnloadNow());
  pFilter.Reset();
  EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(DllCanUnloadNowTest, FalseWhileAFactoryLockIsHeld) {
  // Locks count for the module, not for the factory that took them. The count runs 1 here, 2 and
  // back to 1 through pOther, then 0 through a third factory; the module may be unloaded only at
  // 0.
  ASSERT_EQ(S_OK, Factory(CLSID_FrameworkTestFilter)->LockServer(TRUE));
  EXPECT_EQ(S_FALSE, CanUnloadNow()) << "the lock outlives its factory";
  ComPtr<IClassFactory> pOther = Factory(CLSID_FrameworkTestNothing);
  ASSERT_EQ(S_OK, pOther->LockServer(TRUE));
  ASSERT_EQ(S_OK, pOther->LockServer(FALSE));
  pOther.Reset();
  EXPECT_EQ(S_FALSE, CanUnloadNow()) << "one lock is still held";
  ASSERT_EQ(S_OK, Factory(CLSID_FrameworkTestFilter)->LockServer(FALSE));
  EXPECT_EQ(S_OK, CanUnloadNow());
}

// Module entry: the init routine sees load and unload. (That thread
// notifications are turned off cannot be seen: the loader keeps sending
// them to a module with static TLS, as every mingw-built module has.)
TEST_F(CTestModuleTest, InitRoutineRunsAtLoadAndUnload) {
  WCHAR szClsid[39];
  StringFromGUID2(CLSID_FrameworkTestFilter, szClsid, 39);
  WCHAR szValue[64] = {};
  // The environment belongs to the process and outlives the module, so the same variable can still
  // be read after the unload, when no export can be called any more.
  GetEnvironmentVariableW(kInitVariable, szValue, 64);
  EXPECT_EQ(std::wstring(L"load ") + szClsid, szValue);
  ASSERT_TRUE(FreeLibrary(m_hModule));
  // Keeps TearDown from freeing the library a second time.
  m_hModule = nullptr;
  GetEnvironmentVariableW(kInitVariable, szValue, 64);
  EXPECT_EQ(std::wstring(L"unload ") + szClsid, szValue);
}

}  // namespace
