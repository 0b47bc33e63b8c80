// Fixture for the graph tests: a real filter graph from the runtime with
// our memory source and the invert transform in it, clock off.
#ifndef ZELT_TESTS_GRAPH_SUPPORT_H
#define ZELT_TESTS_GRAPH_SUPPORT_H

#include <BaseClasses.h>
#include <CollectSink.h>
#include <GraphUtil.h>
#include <MemorySource.h>
#include <gtest/gtest.h>
#include <vector>
#include "ComSupport.h"
#include "graph_InvertTransform.h"

// Every wait in these tests is bounded by this.
constexpr DWORD kWaitMs = 5000;
// Each sample spans 10 ms.
constexpr REFERENCE_TIME kSampleTime = 100000;
constexpr DWORD kRate = 8000;

WAVEFORMATEX PcmFormat(DWORD nSamplesPerSec);
CMediaType PcmType(DWORD nSamplesPerSec);
// n timed samples of cb bytes; sample i holds bytes (i * 31 + k * 7 + 1)
// and spans [i, i + 1) * kSampleTime; the first is a discontinuity.
std::vector<CMemorySample> MakeSamples(int n, int cb = 64);
std::vector<BYTE> Inverted(const std::vector<BYTE> &data);

class GraphTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Adds a collecting sink and connects source -> transform -> sink.
  void BuildWithSink();
  // Connects source -> transform only.
  void ConnectSource();
  // Runs and waits for EC_COMPLETE; the event code (or 0). The other
  // events, those queued before the run included, are left in m_events.
  long RunToCompletion();
  std::vector<CGraphEvent> Events() { return DrainEvents(m_pEvent.Get()); }
  static int CountEvents(const std::vector<CGraphEvent> &events, long lCode);

  ComPtr<IGraphBuilder> m_pGraph;
  ComPtr<IMediaControl> m_pControl;
  ComPtr<IMediaEvent> m_pEvent;
  ComPtr<CMemorySource> m_pSource;
  ComPtr<CInvertTransform> m_pTransform;
  ComPtr<CCollectSink> m_pSink;
  std::vector<CGraphEvent> m_events;
};

#endif
