// The 64-bit filter in real graphs of the runtime's 64-bit filter graph
// manager, registered by the 64-bit regsvr32 (this program's prefix): it
// decodes exactly as the 32-bit one does, is found by intelligent connect,
// keeps 16 graphs apart, and survives its host dying or missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "BridgeTestSupport.h"
#include "DecoderTestSupport.h"
#include "FilterTestSupport.h"
#include "GraphUtil.h"
#include "ZeltResults.h"
#include "ZeltUids.h"

namespace {

const DWORD kGraphTimeoutMs = 30000;
const REFERENCE_TIME kUnitsPerByte = 625;  // one 16 kHz sample per input byte

std::vector<CMemorySample> Samples(const Bytes &input, size_t cbSample) {
  std::vector<CMemorySample> samples;
  for (size_t i = 0; i < input.size(); i += cbSample) {
    const size_t cb = std::min(cbSample, input.size() - i);
    const REFERENCE_TIME tStart = static_cast<REFERENCE_TIME>(i) * kUnitsPerByte;
    samples.push_back(TimedSample(Bytes(input.begin() + i, input.begin() + i + cb), tStart,
                                  tStart + static_cast<REFERENCE_TIME>(cb) * kUnitsPerByte));
  }
  return samples;
}

// The filter as a 64-bit program gets it: from the registry, through COM.
ComPtr<IBaseFilter> RegisteredFilter() {
  ComPtr<IBaseFilter> pFilter;
  CoCreateInstance(CLSID_ZeltAudioDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void **>(pFilter.GetAddressOf()));
  return pFilter;
}

// Decodes input in samples of cbSample through pDecoder; the bytes out.
Bytes DecodeThrough(IBaseFilter *pDecoder, const Bytes &input, size_t cbSample) {
  CDecodeGraph graph(pDecoder);
  if (FAILED(graph.Build(VendorType(VendorFormat()), Samples(input, cbSample))) ||
      graph.RunToCompletion(kGraphTimeoutMs) != S_OK) {
    return Bytes();
  }
  return Concatenated(graph.Sink()->Samples());
}

class BridgeGraphTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
  CComScope m_com{COINIT_MULTITHREADED};
};

struct SizeCase {
  const char *name;
  size_t cbSample;
  size_t cbInput;
};

class RegisteredFilterTest : public BridgeGraphTest,
                             public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RegisteredFilterTest, StreamEqualsTheExpansion) {
  const SizeCase &c = GetParam();
  ComPtr<IBaseFilter> pFilter = RegisteredFilter();
  ASSERT_TRUE(pFilter) << "the 64-bit filter is not registered for 64-bit programs";
  const Bytes input = MuLawBytes(c.cbInput, static_cast<unsigned>(c.cbSample));
  EXPECT_EQ(ExpectedPcm(input), DecodeThrough(pFilter.Get(), input, c.cbSample));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RegisteredFilterTest,
                         ::testing::Values(SizeCase{"Samples640", 640, 64000},
                                           SizeCase{"Samples4K", 4096, 128000},
                                           SizeCase{"Samples32K", 32768, 262144},
                                           SizeCase{"SamplesOdd1001", 1001, 50050}),
                         [](const ::testing::TestParamInfo<SizeCase> &info) {
                           return info.param.name;
                         });

TEST_F(BridgeGraphTest, IntelligentConnectInsertsTheRegisteredFilter) {
  const Bytes input = MuLawBytes(32000, 7);
  CDecodeGraph graph(nullptr);
  CMediaType mtPcm(&MEDIATYPE_Audio);
  mtPcm.SetSubtype(&MEDIASUBTYPE_PCM);
  graph.Sink()->AddAcceptedType(mtPcm);
  const CMediaType mtVendor = VendorType(VendorFormat());
  graph.Source()->SetMediaType(mtVendor);
  graph.Source()->SetSamples(Samples(input, 640));
  IGraphBuilder *pGraph = graph.Graph();
  ASSERT_EQ(S_OK, RemoveGraphClock(pGraph));
  ASSERT_EQ(S_OK, pGraph->AddFilter(graph.Source(), L"Source"));
  ASSERT_EQ(S_OK, pGraph->AddFilter(graph.Sink(), L"Sink"));
  ASSERT_EQ(S_OK, pGraph->Connect(graph.Source()->OutputPin(), graph.Sink()->InputPin()));
  ComPtr<IBaseFilter> pFound;
  ASSERT_EQ(S_OK, pGraph->FindFilterByName(L"ZeltAudioDecoder", pFound.GetAddressOf()));
  CLSID clsid = CLSID_NULL;
  pFound->GetClassID(&clsid);
  EXPECT_TRUE(IsEqualCLSID(CLSID_ZeltAudioDecoder, clsid));
  ASSERT_EQ(S_OK, graph.RunToCompletion(kGraphTimeoutMs));
  EXPECT_EQ(ExpectedPcm(input), Concatenated(graph.Sink()->Samples()));
}

// Every graph's filter has a port of its own on the one host.
TEST_F(BridgeGraphTest, SixteenGraphsAtOnceEachGetTheirOwnStream) {
  const int kcGraphs = 16;
  std::vector<Bytes> inputs, outputs(kcGraphs);
  for (int i = 0; i < kcGraphs; ++i) inputs.push_back(MuLawBytes(48000, 100 + i));
  std::vector<std::thread> threads;
  for (int i = 0; i < kcGraphs; ++i) {
    threads.emplace_back([&, i] {
      CComScope com(COINIT_MULTITHREADED);
      ComPtr<IBaseFilter> pFilter = RegisteredFilter();
      if (pFilter) outputs[i] = DecodeThrough(pFilter.Get(), inputs[i], 640);
    });
  }
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kcGraphs; ++i) {
    EXPECT_EQ(ExpectedPcm(inputs[i]), outputs[i]) << "graph " << i;
  }
}

// The test kills the host while the graph streams: the filter then meets a
// library that has gone, tells the graph so (EC_ERRORABORT with the reason)
// and goes on in silence, stops within a second, and the next graph decodes
// with a host of its own.
TEST_F(BridgeGraphTest, HostKilledMidStreamStopsWithinASecondAndTheNextGraphDecodes) {
  const Bytes input = MuLawBytes(640 * 400, 11);
  ComPtr<IBaseFilter> pFilter = RegisteredFilter();
  ASSERT_TRUE(pFilter);
  CDecodeGraph graph(pFilter.Get());
  ASSERT_EQ(S_OK, graph.Build(VendorType(VendorFormat()), Samples(input, 640)));
  graph.Sink()->SetHoldAfter(10);
  ASSERT_EQ(S_OK, graph.Run());
  ASSERT_TRUE(graph.Sink()->WaitForSamples(10, kGraphTimeoutMs));
  const DWORD dwHost = FindHostOf(GetCurrentProcessId(), 1000);
  ASSERT_NE(0u, dwHost);
  HANDLE hHost = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dwHost);
  ASSERT_NE(nullptr, hHost);
  TerminateProcess(hHost, 9);
  WaitForSingleObject(hHost, 5000);
  CloseHandle(hHost);
  ComPtr<IMediaEvent> pEvent;
  ASSERT_EQ(S_OK, graph.Graph()->QueryInterface(IID_IMediaEvent,
                                                reinterpret_cast<void **>(pEvent.GetAddressOf())));
  graph.Sink()->ReleaseHold();
  CGraphEvent abort;
  ASSERT_EQ(S_OK, WaitForEvent(pEvent.Get(), EC_ERRORABORT, kGraphTimeoutMs, &abort));
  EXPECT_EQ(ZELT_E_HOST_GONE, abort.m_lParam1);

  ComPtr<IMediaControl> pControl;
  ASSERT_EQ(S_OK, graph.Graph()->QueryInterface(
                      IID_IMediaControl, reinterpret_cast<void **>(pControl.GetAddressOf())));
  const DWORD dwStart = GetTickCount();
  EXPECT_TRUE(SUCCEEDED(pControl->Stop()));
  EXPECT_LT(GetTickCount() - dwStart, 1000u);
  // What came out is true PCM of the input, then silence: never anything else.
  const Bytes out = Concatenated(graph.Sink()->Samples());
  const Bytes expected = ExpectedPcm(input);
  ASSERT_LE(out.size(), expected.size());
  const size_t cbPcm = static_cast<size_t>(
      std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin());
  EXPECT_GE(cbPcm, 10u * 1280u);
  EXPECT_TRUE(AllZero(Bytes(out.begin() + static_cast<std::ptrdiff_t>(cbPcm), out.end())));
  pControl.Reset();
  graph.Release();
  pFilter.Reset();

  const Bytes again = MuLawBytes(64000, 12);
  ComPtr<IBaseFilter> pNext = RegisteredFilter();
  ASSERT_TRUE(pNext);
  EXPECT_EQ(ExpectedPcm(again), DecodeThrough(pNext.Get(), again, 640));
}

// --- the 32-bit pieces missing ------------------------------------------------

std::wstring BinDirectory() {
  wchar_t szPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
  std::wstring path(szPath, cch);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// A folder holding copies of some of bin/'s files (by their names), the
// filter DLL among them, loaded from there.
class CPartialInstall {
public:
  explicit CPartialInstall(const std::vector<std::wstring> &files) {
    wchar_t szTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    m_dir = std::wstring(szTemp) + L"zelt_bridge_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(m_dir.c_str(), nullptr);
    for (const std::wstring &file : files) {
      const std::wstring copy = m_dir + file.substr(file.find_last_of(L'\\') + 1);
      CopyFileW((BinDirectory() + file).c_str(), copy.c_str(), FALSE);
      m_files.push_back(copy);
    }
    m_hModule = LoadLibraryW((m_dir + L"ZeltAudioDecodeFilter.dll").c_str());
  }
  ~CPartialInstall() {
    if (m_hModule) FreeLibrary(m_hModule);
    for (const std::wstring &file : m_files) DeleteFileW(file.c_str());
    RemoveDirectoryW(m_dir.c_str());
  }
  CPartialInstall(const CPartialInstall &) = delete;
  CPartialInstall &operator=(const CPartialInstall &) = delete;

  // A filter from the copy's class factory, or null with *phr saying why.
  ComPtr<IBaseFilter> Filter(HRESULT *phr = nullptr) const {
    typedef HRESULT(STDAPICALLTYPE * PFNGETCLASSOBJECT)(REFCLSID, REFIID, void **);
    ComPtr<IBaseFilter> pFilter;
    const PFNGETCLASSOBJECT pfn =
        m_hModule ? reinterpret_cast<PFNGETCLASSOBJECT>(
                        reinterpret_cast<void *>(GetProcAddress(m_hModule, "DllGetClassObject")))
                  : nullptr;
    ComPtr<IClassFactory> pFactory;
    HRESULT hr = pfn ? pfn(CLSID_ZeltAudioDecoder, IID_IClassFactory,
                           reinterpret_cast<void **>(pFactory.GetAddressOf()))
                     : E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
      hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter,
                                    reinterpret_cast<void **>(pFilter.GetAddressOf()));
    }
    if (phr) *phr = hr;
    return pFilter;
  }

private:
  std::wstring m_dir;
  std::vector<std::wstring> m_files;
  HMODULE m_hModule = nullptr;
};

struct MissingCase {
  const char *name;
  std::vector<std::wstring> files;  // from bin\, each put in the folder by its name
  HRESULT hrCreate;
  HRESULT hrConnect;  // when a filter was made
};

class MissingPieceTest : public BridgeGraphTest,
                         public ::testing::WithParamInterface<MissingCase> {};

// Without a host or a library beside it no filter is made; a library that
// refuses to load in the host makes its vendor type refused at once. The
// graph is not built either way, so no compressed byte goes out as PCM.
TEST_P(MissingPieceTest, NoFilterOrTheTypeRefusedAtOnce) {
  const MissingCase &c = GetParam();
  CPartialInstall install(c.files);
  HRESULT hrCreate = E_PENDING;
  ComPtr<IBaseFilter> pFilter = install.Filter(&hrCreate);
  EXPECT_EQ(c.hrCreate, hrCreate);
  if (!pFilter) return;
  CDecodeGraph graph(pFilter.Get());
  const DWORD dwStart = GetTickCount();
  EXPECT_EQ(c.hrConnect,
            graph.Build(VendorType(VendorFormat()), Samples(MuLawBytes(640, 21), 640)));
  EXPECT_LT(GetTickCount() - dwStart, 1500u);
  EXPECT_EQ(0, graph.Sink()->SampleCount());
  graph.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, MissingPieceTest,
    ::testing::Values(MissingCase{"NoHost",
                                  {L"ZeltAudioDecodeFilter.dll", L"VendorDecoder.dll"},
                                  ZELT_E_NO_HOST,
                                  S_OK},
                      MissingCase{"NoLibraryBesideTheHost",
                                  {L"ZeltAudioDecodeFilter.dll", L"ZeltVendorHost.exe"},
                                  HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
                                  S_OK},
                      MissingCase{"LibraryRefusesToLoad",
                                  {L"ZeltAudioDecodeFilter.dll", L"ZeltVendorHost.exe",
                                   L"fixtures\\refusing\\VendorDecoder.dll"},
                                  S_OK,
                                  HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED)}),
    [](const ::testing::TestParamInfo<MissingCase> &info) { return info.param.name; });

}  // namespace
