// Nothing outlives a graph: framework objects, COM references, handles.
#include "graph_Support.h"

#include <evcode.h>

namespace {

// GetProcessHandleCount reports 0 under Wine, so the handle table is
// probed: every value that names an open handle counts.
int CountOpenHandles() {
  int cOpen = 0;
  for (ULONG_PTR h = 4; h < 0x10000; h += 4) {
    DWORD dwFlags = 0;
    cOpen += GetHandleInformation(reinterpret_cast<HANDLE>(h), &dwFlags) ? 1 : 0;
  }
  return cOpen;
}

// One whole graph life: build, run twice with a seek, tear down.
void RunOneGraph() {
  ComPtr<IGraphBuilder> pGraph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, &pGraph));
  ComPtr<IMediaControl> pControl;
  ComPtr<IMediaEvent> pEvent;
  ASSERT_EQ(S_OK, pGraph->QueryInterface(IID_IMediaControl, &pControl));
  ASSERT_EQ(S_OK, pGraph->QueryInterface(IID_IMediaEvent, &pEvent));
  ASSERT_EQ(S_OK, RemoveGraphClock(pGraph.Get()));
  HRESULT hr = S_OK;
  ComPtr<CMemorySource> pSource;
  ComPtr<CInvertTransform> pTransform;
  ComPtr<CCollectSink> pSink;
  pSource = Adopt(CMemorySource::Create(&hr));
  pTransform = Adopt(CInvertTransform::Create());
  pSink = Adopt(CCollectSink::Create(&hr));
  ASSERT_EQ(S_OK, pSource->SetMediaType(PcmType(kRate)));
  std::vector<CMemorySample> samples = MakeSamples(10);
  samples[4].m_mtChanged = PcmType(kRate);
  pSource->SetSamples(samples);
  ASSERT_EQ(S_OK, pGraph->AddFilter(pSource.Get(), L"Source"));
  ASSERT_EQ(S_OK, pGraph->AddFilter(pTransform.Get(), L"Invert"));
  ASSERT_EQ(S_OK, pGraph->AddFilter(pSink.Get(), L"Sink"));
  ASSERT_EQ(S_OK, ConnectFilters(pGraph.Get(), pSource.Get(), pTransform.Get()));
  ASSERT_EQ(S_OK, ConnectFilters(pGraph.Get(), pTransform.Get(), pSink.Get()));
  ComPtr<IMediaSeeking> pSeeking;
  ASSERT_EQ(S_OK, pTransform->OutputPin()->QueryInterface(IID_IMediaSeeking, &pSeeking));
  for (int run = 0; run < 2; run++) {
    ASSERT_TRUE(SUCCEEDED(pControl->Run()));
    ASSERT_EQ(S_OK, WaitForEvent(pEvent.Get(), EC_COMPLETE, kWaitMs));
    LONGLONG tStart = 2 * kSampleTime;
    ASSERT_EQ(S_OK, pSeeking->SetPositions(&tStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                           AM_SEEKING_NoPositioning));
    // The graph reports completion once per run, so the source tells.
    ASSERT_TRUE(pSource->WaitForDone(kWaitMs));
    ASSERT_EQ(S_OK, pSource->EndOfStreamResult());
    ASSERT_EQ(S_OK, pControl->Stop());
  }
  DrainEvents(pEvent.Get());
}

void RunOneEmptyGraph() {
  ComPtr<IGraphBuilder> pGraph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, &pGraph));
}

}  // namespace

TEST(GraphLifetimeTest, NoObjectReferenceOrHandleOutlivesTheGraph) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // A first life loads what the runtime keeps for the process.
  RunOneGraph();
  const LONG cObjects = CBaseObject::ObjectsActive();
  // The runtime's graph itself keeps a handle per life here, so what our
  // filters add is measured against lives of empty graphs.
  const int cStart = CountOpenHandles();
  ASSERT_GT(cStart, 0);
  for (int i = 0; i < 3; i++) RunOneEmptyGraph();
  const int cEmptyGraphs = CountOpenHandles() - cStart;
  for (int i = 0; i < 3; i++) RunOneGraph();
  EXPECT_EQ(cObjects, CBaseObject::ObjectsActive());
  EXPECT_EQ(cEmptyGraphs, CountOpenHandles() - cStart - cEmptyGraphs);
  CoUninitialize();
}

// The filters' own counts: every framework object goes with its filter,
// and the filter goes with the graph's last reference.
TEST(GraphLifetimeTest, FiltersDieWithTheirLastReference) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  const LONG cObjects = CBaseObject::ObjectsActive();
  RunOneGraph();
  EXPECT_EQ(cObjects, CBaseObject::ObjectsActive());
  CoUninitialize();
}
