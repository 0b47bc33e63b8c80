// The filter's status (IZeltDecoderStatus) after streams that the fake
// library shapes: one that decodes (the fake's echo), one that never
// answers, one with no decoder at all, a flush in mid-stream and two
// streams in a row. Every counter is checked against what the source gave
// and the sink received.
#include <gtest/gtest.h>

#include "FakeVendorDecoder.h"
#include "FilterTestSupport.h"

namespace {

const REFERENCE_TIME kShift = 800055;
const REFERENCE_TIME kFirstStart = 10000000;
const LONG kcbSample = 640;  // 40 ms of input
const DWORD kWaitMs = 20000;
// A tag that no ACM codec converts: the converter opens nothing.
const WORD kUnknownTag = 0x7777;

enum class Library { kEcho, kSilent, kNone };

struct StatusRow {
  const char *name;
  Library library;
  size_t cSamples;
  int cRuns;  // streams in a row, from stop to completion
  // Expected, of the last stream.
  DWORD dwMode;
  LONGLONG cbPcm, cSilenceSamples, cbSilence, msSilence, cbPassed, cWaitsTimedOut, cDrains;
};

class StatusTest : public ::testing::TestWithParam<StatusRow> {
protected:
  void SetUp() override { fakevd::Reset(); }
  void TearDown() override {
    m_graph.Release();
    fakevd::Reset();
  }

  CComScope m_com{COINIT_MULTITHREADED};
  CDecodeGraph m_graph;
};

TEST_P(StatusTest, CountsWhatTheStreamDid) {
  const StatusRow &row = GetParam();
  fakevd::SetEcho(row.library == Library::kEcho);
  const WAVEFORMATEX wfx =
      row.library == Library::kNone ? WithTag(VendorFormat(), kUnknownTag) : VendorFormat();
  const Bytes all = MuLawBytes(row.cSamples * kcbSample, 5);
  ASSERT_EQ(m_graph.Build(VendorType(wfx), SplitTimed(all, kcbSample, kFirstStart)), S_OK);
  for (int i = 0; i < row.cRuns; ++i) {
    m_graph.Sink()->Reset();
    ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK) << "run " << i;
  }
  const ZeltDecoderStatus s = StatusOf(m_graph.Filter());
  ASSERT_EQ(s.cbSize, sizeof(s));
  EXPECT_EQ(s.dwMode, row.dwMode);
  EXPECT_EQ(s.wfxInput.wFormatTag, wfx.wFormatTag);
  EXPECT_EQ(s.wfxOutput.wFormatTag, WAVE_FORMAT_PCM);
  if (row.dwMode == ZELT_MODE_VENDOR) {
    EXPECT_GE(s.nPort, CAudioConverter::kFirstPort);
  } else {
    EXPECT_EQ(s.nPort, ZELT_STATUS_NO_PORT);
  }
  EXPECT_EQ(s.cInputSamples, static_cast<LONGLONG>(row.cSamples));
  EXPECT_EQ(s.cbInput, static_cast<LONGLONG>(all.size()));
  EXPECT_EQ(s.cbPcmDelivered, row.cbPcm);
  EXPECT_EQ(s.cSilenceSamples, row.cSilenceSamples);
  EXPECT_EQ(s.cbSilence, row.cbSilence);
  EXPECT_EQ(s.msSilence, row.msSilence);
  EXPECT_EQ(s.cbPassedThrough, row.cbPassed);
  EXPECT_EQ(s.cRefusedOffers, 0);
  EXPECT_EQ(s.cWaitsTimedOut, row.cWaitsTimedOut);
  EXPECT_EQ(s.cDrains, row.cDrains);
  // Everything the status counts went downstream, and nothing else did.
  const LONGLONG cbOut = s.cbPcmDelivered + s.cbSilence + s.cbPassedThrough;
  EXPECT_EQ(cbOut, m_graph.Sink()->ByteCount());
  EXPECT_TRUE(s.bAnchored);
  EXPECT_EQ(s.tOrigin, kFirstStart - kShift);
  EXPECT_EQ(s.tPosition, PlaceAfter(s, cbOut));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StatusTest,
    ::testing::Values(
        // Echo: two PCM bytes for each input byte.
        StatusRow{"Decoded", Library::kEcho, 5, 1, ZELT_MODE_VENDOR, 6400, 0, 0, 0, 0, 0, 1},
        // Each input waits its 2 s, then 40 ms of silence (1280 bytes) stand for it.
        StatusRow{"LibraryNeverAnswers", Library::kSilent, 1, 1, ZELT_MODE_VENDOR, 0, 1, 1280, 40,
                  0, 1, 1},
        StatusRow{"NoDecoder", Library::kNone, 5, 1, ZELT_MODE_PASS_THROUGH, 0, 0, 0, 0, 3200, 0,
                  0},
        // The counters start again with each stream.
        StatusRow{"TwoStreamsInARow", Library::kEcho, 5, 2, ZELT_MODE_VENDOR, 6400, 0, 0, 0, 0, 0,
                  1}),
    [](const ::testing::TestParamInfo<StatusRow> &info) { return info.param.name; });

// A seek while the sink holds the stream: the counters go on across the
// flush, and the timeline's origin is the input the source restarts at.
TEST_F(StatusTest, FlushInMidStreamKeepsCountingAndMovesTheOrigin) {
  fakevd::SetEcho(true);
  const size_t cSamples = 16;
  const std::vector<CMemorySample> samples =
      SplitTimed(MuLawBytes(cSamples * kcbSample, 6), kcbSample, kFirstStart);
  ASSERT_EQ(m_graph.Build(VendorType(VendorFormat()), samples), S_OK);
  m_graph.Sink()->SetHoldAfter(3);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(m_graph.Sink()->WaitForSamples(3, kWaitMs));
  IMediaSeeking *pSeeking = nullptr;
  ASSERT_EQ(m_graph.Filter()->GetPin(1)->QueryInterface(IID_IMediaSeeking,
                                                        reinterpret_cast<void **>(&pSeeking)),
            S_OK);
  ComPtr<IMediaSeeking> seeking = Adopt(pSeeking);
  LONGLONG tPosition = samples[8].m_tStart + 1;
  ASSERT_EQ(pSeeking->SetPositions(&tPosition, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning),
            S_OK);
  m_graph.Sink()->ReleaseHold();
  ASSERT_TRUE(m_graph.Sink()->WaitForEndOfStream(kWaitMs));
  ASSERT_TRUE(m_graph.Source()->WaitForDone(kWaitMs));

  const ZeltDecoderStatus s = StatusOf(m_graph.Filter());
  // The three held and the one in Receive at the seek, then 8 to 15.
  EXPECT_GE(s.cInputSamples, 3 + static_cast<LONGLONG>(cSamples - 8));
  EXPECT_LE(s.cInputSamples, m_graph.Source()->DeliveredCount());
  EXPECT_EQ(s.cbInput, s.cInputSamples * kcbSample);
  // The PCM of the three held samples and of the eight after the seek; the
  // input in Receive at the seek may have become silence, which the
  // flushing sink may have refused.
  EXPECT_GE(s.cbPcmDelivered, 2 * kcbSample * static_cast<LONGLONG>(3 + cSamples - 8));
  EXPECT_GE(s.cbPcmDelivered + s.cbSilence, m_graph.Sink()->ByteCount());
  EXPECT_EQ(s.tOrigin, samples[8].m_tStart - kShift);
  EXPECT_EQ(s.tPosition, PlaceAfter(s, 2 * kcbSample * static_cast<LONGLONG>(cSamples - 8)));
}

}  // namespace
