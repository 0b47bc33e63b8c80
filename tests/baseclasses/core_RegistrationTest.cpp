// Self-registration of FrameworkTestModule.dll against the prefix's real
// registry and Wine's filter mapper. A mapper of our own, put in front of
// the real one for this process only, shows the order of the steps and
// what a failing mapper does.
#include <process.h>
#include <gmock/gmock.h>
#include "core_TestModuleIds.h"
#include "core_TestSupport.h"

namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Pointee;
using ::testing::Return;

// What a mapper answers when it has no such entry. The framework is expected to take it as nothing
// left to remove, not as a failure.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The classes whose keys TearDown deletes and the unregistration test checks.
// CLSID_FrameworkTestUnknown is left out because the module does not list it; a class added to the
// module belongs here too, or its keys could be left behind.
const CLSID *const kAllClasses[] = {&CLSID_FrameworkTestFilter, &CLSID_FrameworkTestNothing,
                                    &CLSID_FrameworkTestNothingWithError,
                                    &CLSID_FrameworkTestObjectWithError};

class CRegistrationTest : public CTestModuleTest {
protected:
  // The tests run in parallel processes over one registry: each holds the
  // registry to itself while it runs.
  void SetUp() override {
    // A named mutex is shared between processes. It is taken before the module is loaded and given
    // back after the module is freed, so one test's registry changes are not seen by another.
    m_hRegistryLock = CreateMutexW(nullptr, FALSE, L"ZeltFrameworkRegistrationTests");
    ASSERT_NE(nullptr, m_hRegistryLock);
    const DWORD dwWait = WaitForSingleObject(m_hRegistryLock, 40000);
    // WAIT_ABANDONED also grants ownership: an earlier holder ended without releasing the mutex. A
    // failed wait leaves SetUp here with m_bLocked still false, so TearDown does not release a
    // mutex it never got.
    ASSERT_TRUE(dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) << "registry lock wait";
    m_bLocked = true;
    CTestModuleTest::SetUp();
  }
  void TearDown() override {
    // Leave the prefix as it was, whatever the test did.
    if (m_hModule) {
      // Needs the module still loaded, and reaches the mapper entry, which deleting the class keys
      // below does not.
      Unregister();
    }
    // Covers the keys that Unregister leaves when it fails. Deleting a key that is already gone
    // does no harm, as the result is ignored.
    for (const CLSID *pclsid : kAllClasses) {
      RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(*pclsid).c_str());
    }
    CTestModuleTest::TearDown();
    if (m_bLocked) {
      ReleaseMutex(m_hRegistryLock);
    }
    if (m_hRegistryLock) {
      CloseHandle(m_hRegistryLock);
    }
  }
  HRESULT Register() { return Proc<HRESULT(WINAPI *)()>("DllRegisterServer")(); }
  HRESULT Unregister() { return Proc<HRESULT(WINAPI *)()>("DllUnregisterServer")(); }
  // A merit of 0 sets no lower limit, so the entry is counted whatever merit it was filed with.
  static int FilterEntries(DWORD dwMerit = 0) {
    return MapperEntries(CLSID_FrameworkTestFilter, dwMerit);
  }

  HANDLE m_hRegistryLock = nullptr;
  bool m_bLocked = false;
};

TEST_F(CRegistrationTest, WritesTheServerKeysOfEveryClass) {
  ASSERT_EQ(S_OK, Register());
  const std::wstring key = ClassKey(CLSID_FrameworkTestFilter);
  // A null value name reads the key's default value, which holds the class name.
  EXPECT_EQ(kTestFilterName, ReadString(key, nullptr));
  const std::wstring server = ClassKey(CLSID_FrameworkTestFilter, L"InprocServer32");
  EXPECT_EQ(0, lstrcmpiW(m_szPath, ReadString(server, nullptr).c_str())) << "the module's own path";
  EXPECT_EQ(L"Both", ReadString(server, L"ThreadingModel"));
  EXPECT_EQ(L"Nothing", ReadString(ClassKey(CLSID_FrameworkTestNothing), nullptr));
  EXPECT_EQ(L"Both",
            ReadString(ClassKey(CLSID_FrameworkTestNothing, L"InprocServer32"), L"ThreadingModel"));
}

TEST_F(CRegistrationTest, FilesTheSetupDataWithTheMapper) {
  // Makes sure that the entry counted below comes from this Register and not from an earlier run.
  ASSERT_EQ(0, FilterEntries());
  ASSERT_EQ(S_OK, Register());
  EXPECT_EQ(1, FilterEntries(kTestFilterMerit));
  // The mapper lists entries at the given merit or above. One match at 0x00200000 and none at
  // 0x00200001 pin the filed merit to exactly kTestFilterMerit.
  EXPECT_EQ(0, FilterEntries(kTestFilterMerit + 1)) << "filed with the setup data's merit";
  EXPECT_EQ(0, MapperEntries(CLSID_FrameworkTestNothing, 0)) << "a class without setup data";
}

TEST_F(CRegistrationTest, RegisteringAgainKeepsOneEntry) {
  ASSERT_EQ(S_OK, Register());
  ASSERT_EQ(S_OK, Register());
  EXPECT_EQ(1, FilterEntries());
}

TEST_F(CRegistrationTest, RegisteredClassIsCreatedThroughCOM) {
  ASSERT_EQ(S_OK, Register());
  ComPtr<IBaseFilter> pFilter;
  // COM finds the DLL through the registered InprocServer32 path here, not through the fixture's
  // own DllGetClassObject call.
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_FrameworkTestFilter, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IBaseFilter, reinterpret_cast<void **>(pFilter.GetAddressOf())));
  CLSID clsid = CLSID_NULL;
  EXPECT_EQ(S_OK, pFilter->GetClassID(&clsid));
  EXPECT_EQ(CLSID_FrameworkTestFilter, clsid);
  // The object counts in the module the fixture loaded, which shows that COM used that same DLL.
  EXPECT_EQ(S_FALSE, Proc<HRESULT(WINAPI *)()>("DllCanUnloadNow")());
}

TEST_F(CRegistrationTest, UnregisterRemovesEntryAndKeys) {
  ASSERT_EQ(S_OK, Register());
  ASSERT_EQ(S_OK, Unregister());
  EXPECT_EQ(0, FilterEntries());
  for (const CLSID *pclsid : kAllClasses) {
    EXPECT_FALSE(KeyExists(ClassKey(*pclsid)));
  }
}

TEST_F(CRegistrationTest, UnregisteringWhatIsNotThereSucceeds) {
  EXPECT_EQ(S_OK, Unregister());
  ASSERT_EQ(S_OK, Register());
  EXPECT_EQ(S_OK, Unregister());
  EXPECT_EQ(S_OK, Unregister());
}

// The framework initialises COM for its own duration only.
unsigned __stdcall RegisterWithoutCom(void *pv) {
  auto *pTest = static_cast<std::pair<HRESULT (*)(HMODULE), HMODULE> *>(pv);
  // The HRESULT travels as the thread's exit code and is cast back by the test.
  return static_cast<unsigned>(pTest->first(pTest->second));
}

// Returns the registration's own error if it fails. Otherwise the probe tells whether the thread
// still has COM: CoCreateInstance answers CO_E_NOTINITIALIZED if the framework undid its own
// initialisation.
HRESULT RegisterThenProbeCom(HMODULE hModule) {
  auto pRegister = reinterpret_cast<HRESULT(WINAPI *)()>(
      reinterpret_cast<void *>(GetProcAddress(hModule, "DllRegisterServer")));
  const HRESULT hr = pRegister();
  if (FAILED(hr)) {
    return hr;
  }
  IUnknown *pUnk = nullptr;
  const HRESULT hrProbe = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IUnknown, reinterpret_cast<void **>(&pUnk));
  if (pUnk) {
    pUnk->Release();
  }
  return hrProbe;
}

TEST_F(CRegistrationTest, WorksOnAThreadWithoutComAndLeavesItSo) {
  std::pair<HRESULT (*)(HMODULE), HMODULE> call(RegisterThenProbeCom, m_hModule);
  HANDLE hThread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RegisterWithoutCom, &call, 0, nullptr));
  ASSERT_NE(nullptr, hThread);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 20000));
  DWORD dwResult = 0;
  GetExitCodeThread(hThread, &dwResult);
  CloseHandle(hThread);
  EXPECT_EQ(CO_E_NOTINITIALIZED, static_cast<HRESULT>(dwResult));
  // Needed beside the exit code: DllRegisterServer could itself have failed with
  // CO_E_NOTINITIALIZED, and the filed entry rules that out.
  EXPECT_EQ(1, FilterEntries());
}

// A filter mapper that records what the framework asks of it.
class CMockMapper2 : public IFilterMapper2 {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterMapper2)) {
      *ppv = static_cast<IFilterMapper2 *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
  // Does not delete at 0, because the mapper is a member of the fixture; the count serves only to
  // be checked in TearDown.
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }

  // Calltype gives the mocked methods COM's calling convention, without which they would not match
  // the interface they override.
  MOCK_METHOD(HRESULT, CreateCategory, (REFCLSID, DWORD, LPCWSTR),
              (Calltype(STDMETHODCALLTYPE), override));
  MOCK_METHOD(HRESULT, UnregisterFilter, (const CLSID *, LPCOLESTR, REFCLSID),
              (Calltype(STDMETHODCALLTYPE), override));
  MOCK_METHOD(HRESULT, RegisterFilter,
              (REFCLSID, LPCWSTR, IMoniker **, const CLSID *, const OLECHAR *, const REGFILTER2 *),
              (Calltype(STDMETHODCALLTYPE), override));
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker **, DWORD, WINBOOL, DWORD, WINBOOL, DWORD,
                                   const GUID *, const REGPINMEDIUM *, const CLSID *, WINBOOL,
                                   WINBOOL, DWORD, const GUID *, const REGPINMEDIUM *,
                                   const CLSID *) override {
    return E_NOTIMPL;
  }

  LONG m_cRef = 0;
};

// A class object that this process's CoCreateInstance finds before the
// registry's: it hands out pMapper, or fails when that is null.
class CMapperClassObject : public IClassFactory {
public:
  // Keeps pMapper without a reference, so the caller must let the mapper outlive this object.
  // REGCLS_MULTIPLEUSE lets one registration serve repeated creations.
  CMapperClassObject(REFCLSID clsid, IUnknown *pMapper) : m_pMapper(pMapper) {
    EXPECT_EQ(S_OK, CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &m_dwCookie));
  }
  // COM holds a pointer to this object until the registration is revoked, so that has to happen
  // before the object is gone.
  ~CMapperClassObject() { CoRevokeClassObject(m_dwCookie); }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the lifetime follows the scope or unique_ptr that holds the object, which is
  // also why QueryInterface adds no reference.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown *, REFIID riid, void **ppv) override {
    *ppv = nullptr;
    // With a mapper, its QueryInterface adds the reference the caller receives. With null,
    // creating the class fails and the framework has to take its fallback.
    return m_pMapper ? m_pMapper->QueryInterface(riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
  IUnknown *m_pMapper;
  DWORD m_dwCookie = 0;
};

class CMockMapperTest : public CRegistrationTest {
protected:
  void TearDown() override {
    // Revoked before the base TearDown, whose Unregister must reach the real mapper; the strict
    // mock would report that call as unexpected.
    m_pClassObject.reset();
    EXPECT_EQ(0, m_mapper.m_cRef) << "the mapper was released";
    CRegistrationTest::TearDown();
  }
  // Takes effect from this call on. Tests that need a real entry first call Register before it.
  void UseMockMapper() {
    m_pClassObject = std::make_unique<CMapperClassObject>(CLSID_FilterMapper2, &m_mapper);
  }

  ::testing::StrictMock<CMockMapper2> m_mapper;
  std::unique_ptr<CMapperClassObject> m_pClassObject;
};

bool IsTheSetupData(const REGFILTER2 *prf2) {
  // The order of the checks matters. Version 1 says that the cPins and rgPins members are in use,
  // cPins == 2 allows reading both pins, and nMediaTypes == 1 allows reading the first media type.
  return prf2->dwVersion == 1 && prf2->dwMerit == kTestFilterMerit && prf2->cPins == 2 &&
         lstrcmpW(prf2->rgPins[0].strName, L"Input") == 0 && !prf2->rgPins[0].bOutput &&
         prf2->rgPins[1].bOutput && prf2->rgPins[1].nMediaTypes == 1 &&
         IsEqualGUID(*prf2->rgPins[1].lpMediaType[0].clsMinorType, MEDIASUBTYPE_FrameworkTestOut);
}

TEST_F(CMockMapperTest, RegistrationRemovesTheOldEntryAndFilesTheSetupData) {
  UseMockMapper();
  {
    InSequence order;
    // Answering "not found" here also shows that a missing old entry does not stop the
    // registration.
    EXPECT_CALL(m_mapper, UnregisterFilter(Pointee(CLSID_LegacyAmFilterCategory), nullptr,
                                           CLSID_FrameworkTestFilter))
        .WillOnce(Return(kNotFound));
    EXPECT_CALL(m_mapper,
                RegisterFilter(CLSID_FrameworkTestFilter, ::testing::StrEq(kTestFilterName),
                               nullptr, Pointee(CLSID_LegacyAmFilterCategory), nullptr,
                               ::testing::Truly(IsTheSetupData)))
        .WillOnce(Invoke(
            [](REFCLSID, LPCWSTR, IMoniker **, const CLSID *, const OLECHAR *, const REGFILTER2 *) {
              // Checked inside the call, since after Register returns the order of the two steps
              // could no longer be seen.
              EXPECT_TRUE(KeyExists(ClassKey(CLSID_FrameworkTestFilter, L"InprocServer32")))
                  << "the server keys come first";
              return S_OK;
            }));
  }
  EXPECT_EQ(S_OK, Register());
}

TEST_F(CMockMapperTest, FailedFilingIsReportedAndTheKeysStay) {
  UseMockMapper();
  EXPECT_CALL(m_mapper, UnregisterFilter(_, _, _)).WillOnce(Return(kNotFound));
  EXPECT_CALL(m_mapper, RegisterFilter(_, _, _, _, _, _)).WillOnce(Return(E_ACCESSDENIED));
  EXPECT_EQ(E_ACCESSDENIED, Register());
  EXPECT_TRUE(KeyExists(ClassKey(CLSID_FrameworkTestFilter)));
}

TEST_F(CMockMapperTest, UnregistrationRemovesTheEntryBeforeTheKey) {
  // Runs against the real mapper, as the strict mock expects no registration. The mock later only
  // claims to remove the entry; the real one is cleared by TearDown.
  ASSERT_EQ(S_OK, Register());
  UseMockMapper();
  EXPECT_CALL(m_mapper, UnregisterFilter(Pointee(CLSID_LegacyAmFilterCategory), nullptr,
                                         CLSID_FrameworkTestFilter))
      .WillOnce(Invoke([](const CLSID *, LPCOLESTR, REFCLSID) {
        // The key still has to be there while the mapper is asked, for the reverse order of
        // registration.
        EXPECT_TRUE(KeyExists(ClassKey(CLSID_FrameworkTestFilter)));
        return S_OK;
      }));
  EXPECT_EQ(S_OK, Unregister());
  EXPECT_FALSE(KeyExists(ClassKey(CLSID_FrameworkTestFilter)));
}

TEST_F(CMockMapperTest, EntryNotFoundCountsAsRemoved) {
  ASSERT_EQ(S_OK, Register());
  UseMockMapper();
  EXPECT_CALL(m_mapper, UnregisterFilter(_, _, _)).WillOnce(Return(kNotFound));
  EXPECT_EQ(S_OK, Unregister());
  EXPECT_FALSE(KeyExists(ClassKey(CLSID_FrameworkTestFilter)));
}

TEST_F(CMockMapperTest, FailedRemovalKeepsTheKey) {
  ASSERT_EQ(S_OK, Register());
  UseMockMapper();
  EXPECT_CALL(m_mapper, UnregisterFilter(_, _, _)).WillOnce(Return(E_ACCESSDENIED));
  // The mapper's error comes back unchanged, and the keys stay, even that of a class without setup
  // data.
  EXPECT_EQ(E_ACCESSDENIED, Unregister());
  EXPECT_TRUE(KeyExists(ClassKey(CLSID_FrameworkTestFilter)));
  EXPECT_TRUE(KeyExists(ClassKey(CLSID_FrameworkTestNothing)));
}

// Where IFilterMapper2 cannot be created, the older IFilterMapper files
// the entry. (Wine's older mapper looks entries up through IFilterMapper2,
// so the look-ups run without the stand-in.)
int OldMapperEntries(REFCLSID clsid) {
  ComPtr<IFilterMapper> pMapper;
  EXPECT_EQ(S_OK,
            CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                             reinterpret_cast<void **>(pMapper.GetAddressOf())));
  ComPtr<IEnumRegFilters> pEnum;
  if (!pMapper || FAILED(pMapper->EnumMatchingFilters(
                      pEnum.GetAddressOf(), 0, TRUE, MEDIATYPE_FrameworkTest,
                      MEDIASUBTYPE_FrameworkTestIn, FALSE, FALSE, GUID_NULL, GUID_NULL))) {
    // Differs from every real count, so a failed look-up cannot pass for "no entries".
    return -1;
  }
  int cEntries = 0;
  REGFILTER *pFilter = nullptr;
  while (pEnum->Next(1, &pFilter, nullptr) == S_OK) {
    cEntries += IsEqualCLSID(pFilter->Clsid, clsid) ? 1 : 0;
    // Each REGFILTER is allocated by the enumerator and has to be freed by the caller.
    CoTaskMemFree(pFilter);
  }
  return cEntries;
}

TEST_F(CRegistrationTest, FallsBackToTheOlderMapper) {
  {
    // The null mapper makes creation of IFilterMapper2 fail inside this block only. The look-ups
    // after it need the real class again.
    CMapperClassObject noMapper2(CLSID_FilterMapper2, nullptr);
    ASSERT_EQ(S_OK, Register());
  }
  WCHAR szClsid[39];
  StringFromGUID2(CLSID_FrameworkTestFilter, szClsid, 39);
  EXPECT_TRUE(KeyExists(std::wstring(L"Filter\\") + szClsid)) << "the older mapper's own key";
  EXPECT_EQ(1, OldMapperEntries(CLSID_FrameworkTestFilter));
  // The entry filed by the older mapper is also visible through IFilterMapper2.
  EXPECT_EQ(1, FilterEntries());
  {
    CMapperClassObject noMapper2(CLSID_FilterMapper2, nullptr);
    ASSERT_EQ(S_OK, Unregister());
  }
  EXPECT_EQ(0, OldMapperEntries(CLSID_FrameworkTestFilter));
  EXPECT_FALSE(KeyExists(ClassKey(CLSID_FrameworkTestFilter)));
}

}  // namespace
