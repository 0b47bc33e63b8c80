// Streaming through the runtime's filter graph: data, times and flags,
// state changes, completion, flushing.
#include "graph_Support.h"

#include <evcode.h>

// The sink saw exactly the inverted source samples [first, last), in order,
// with their times and flags.
static void ExpectSamples(const std::vector<CCollectedItem> &got,
                          const std::vector<CMemorySample> &sent, size_t first, size_t last) {
  // A wrong count leaves the helper at once, which keeps the indexing below in range.
  ASSERT_EQ(last - first, got.size());
  for (size_t i = first; i < last; i++) {
    // The received list starts at 0 while the sent list starts at first: with the range 12 to 20,
    // got[0] is compared with sent[12].
    const CCollectedItem &item = got[i - first];
    SCOPED_TRACE(i);
    EXPECT_EQ(Inverted(sent[i].m_data), item.m_data);
    EXPECT_EQ(S_OK, item.m_hrTime);
    EXPECT_EQ(sent[i].m_tStart, item.m_tStart);
    EXPECT_EQ(sent[i].m_tStop, item.m_tStop);
    EXPECT_EQ(sent[i].m_bSyncPoint, item.m_bSyncPoint);
    EXPECT_EQ(sent[i].m_bDiscontinuity, item.m_bDiscontinuity);
    EXPECT_EQ(sent[i].m_bPreroll, item.m_bPreroll);
  }
}

TEST_F(GraphTest, DataTimesAndFlagsArriveIntactAndInOrder) {
  std::vector<CMemorySample> sent = MakeSamples(12);
  // Each flag is changed on a different sample, so a flag that is lost, swapped or carried over to
  // a neighbour shows up at a definite index.
  sent[2].m_bSyncPoint = FALSE;
  sent[5].m_bPreroll = TRUE;
  sent[7].m_bDiscontinuity = TRUE;
  m_pSource->SetSamples(sent);
  BuildWithSink();
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  ExpectSamples(m_pSink->Samples(), sent, 0, sent.size());
  const std::vector<CCollectedItem> items = m_pSink->Items();
  EXPECT_EQ(CollectKind::NewSegment, items.front().m_kind);
  EXPECT_EQ(CollectKind::EndOfStream, items.back().m_kind);
  EXPECT_EQ(S_OK, m_pSource->EndOfStreamResult());
}

TEST_F(GraphTest, UntimedSampleStaysUntimed) {
  std::vector<CMemorySample> sent = MakeSamples(3);
  sent[1].m_bTimeValid = FALSE;
  m_pSource->SetSamples(sent);
  BuildWithSink();
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  const std::vector<CCollectedItem> got = m_pSink->Samples();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(S_OK, got[0].m_hrTime);
  // Output buffers are reused, so a time left over from an earlier sample could turn up here as
  // S_OK.
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, got[1].m_hrTime);
  EXPECT_EQ(S_OK, got[2].m_hrTime);
}

TEST_F(GraphTest, PauseStopAndRunAgain) {
  BuildWithSink();
  ASSERT_TRUE(SUCCEEDED(m_pControl->Pause()));
  // A paused graph streams but does not complete.
  ASSERT_TRUE(m_pSink->WaitForEndOfStream(kWaitMs));
  // The sink already has the end of stream; the pause gives a wrongly sent completion event time
  // to appear before the count is taken.
  Sleep(50);
  EXPECT_EQ(0, CountEvents(Events(), EC_COMPLETE));
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  // Going from paused to running does not start streaming a second time, so pause and run together
  // count as one start.
  EXPECT_EQ(1, m_pTransform->m_cStart);
  ASSERT_EQ(S_OK, m_pControl->Stop());
  EXPECT_EQ(1, m_pTransform->m_cStop);
  FILTER_STATE state;
  EXPECT_EQ(S_OK, m_pTransform->GetState(0, &state));
  EXPECT_EQ(State_Stopped, state);

  // Clearing the sink leaves only the second run's items, which must again be the whole list from
  // sample 0.
  m_pSink->Reset();
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  EXPECT_EQ(2, m_pTransform->m_cStart);
  const std::vector<CMemorySample> sent = MakeSamples(20);
  ExpectSamples(m_pSink->Samples(), sent, 0, sent.size());
}

// The sink holds the sixth sample as a paused renderer would; a seek on
// the transform's output pin flushes it out and restarts the source.
TEST_F(GraphTest, SeekFlushesTheStreamInTheMiddle) {
  HRESULT hr = S_OK;
  m_pSink = Adopt(CCollectSink::Create(&hr));
  // The hold has to be in place before streaming starts, so the sink is created here and handed to
  // BuildWithSink ready configured.
  m_pSink->SetHoldAfter(5);
  BuildWithSink();
  ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
  ASSERT_TRUE(m_pSink->WaitForSamples(5, kWaitMs));

  ComPtr<IMediaSeeking> pSeeking;
  ASSERT_EQ(S_OK, m_pTransform->OutputPin()->QueryInterface(IID_PPV_ARGS(&pSeeking)));
  LONGLONG tPos = 12 * kSampleTime;
  ASSERT_EQ(S_OK, pSeeking->SetPositions(&tPos, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning));
  // The hold is lifted only after the seek has returned. Lifted earlier, the sixth sample could
  // pass and there would be more than five before the flush.
  m_pSink->ReleaseHold();
  long lCode = 0;
  ASSERT_EQ(S_OK, m_pEvent->WaitForCompletion(kWaitMs, &lCode));
  EXPECT_EQ(EC_COMPLETE, lCode);

  const std::vector<CCollectedItem> items = m_pSink->Items();
  std::vector<CollectKind> kinds;
  for (const CCollectedItem &item : items) kinds.push_back(item.m_kind);
  // The full sequence is one segment start, 5 samples, the two flush marks, a new segment, 8
  // samples (20 less the 12 skipped) and the end of stream. The held sample does not appear, since
  // the flush discards it.
  std::vector<CollectKind> expected = {CollectKind::NewSegment};
  expected.insert(expected.end(), 5, CollectKind::Sample);
  expected.insert(expected.end(),
                  {CollectKind::BeginFlush, CollectKind::EndFlush, CollectKind::NewSegment});
  expected.insert(expected.end(), 8, CollectKind::Sample);
  expected.push_back(CollectKind::EndOfStream);
  EXPECT_EQ(expected, kinds);
  // Item 8 is the second segment start: item 0 is the first one, 1 to 5 are samples, 6 and 7 the
  // flush. Its start time must be the position sought.
  EXPECT_EQ(tPos, items[8].m_tStart);
  const std::vector<CMemorySample> sent = MakeSamples(20);
  const std::vector<CCollectedItem> got = m_pSink->Samples();
  // The samples are split at the flush: the first five match sent[0] to sent[4], and the rest
  // continue from sent[12], with none of the skipped ones between.
  ExpectSamples({got.begin(), got.begin() + 5}, sent, 0, 5);
  ExpectSamples({got.begin() + 5, got.end()}, sent, 12, 20);
}
