/*
 * Builds the PCM types, sample data and filter graph that the graph tests share. SetUp puts a
 * source loaded with 20 samples and the inverting transform into a graph without a clock, but
 * leaves the pins unconnected. BuildWithSink connects the source itself, so a test uses either it
 * or ConnectSource before RunToCompletion, not both. Events drained before a run and those met
 * during it are gathered in m_events, which CountEvents can then search.
 */
#include "graph_Support.h"

#include <uuids.h>

WAVEFORMATEX PcmFormat(DWORD nSamplesPerSec) {
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 1;
  wfx.nSamplesPerSec = nSamplesPerSec;
  // One channel of 8 bits makes a block of one byte, so the byte rate equals the sample rate: 8000
  // for kRate. More channels or bits would change this field and nBlockAlign together.
  wfx.nAvgBytesPerSec = nSamplesPerSec;
  wfx.nBlockAlign = 1;
  wfx.wBitsPerSample = 8;
  return wfx;
}

CMediaType PcmType(DWORD nSamplesPerSec) {
  const WAVEFORMATEX wfx = PcmFormat(nSamplesPerSec);
  CMediaType mt;
  EXPECT_EQ(S_OK, MakeWaveType(&wfx, MEDIASUBTYPE_PCM, &mt));
  return mt;
}

std::vector<CMemorySample> MakeSamples(int n, int cb) {
  std::vector<CMemorySample> samples(n);
  for (int i = 0; i < n; i++) {
    CMemorySample &sample = samples[i];
    // The cast keeps the low byte: byte 1 of sample 8 is 248 + 7 + 1 = 256, stored as 0. First
    // bytes of neighbouring samples lie 31 apart, so a swapped or repeated sample shows.
    for (int k = 0; k < cb; k++) sample.m_data.push_back(static_cast<BYTE>(i * 31 + k * 7 + 1));
    sample.m_bTimeValid = TRUE;
    sample.m_tStart = i * kSampleTime;
    sample.m_tStop = (i + 1) * kSampleTime;
    sample.m_bDiscontinuity = i == 0;
  }
  return samples;
}

std::vector<BYTE> Inverted(const std::vector<BYTE> &data) {
  std::vector<BYTE> out;
  // ~ works on the promoted int, so the cast drops the upper bits: 0x01 becomes 0xFE.
  for (BYTE b : data) out.push_back(static_cast<BYTE>(~b));
  return out;
}

void GraphTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&m_pGraph)));
  ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl, &m_pControl));
  ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEvent, &m_pEvent));
  ASSERT_EQ(S_OK, RemoveGraphClock(m_pGraph.Get()));
  HRESULT hr = S_OK;
  m_pSource = Adopt(CMemorySource::Create(&hr));
  m_pTransform = Adopt(CInvertTransform::Create());
  ASSERT_TRUE(m_pSource && m_pTransform);
  ASSERT_EQ(S_OK, m_pSource->SetMediaType(PcmType(kRate)));
  m_pSource->SetSamples(MakeSamples(20));
  ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pSource.Get(), L"Source"));
  ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pTransform.Get(), L"Invert"));
}

void GraphTest::TearDown() {
  // gtest calls TearDown even when SetUp failed half-way, so the control may be null. The graph
  // stops before its filters are released, and all interfaces go before CoUninitialize.
  if (m_pControl) m_pControl->Stop();
  m_pEvent.Reset();
  m_pControl.Reset();
  m_pGraph.Reset();
  m_pSink.Reset();
  m_pTransform.Reset();
  m_pSource.Reset();
  CoUninitialize();
}

void GraphTest::ConnectSource() {
  ASSERT_EQ(S_OK, ConnectFilters(m_pGraph.Get(), m_pSource.Get(), m_pTransform.Get()));
}

void GraphTest::BuildWithSink() {
  HRESULT hr = S_OK;
  // A sink the test has already set is kept.
  if (!m_pSink) m_pSink = Adopt(CCollectSink::Create(&hr));
  ASSERT_TRUE(m_pSink);
  ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pSink.Get(), L"Sink"));
  ConnectSource();
  ASSERT_EQ(S_OK, ConnectFilters(m_pGraph.Get(), m_pTransform.Get(), m_pSink.Get()));
}

// Completion is taken from the event queue, emptied before the run: the
// runtime's WaitForCompletion returns at once in a second run.
long GraphTest::RunToCompletion() {
  m_events = Events();
  EXPECT_TRUE(SUCCEEDED(m_pControl->Run()));
  CGraphEvent found = {};
  EXPECT_EQ(S_OK, WaitForEvent(m_pEvent.Get(), EC_COMPLETE, kWaitMs, &found, &m_events));
  return found.m_lCode;
}

int GraphTest::CountEvents(const std::vector<CGraphEvent> &events, long lCode) {
  int n = 0;
  for (const CGraphEvent &event : events) n += event.m_lCode == lCode;
  return n;
}
