// A wrong VendorDecoder.dll beside the filter (32-bit) or beside its host
// (64-bit), as a new user might put in place: the filter is not made, or
// its input is refused, with a code that says why; zeltdec fails with
// exit 5 and one line naming the file and what is wrong with it, writes
// nothing, and the trace says the same. A VendorDecoder.dll in the current
// directory or on PATH is never loaded in its place.
#include "ZeltdecTestSupport.h"

#include <gmock/gmock.h>

#include <initguid.h>

#include "ZeltResults.h"
#include "ZeltUids.h"

namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

#ifdef _WIN64
const wchar_t kBeside[] = L"ZeltVendorHost.exe";
const std::vector<std::wstring> kInstall = {L"zeltdec.exe", L"ZeltAudioDecodeFilter.dll",
                                            L"ZeltVendorHost.exe"};
#else
const wchar_t kBeside[] = L"ZeltAudioDecodeFilter.dll";
const std::vector<std::wstring> kInstall = {L"zeltdec.exe", L"ZeltAudioDecodeFilter.dll"};
#endif

enum class Library { None, Text, Fixture };

struct WrongLibrary {
  const char *m_pName;
  Library m_library;
  const wchar_t *m_pFixture;  // bin/fixtures/<this>/VendorDecoder.dll
  HRESULT m_hrCreate;         // what the DLL's class factory says
  const char *m_pCause;       // in zeltdec's line, after "VendorDecoder.dll beside X "
  const char *m_pTrace;       // in the trace
};

void PrintTo(const WrongLibrary &c, std::ostream *os) { *os << c.m_pName; }

const HRESULT kInitFailed = HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED);

const WrongLibrary g_rgWrong[] = {
    {"None", Library::None, nullptr, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "is missing",
     "no library file"},
    {"TextFile", Library::Text, nullptr, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT),
     "is not a 32-bit DLL", "the library file is no 32-bit DLL"},
    {"SixtyFourBitDll", Library::Fixture, L"sixtyfour",
     HRESULT_FROM_WIN32(ERROR_EXE_MACHINE_TYPE_MISMATCH), "is a 64-bit DLL",
     "the library is a 64-bit DLL"},
    {"NoExports", Library::Fixture, L"noexports", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
     "does not export VD_SetDecodeCallback", "the library lacks one of its functions"},
    {"LacksOneExport", Library::Fixture, L"lacksone", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
     "does not export VD_Stop", "the library lacks one of its functions"},
// Only loading shows it: the 32-bit filter loads its library when it is
// made, the 64-bit one's host when the input connects.
#ifdef _WIN64
    {"DllMainFails", Library::Fixture, L"refusing", S_OK, "refused to load (its DllMain failed)",
     "the type is refused (0x8007045A)"},
#else
    {"DllMainFails", Library::Fixture, L"refusing", kInitFailed,
     "refused to load (its DllMain failed)", "the library refused to load"},
#endif
};

class WrongLibraryTest : public ZeltdecTest, public ::testing::WithParamInterface<WrongLibrary> {
protected:
  // The programs in app\ with the case's library beside them; false when
  // this build has no such fixture.
  bool InstallWithLibrary() {
    m_app = Install(L"app", kInstall);
    const std::wstring library = m_app + L"\\VendorDecoder.dll";
    switch (GetParam().m_library) {
    case Library::None:
      return true;
    case Library::Text:
      Write(L"app\\VendorDecoder.dll", Bytes(200, 'x'));
      return true;
    case Library::Fixture:
      return CopyFileW(
          (BinDir() + L"\\fixtures\\" + GetParam().m_pFixture + L"\\VendorDecoder.dll").c_str(),
          library.c_str(), FALSE);
    }
    return false;
  }

  // The class factory's answer for the class, in this process.
  HRESULT CreateFromCopy(REFCLSID clsid) const {
    const HMODULE hModule = LoadLibraryW((m_app + L"\\ZeltAudioDecodeFilter.dll").c_str());
    if (!hModule) return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * PFNGETCLASSOBJECT)(REFCLSID, REFIID, void **);
    const PFNGETCLASSOBJECT pfn = reinterpret_cast<PFNGETCLASSOBJECT>(
        reinterpret_cast<void *>(GetProcAddress(hModule, "DllGetClassObject")));
    IClassFactory *pFactory = nullptr;
    HRESULT hr =
        pfn ? pfn(clsid, IID_IClassFactory, reinterpret_cast<void **>(&pFactory)) : E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
      IUnknown *pFilter = nullptr;
      hr = pFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&pFilter));
      if (pFilter) pFilter->Release();
      pFactory->Release();
    }
    return hr;
  }

  std::wstring m_app;
};

TEST_P(WrongLibraryTest, RefusedWithTheCauseAndNothingWritten) {
  const WrongLibrary &c = GetParam();
  if (!InstallWithLibrary()) GTEST_SKIP() << "no fixture " << Narrow(c.m_pFixture);
  EXPECT_EQ(CreateFromCopy(CLSID_ZeltAudioDecoder), c.m_hrCreate);
  EXPECT_EQ(CreateFromCopy(CLSID_ZeltAudioDecoderMft), c.m_hrCreate);

  Write(L"in.vnd", VendorWave(Bytes(6400, 0x55)));
  const RunResult run = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")},
                            m_app + L"\\zeltdec.exe", {L"ZELT_TRACE=" + Path(L"trace.log")});
  EXPECT_EQ(run.m_dwExit, 5u) << run.m_err;
  EXPECT_EQ(run.m_err, "zeltdec: VendorDecoder.dll beside " + Narrow(kBeside) + " " + c.m_pCause +
                           " (" + Narrow(m_app) + "\\VendorDecoder.dll)\n");
  EXPECT_THAT(Listing(), UnorderedElementsAre(L"app", L"in.vnd", L"trace.log"));
  const Bytes trace = Read(L"trace.log");
  EXPECT_THAT(std::string(trace.begin(), trace.end()), HasSubstr(c.m_pTrace));
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongLibraryTest, ::testing::ValuesIn(g_rgWrong),
                         [](const ::testing::TestParamInfo<WrongLibrary> &info) {
                           return info.param.m_pName;
                         });

// A library planted in the current directory and in a folder on PATH, none
// beside the filter (or the host): its code never runs, and zeltdec says the
// library is missing beside it.
TEST_F(ZeltdecTest, LibraryInTheCurrentDirectoryOrOnPathIsNeverLoaded) {
  const std::wstring app = Install(L"app", kInstall);
  const std::wstring planted = BinDir() + L"\\fixtures\\planted\\VendorDecoder.dll";
  const std::wstring onPath = Install(L"onpath", {});
  ASSERT_TRUE(CopyFileW(planted.c_str(), Path(L"VendorDecoder.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(planted.c_str(), (onPath + L"\\VendorDecoder.dll").c_str(), FALSE));
  wchar_t szPath[32767];
  const DWORD cchPath = GetEnvironmentVariableW(L"PATH", szPath, ARRAYSIZE(szPath));
  Write(L"in.vnd", VendorWave(Bytes(640, 0x55)));
  const RunResult run = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")}, app + L"\\zeltdec.exe",
                            {L"PATH=" + onPath + L";" + std::wstring(szPath, cchPath),
                             L"ZELT_PLANTED_MARKER=" + Path(L"planted-ran")});
  EXPECT_EQ(run.m_dwExit, 5u) << run.m_err;
  EXPECT_THAT(run.m_err, HasSubstr("VendorDecoder.dll beside " + Narrow(kBeside) + " is missing"));
  EXPECT_FALSE(Exists(L"planted-ran")) << "the planted library's code ran";
  EXPECT_FALSE(Exists(L"out.wav"));
}

// The files in a folder whose path holds a space and is 200 characters
// long: the library and (64-bit) the host are found beside the filter.
TEST_F(ZeltdecTest, DecodesFromAFolderWithASpaceAndTwoHundredCharacters) {
  std::wstring name = L"zelt app ";
  name.append(200 - (Path(L"").size() + name.size()), L'x');
  std::vector<std::wstring> files = kInstall;
  files.push_back(L"VendorDecoder.dll");
  const std::wstring app = Install(name, files);
  ASSERT_EQ(200u, app.size());
  const Bytes codes(6400, 0x55);
  Write(L"in.vnd", VendorWave(codes));
  const RunResult run = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")}, app + L"\\zeltdec.exe");
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  ParsedWave wave;
  ASSERT_TRUE(ParseStrict(Read(L"out.wav"), &wave));
  EXPECT_TRUE(wave.m_data == ExpandAll(codes));
}

// ZeltVendorHost.exe checks and loads the library beside itself before it
// looks at its channel, and ends with the reason when it cannot use it; a
// library in the current directory or on PATH does not stand in for it.
struct HostCase {
  const char *m_pName;
  const wchar_t *m_pLibrary;  // the file in bin\ put beside the host; null: none
  DWORD m_dwExit;
};

void PrintTo(const HostCase &c, std::ostream *os) { *os << c.m_pName; }

class HostLibraryTest : public ZeltdecTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostLibraryTest, HostEndsWithTheReasonAndNeverLoadsAPlantedLibrary) {
  const HostCase &c = GetParam();
  const std::wstring host = Install(L"host", {L"ZeltVendorHost.exe"});
  const std::wstring onPath = Install(L"onpath", {});
  const std::wstring fixtures = BinDir() + L"\\fixtures\\";
  if (c.m_pLibrary) {
    ASSERT_TRUE(CopyFileW((BinDir() + L"\\" + c.m_pLibrary).c_str(),
                          (host + L"\\VendorDecoder.dll").c_str(), FALSE));
  }
  const std::wstring planted = fixtures + L"planted\\VendorDecoder.dll";
  ASSERT_TRUE(CopyFileW(planted.c_str(), Path(L"VendorDecoder.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(planted.c_str(), (onPath + L"\\VendorDecoder.dll").c_str(), FALSE));
  // A channel value that maps nothing: a host that gets past its library
  // ends with its channel error.
  const RunResult run = Run({L"1"}, host + L"\\ZeltVendorHost.exe",
                            {L"PATH=" + onPath, L"ZELT_PLANTED_MARKER=" + Path(L"planted-ran")});
  EXPECT_EQ(run.m_dwExit, c.m_dwExit);
  EXPECT_FALSE(Exists(L"planted-ran")) << "the planted library's code ran";
}

const DWORD kExitChannel = 3;

INSTANTIATE_TEST_SUITE_P(
    Cases, HostLibraryTest,
    ::testing::Values(HostCase{"None", nullptr,
                               static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND))},
                      HostCase{"LacksOneExport", L"fixtures\\lacksone\\VendorDecoder.dll",
                               static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND))},
                      HostCase{"DllMainFails", L"fixtures\\refusing\\VendorDecoder.dll",
                               static_cast<DWORD>(kInitFailed)},
                      HostCase{"Usable", L"VendorDecoder.dll", kExitChannel}),
    [](const ::testing::TestParamInfo<HostCase> &info) { return info.param.m_pName; });

}  // namespace
