// Intelligent connect: once the module is registered, the graph builder puts
// ZeltAudioDecoder between a vendor source and a PCM sink by itself, and the
// graph streams. Runs in a Wine prefix of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>

#include "CollectSink.h"
#include "GraphUtil.h"
#include "MemorySource.h"
#include "ModuleTestSupport.h"

namespace {

// Each test builds a fresh graph of a memory source and a collecting sink, then asks the graph
// builder to join their pins. Whether that succeeds depends on the registry state the test has set
// up through the loaded module. When the pins join, the source's prepared samples run through
// whatever filters were inserted, and the sink's counts show what arrived. Registration has to
// come before Connect, and IsReady has to be checked before the graph is used.
const LONG kSamples = 8;
const LONG kcbSample = 640;  // 40 ms of 16 kHz mono, one byte per sample
// In 100 ns units: 400000 is 40 ms, the time that 640 bytes last at 16000 bytes per second.
const REFERENCE_TIME kSampleDuration = 400000;

// One byte per sample and one channel give a block of 1 byte, hence 16000 * 1 = 16000 bytes per
// second.
WAVEFORMATEX VendorFormat() {
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = 0x6B68;
  wfx.nChannels = 1;
  wfx.nSamplesPerSec = 16000;
  wfx.nAvgBytesPerSec = 16000;
  wfx.nBlockAlign = 1;
  wfx.wBitsPerSample = 8;
  return wfx;
}

// The samples follow one another without a gap, starting one duration late: sample 0 covers 40 to
// 80 ms, sample 7 covers 320 to 360 ms. Each is filled with its own byte, 0x10 to 0x17.
std::vector<CMemorySample> VendorSamples() {
  std::vector<CMemorySample> samples(kSamples);
  for (LONG i = 0; i < kSamples; i++) {
    samples[i].m_data.assign(kcbSample, static_cast<BYTE>(0x10 + i));
    samples[i].m_bTimeValid = TRUE;
    samples[i].m_tStart = (i + 1) * kSampleDuration;
    samples[i].m_tStop = (i + 2) * kSampleDuration;
  }
  return samples;
}

// A graph with a vendor source and a sink that takes only PCM, not yet
// connected.
class CVendorToPcmGraph {
public:
  // A constructor cannot return an HRESULT, so a failure leaves m_bReady false. m_pGraph,
  // m_pSource or m_pSink may then be null, and Connect and the other methods must not be called.
  CVendorToPcmGraph() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void **>(&m_pGraph));
    if (FAILED(hr)) {
      return;
    }
    m_pSource = CMemorySource::Create(&hr);
    m_pSink = CCollectSink::Create(&hr);
    if (!m_pSource || !m_pSink) {
      return;
    }
    const WAVEFORMATEX wfx = VendorFormat();
    CMediaType mtVendor;
    CMediaType mtPcm(&MEDIATYPE_Audio);
    mtPcm.SetSubtype(&MEDIASUBTYPE_PCM);
    m_pSink->AddAcceptedType(mtPcm);
    // The && chain stops at the first failing step, so m_bReady is true only when the whole setup
    // has succeeded.
    m_bReady = SUCCEEDED(MakeWaveType(&wfx, kSubtypeVendorAudio, &mtVendor)) &&
               SUCCEEDED(m_pSource->SetMediaType(mtVendor)) &&
               SUCCEEDED(m_pGraph->AddFilter(m_pSource, L"Vendor source")) &&
               SUCCEEDED(m_pGraph->AddFilter(m_pSink, L"PCM sink")) &&
               SUCCEEDED(RemoveGraphClock(m_pGraph));
    m_pSource->SetSamples(VendorSamples());
  }
  // Stops the graph while the source and sink still exist, then drops this object's own
  // references. The null checks cover a constructor that returned early.
  ~CVendorToPcmGraph() {
    if (m_pGraph) {
      StopGraph();
      m_pGraph->Release();
    }
    if (m_pSource) {
      m_pSource->Release();
    }
    if (m_pSink) {
      m_pSink->Release();
    }
  }
  // The raw pointers are owned references; a copy would release them a second time.
  CVendorToPcmGraph(const CVendorToPcmGraph &) = delete;
  CVendorToPcmGraph &operator=(const CVendorToPcmGraph &) = delete;

  bool IsReady() const { return m_bReady; }
  HRESULT Connect() { return m_pGraph->Connect(m_pSource->OutputPin(), m_pSink->InputPin()); }

  // The class id of every filter in the graph.
  std::vector<std::wstring> FilterClasses() const {
    std::vector<std::wstring> classes;
    IEnumFilters *pEnum = nullptr;
    if (FAILED(m_pGraph->EnumFilters(&pEnum))) {
      return classes;
    }
    IBaseFilter *pFilter = nullptr;
    while (pEnum->Next(1, &pFilter, nullptr) == S_OK) {
      // Reset for each filter, so that a failing GetClassID adds a null GUID instead of repeating
      // the previous filter's id.
      CLSID clsid = CLSID_NULL;
      pFilter->GetClassID(&clsid);
      classes.push_back(GuidString(clsid));
      pFilter->Release();
    }
    pEnum->Release();
    return classes;
  }

  // Runs the graph and waits (bounded) for it to complete; *plCode gets the
  // event that ended the wait.
  HRESULT RunToCompletion(long *plCode) {
    IMediaControl *pControl = nullptr;
    IMediaEvent *pEvent = nullptr;
    HRESULT hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl));
    if (SUCCEEDED(hr)) {
      hr = m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&pEvent));
    }
    if (SUCCEEDED(hr)) {
      hr = pControl->Run();
    }
    if (SUCCEEDED(hr)) {
      // Waits at most 20 s. *plCode is written only if this call is reached, and the graph is not
      // stopped here but in the destructor.
      hr = pEvent->WaitForCompletion(20000, plCode);
    }
    if (pEvent) {
      pEvent->Release();
    }
    if (pControl) {
      pControl->Release();
    }
    return hr;
  }

  CCollectSink *Sink() const { return m_pSink; }

private:
  void StopGraph() {
    IMediaControl *pControl = nullptr;
    if (SUCCEEDED(
            m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)))) {
      pControl->Stop();
      pControl->Release();
    }
  }

  IGraphBuilder *m_pGraph = nullptr;
  CMemorySource *m_pSource = nullptr;
  CCollectSink *m_pSink = nullptr;
  bool m_bReady = false;
};

int CountOf(const std::vector<std::wstring> &classes, const std::wstring &clsid) {
  int n = 0;
  for (const std::wstring &s : classes) {
    // The comparison yields 0 or 1, so adding it counts the matches. Letter case in the GUID text
    // does not matter.
    n += lstrcmpiW(s.c_str(), clsid.c_str()) == 0;
  }
  return n;
}

class CIntelligentConnectTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(m_com.Result()));
    ASSERT_TRUE(m_module.IsLoaded());
  }
  // Declared before m_module, so it is constructed first and destroyed last.
  CComScope m_com{COINIT_APARTMENTTHREADED};
  CLoadedModule m_module;
};

// Without the module's entries no filter bridges the two: the registration
// is what makes the connection.
TEST_F(CIntelligentConnectTest, NoBridgeWhileUnregistered) {
  CVendorToPcmGraph graph;
  ASSERT_TRUE(graph.IsReady());
  EXPECT_TRUE(FAILED(graph.Connect()));
}

TEST_F(CIntelligentConnectTest, InsertsTheDecoderAndStreams) {
  ASSERT_EQ(S_OK, m_module.RegisterServer());
  CVendorToPcmGraph graph;
  ASSERT_TRUE(graph.IsReady());
  ASSERT_EQ(S_OK, graph.Connect());
  EXPECT_EQ(1, CountOf(graph.FilterClasses(), GuidString(kClsidZeltAudioDecoder)));
  AM_MEDIA_TYPE mt = {};
  ASSERT_EQ(S_OK, graph.Sink()->InputPin()->ConnectionMediaType(&mt));
  EXPECT_EQ(GuidString(MEDIASUBTYPE_PCM), GuidString(mt.subtype));
  // ConnectionMediaType hands the caller a copy whose format block must be freed.
  FreeMediaType(mt);

  long lCode = 0;
  ASSERT_EQ(S_OK, graph.RunToCompletion(&lCode));
  EXPECT_EQ(EC_COMPLETE, lCode);
  // One delivered sample is expected for each of the 8 sent; the size of the output is only
  // required to be above zero.
  EXPECT_EQ(kSamples, graph.Sink()->SampleCount());
  EXPECT_GT(graph.Sink()->ByteCount(), 0);
}

TEST_F(CIntelligentConnectTest, NoBridgeAfterUnregistration) {
  // Registering first makes the later failure to connect a result of the removal, not of entries
  // that were never written.
  ASSERT_EQ(S_OK, m_module.RegisterServer());
  ASSERT_EQ(S_OK, m_module.UnregisterServer());
  CVendorToPcmGraph graph;
  ASSERT_TRUE(graph.IsReady());
  EXPECT_TRUE(FAILED(graph.Connect()));
}

}  // namespace
