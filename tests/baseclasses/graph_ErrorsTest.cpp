// Samples the transform refuses: a changed media type, the streaming-state
// refusals, and samples that Transform drops.
#include "graph_Support.h"

#include <evcode.h>

struct TypeChangeCase {
  const char *m_pName;
  DWORD m_nRate;         // of the type the fifth sample carries
  HRESULT m_hrExpected;  // of that sample's delivery
};

class TypeChangeTest : public GraphTest, public ::testing::WithParamInterface<TypeChangeCase> {};

// 22050 Hz fails CheckInputType, 11025 Hz passes it but fails
// CheckTransform against the output's 8000 Hz, 8000 Hz passes both.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeChangeTest,
    ::testing::Values(TypeChangeCase{"InputRefused", 22050, VFW_E_INVALIDMEDIATYPE},
                      TypeChangeCase{"TransformRefused", 11025, VFW_E_INVALIDMEDIATYPE},
                      TypeChangeCase{"Accepted", kRate, S_OK}),
    [](const auto &info) { return std::string(info.param.m_pName); });

TEST_P(TypeChangeTest, ChangedTypeIsCheckedOnTheStreamingThread) {
  m_pTransform->m_nRefusedRate = 22050;
  std::vector<CMemorySample> sent = MakeSamples(8);
  sent[4].m_mtChanged = PcmType(GetParam().m_nRate);
  m_pSource->SetSamples(sent);
  m_pSource->SetContinueAfterFailure(TRUE);
  BuildWithSink();
  ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
  ASSERT_TRUE(m_pSource->WaitForDone(kWaitMs));
  const std::vector<HRESULT> results = m_pSource->DeliverResults();
  const bool bRefused = FAILED(GetParam().m_hrExpected);
  // A refusal is a run-time error: everything after it is refused too,
  // the end of stream included, so the graph does not complete.
  const std::vector<HRESULT> expected = {S_OK,
                                         S_OK,
                                         S_OK,
                                         S_OK,
                                         GetParam().m_hrExpected,
                                         bRefused ? VFW_E_RUNTIME_ERROR : S_OK,
                                         bRefused ? VFW_E_RUNTIME_ERROR : S_OK,
                                         bRefused ? VFW_E_RUNTIME_ERROR : S_OK};
  EXPECT_EQ(expected, results);
  EXPECT_EQ(bRefused ? VFW_E_RUNTIME_ERROR : S_OK, m_pSource->EndOfStreamResult());
  CGraphEvent found = {};
  std::vector<CGraphEvent> others;
  const HRESULT hrEvent =
      WaitForEvent(m_pEvent.Get(), EC_ERRORABORT, bRefused ? kWaitMs : 200, &found, &others);
  EXPECT_EQ(bRefused ? S_OK : E_ABORT, hrEvent);
  if (bRefused) {
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(found.m_lParam1));
  }
  const std::vector<CCollectedItem> got = m_pSink->Samples();
  ASSERT_EQ(bRefused ? 4u : 8u, got.size());
  // The output sample keeps its own type-changed flag: no type downstream.
  for (const CCollectedItem &item : got) EXPECT_FALSE(item.m_bTypeChanged);
}

TEST_F(GraphTest, RunTimeErrorLastsUntilStopOrFlush) {
  m_pTransform->m_nRefusedRate = 22050;
  std::vector<CMemorySample> sent = MakeSamples(8);
  sent[2].m_mtChanged = PcmType(22050);
  m_pSource->SetSamples(sent);
  BuildWithSink();
  ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
  ASSERT_TRUE(m_pSource->WaitForDone(kWaitMs));
  EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, m_pSource->DeliverResults()[2]);

  // A flush ends the error: the seek past the bad sample streams on.
  ComPtr<IMediaSeeking> pSeeking;
  ASSERT_EQ(S_OK, m_pTransform->OutputPin()->QueryInterface(IID_IMediaSeeking, &pSeeking));
  LONGLONG tStart = 3 * kSampleTime;
  ASSERT_EQ(S_OK, pSeeking->SetPositions(&tStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning));
  ASSERT_TRUE(m_pSource->WaitForDone(kWaitMs));
  EXPECT_EQ(S_OK, m_pSource->DeliverResults()[3]);
  EXPECT_EQ(S_OK, m_pSource->EndOfStreamResult());

  // So does a stop: the whole list goes through but for the bad sample.
  ASSERT_EQ(S_OK, m_pControl->Stop());
  m_pSource->SetSamples(MakeSamples(8));
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
}

// Calls straight on the input pin, outside any run.
TEST_F(GraphTest, ReceiveRefusesWhileNotStreaming) {
  ConnectSource();
  ComPtr<IMemInputPin> pMemInput;
  ASSERT_EQ(S_OK, m_pTransform->InputPin()->QueryInterface(IID_IMemInputPin, &pMemInput));
  ComPtr<IMemAllocator> pAlloc;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IMemAllocator, &pAlloc));
  ALLOCATOR_PROPERTIES props = {1, 64, 1, 0}, actual = {};
  ASSERT_EQ(S_OK, pAlloc->SetProperties(&props, &actual));
  ASSERT_EQ(S_OK, pAlloc->Commit());
  ComPtr<IMediaSample> pSample;
  ASSERT_EQ(S_OK, pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, pMemInput->Receive(pSample.Get()));  // output unconnected

  HRESULT hr = S_OK;
  m_pSink = Adopt(CCollectSink::Create(&hr));
  ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pSink.Get(), L"Sink"));
  ASSERT_EQ(S_OK, ConnectFilters(m_pGraph.Get(), m_pTransform.Get(), m_pSink.Get()));
  EXPECT_EQ(VFW_E_WRONG_STATE, pMemInput->Receive(pSample.Get()));  // stopped
  m_pSource->SetSamples({});
  m_pSource->SetEndOfStream(FALSE);
  ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
  ASSERT_EQ(S_OK, m_pTransform->InputPin()->BeginFlush());
  EXPECT_EQ(S_FALSE, pMemInput->Receive(pSample.Get()));  // flushing
  ASSERT_EQ(S_OK, m_pTransform->InputPin()->EndFlush());
  pSample->SetActualDataLength(0);
  EXPECT_EQ(S_OK, pMemInput->Receive(pSample.Get()));
  ASSERT_EQ(S_OK, m_pControl->Stop());
  pSample.Reset();
  pAlloc->Decommit();
}

// Samples 3 and 6 are dropped by Transform (S_FALSE): the source sees S_OK,
// the graph one EC_QUALITY_CHANGE per run from a pause.
TEST_F(GraphTest, DroppedSamplesSignalQualityChangeOncePerPause) {
  m_pTransform->m_bDropMarker = 0xEE;
  std::vector<CMemorySample> sent = MakeSamples(10);
  sent[3].m_data[0] = 0xEE;
  sent[6].m_data[0] = 0xEE;
  m_pSource->SetSamples(sent);
  BuildWithSink();
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    m_pSink->Reset();
    EXPECT_EQ(EC_COMPLETE, RunToCompletion());
    std::vector<CGraphEvent> events = m_events;
    const std::vector<CGraphEvent> after = Events();
    events.insert(events.end(), after.begin(), after.end());
    EXPECT_EQ(1, CountEvents(events, EC_QUALITY_CHANGE));
    EXPECT_EQ(std::vector<HRESULT>(10, S_OK), m_pSource->DeliverResults());
    const std::vector<CCollectedItem> got = m_pSink->Samples();
    ASSERT_EQ(8u, got.size());
    EXPECT_EQ(4 * kSampleTime, got[3].m_tStart);
    ASSERT_EQ(S_OK, m_pControl->Stop());
  }
}
