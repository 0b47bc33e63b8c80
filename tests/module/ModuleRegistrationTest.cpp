// Registration and unregistration, through Wine's regsvr32 and through the
// exports called in-process. Every test runs in a Wine prefix of its own,
// so the registry starts without any trace of the module.
#include <gtest/gtest.h>

#include <strmif.h>
#include <uuids.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ModuleTestSupport.h"

namespace {

enum class Registrar { InProcess, Regsvr32 };

const char *NameOf(Registrar registrar) {
  return registrar == Registrar::InProcess ? "InProcess" : "Regsvr32";
}
void PrintTo(Registrar registrar, std::ostream *pos) { *pos << NameOf(registrar); }

// regsvr32 reports through its exit code; a failure shows as an error HRESULT
// carrying that code.
HRESULT RunRegsvr32(const std::wstring &options) {
  CChildProcess regsvr32;
  const HRESULT hr =
      regsvr32.Start(std::wstring(), L"regsvr32.exe " + options + L" \"" + ModulePath() + L"\"");
  if (FAILED(hr)) return hr;
  if (!regsvr32.Wait(60000)) return E_ABORT;
  const DWORD dwExit = regsvr32.ExitCode();
  return dwExit == 0 ? S_OK : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, dwExit & 0xFFFF);
}

// The class ids of the filters that the mapper offers for the given input
// (and, when given, output) type, at any merit.
std::vector<std::wstring> MatchingFilters(const GUID &inputSubtype,
                                          const GUID *pOutputSubtype = nullptr) {
  std::vector<std::wstring> clsids;
  IFilterMapper2 *pMapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, reinterpret_cast<void **>(&pMapper)))) {
    ADD_FAILURE() << "no filter mapper";
    return clsids;
  }
  const GUID inputTypes[] = {MEDIATYPE_Audio, inputSubtype};
  const GUID outputTypes[] = {MEDIATYPE_Audio, pOutputSubtype ? *pOutputSubtype : GUID_NULL};
  IEnumMoniker *pEnum = nullptr;
  HRESULT hr =
      pMapper->EnumMatchingFilters(&pEnum, 0, TRUE, 0, TRUE, 1, inputTypes, nullptr, nullptr, FALSE,
                                   pOutputSubtype != nullptr, 1, outputTypes, nullptr, nullptr);
  pMapper->Release();
  if (FAILED(hr) || !pEnum) {
    ADD_FAILURE() << "EnumMatchingFilters failed: " << std::hex << hr;
    return clsids;
  }
  IMoniker *pMoniker = nullptr;
  while (pEnum->Next(1, &pMoniker, nullptr) == S_OK) {
    IPropertyBag *pBag = nullptr;
    if (SUCCEEDED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                          reinterpret_cast<void **>(&pBag)))) {
      VARIANT var;
      VariantInit(&var);
      if (SUCCEEDED(pBag->Read(L"CLSID", &var, nullptr)) && var.vt == VT_BSTR) {
        clsids.emplace_back(var.bstrVal);
      }
      VariantClear(&var);
      pBag->Release();
    }
    pMoniker->Release();
  }
  pEnum->Release();
  return clsids;
}

bool Contains(const std::vector<std::wstring> &clsids, const std::wstring &clsid) {
  return std::any_of(clsids.begin(), clsids.end(), [&](const std::wstring &s) {
    return lstrcmpiW(s.c_str(), clsid.c_str()) == 0;
  });
}

class CRegistrationTest : public ::testing::TestWithParam<Registrar> {
protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(m_com.Result()));
    ASSERT_FALSE(ClassesKeyExists(ClassKey())) << "the prefix is not fresh";
    if (GetParam() == Registrar::InProcess) {
      m_module.emplace();
      ASSERT_TRUE(m_module->IsLoaded());
    }
  }

  HRESULT Register() {
    return GetParam() == Registrar::InProcess ? m_module->RegisterServer() : RunRegsvr32(L"/s");
  }
  HRESULT Unregister() {
    return GetParam() == Registrar::InProcess ? m_module->UnregisterServer()
                                              : RunRegsvr32(L"/u /s");
  }

  CComScope m_com{COINIT_APARTMENTTHREADED};
  std::optional<CLoadedModule> m_module;
};

TEST_P(CRegistrationTest, WritesTheServerKeys) {
  ASSERT_EQ(S_OK, Register());
  std::wstring value;
  ASSERT_TRUE(ClassesString(ClassKey(), L"", &value));
  EXPECT_EQ(L"ZeltAudioDecoder", value);
  ASSERT_TRUE(ClassesString(ClassKey() + L"\\InprocServer32", L"", &value));
  EXPECT_EQ(0, lstrcmpiW(ModulePath().c_str(), value.c_str())) << ::testing::PrintToString(value);
  ASSERT_TRUE(ClassesString(ClassKey() + L"\\InprocServer32", L"ThreadingModel", &value));
  EXPECT_EQ(L"Both", value);
}

// The framework's entry in the default category and the module's own one
// under CLSID_AVIDec: same filter, same name, different merit.
TEST_P(CRegistrationTest, FilesBothMapperEntries) {
  ASSERT_EQ(S_OK, Register());
  const struct {
    std::wstring key;
    DWORD dwMerit;
  } entries[] = {
      {DefaultCategoryEntryKey(), MERIT_UNLIKELY},
      {AviDecEntryKey(), MERIT_PREFERRED},
  };
  for (const auto &entry : entries) {
    SCOPED_TRACE(::testing::PrintToString(entry.key));
    std::wstring value;
    EXPECT_TRUE(ClassesString(entry.key, L"FriendlyName", &value));
    EXPECT_EQ(L"ZeltAudioDecoder", value);
    EXPECT_TRUE(ClassesString(entry.key, L"CLSID", &value));
    EXPECT_EQ(0, lstrcmpiW(GuidString(kClsidZeltAudioDecoder).c_str(), value.c_str()));
    CFilterDataHead head = {};
    ASSERT_TRUE(ReadFilterDataHead(entry.key, &head));
    EXPECT_EQ(entry.dwMerit, head.dwMerit);
  }
}

// The setup data's pin types reach the mapper: found for vendor input and
// PCM output, not offered for PCM input.
TEST_P(CRegistrationTest, MapperFindsTheFilterForVendorInput) {
  ASSERT_EQ(S_OK, Register());
  const std::wstring clsid = GuidString(kClsidZeltAudioDecoder);
  EXPECT_TRUE(Contains(MatchingFilters(kSubtypeVendorAudio), clsid));
  EXPECT_TRUE(Contains(MatchingFilters(kSubtypeVendorAudio, &MEDIASUBTYPE_PCM), clsid));
  EXPECT_FALSE(Contains(MatchingFilters(MEDIASUBTYPE_PCM), clsid));
}

TEST_P(CRegistrationTest, UnregistrationLeavesNothingBehind) {
  ASSERT_EQ(S_OK, Register());
  ASSERT_TRUE(ClassesKeyExists(AviDecEntryKey()));
  EXPECT_EQ(S_OK, Unregister());
  EXPECT_FALSE(ClassesKeyExists(ClassKey()));
  EXPECT_FALSE(ClassesKeyExists(DefaultCategoryEntryKey()));
  EXPECT_FALSE(ClassesKeyExists(AviDecEntryKey()));
  EXPECT_FALSE(Contains(MatchingFilters(kSubtypeVendorAudio), GuidString(kClsidZeltAudioDecoder)));
}

TEST_P(CRegistrationTest, UnregisteringWhatIsNotRegisteredSucceeds) {
  EXPECT_EQ(S_OK, Unregister());
  ASSERT_EQ(S_OK, Register());
  EXPECT_EQ(S_OK, Unregister());
  EXPECT_EQ(S_OK, Unregister());
  EXPECT_FALSE(ClassesKeyExists(ClassKey()));
}

INSTANTIATE_TEST_SUITE_P(Module, CRegistrationTest,
                         ::testing::Values(Registrar::InProcess, Registrar::Regsvr32),
                         [](const auto &info) { return std::string(NameOf(info.param)); });

struct CRegisterCall {
  const CLoadedModule *pModule;
  HRESULT hr;
};

DWORD WINAPI RegisterOnThread(void *pv) {
  auto *pCall = static_cast<CRegisterCall *>(pv);
  pCall->hr = pCall->pModule->RegisterServer();
  return 0;
}

// The framework's step brings its own COM; the module's mapper step relies on
// the caller's, and fails without it once the framework's entries are written.
TEST(CRegistrationWithoutComTest, FailsAtTheMapperAfterTheFrameworkEntries) {
  CLoadedModule module;
  ASSERT_TRUE(module.IsLoaded());
  CRegisterCall call = {&module, E_PENDING};
  HANDLE hThread = CreateThread(nullptr, 0, RegisterOnThread, &call, 0, nullptr);
  ASSERT_NE(nullptr, hThread);
  DWORD dwWait = WaitForSingleObject(hThread, 30000);
  CloseHandle(hThread);
  ASSERT_EQ(WAIT_OBJECT_0, dwWait);

  EXPECT_EQ(CO_E_NOTINITIALIZED, call.hr);
  EXPECT_TRUE(ClassesKeyExists(ClassKey() + L"\\InprocServer32"));
  EXPECT_TRUE(ClassesKeyExists(DefaultCategoryEntryKey()));
  EXPECT_FALSE(ClassesKeyExists(AviDecEntryKey()));
}

}  // namespace
