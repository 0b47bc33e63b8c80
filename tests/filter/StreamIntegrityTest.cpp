// Every decoded byte reaches downstream once and in order, in real graphs
// (CMemorySource -> the filter -> CCollectSink, no clock) with the stand-in
// library: whatever the upstream sample size, across a seek and a stop, and
// around empty samples; and each output sample is stamped where its bytes
// lie in the stream, also where the input's times jump.
#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "FilterTestSupport.h"
#include "StampCheck.h"

namespace {

const DWORD kWaitMs = 20000;
const REFERENCE_TIME kShift = 800055;

Bytes Tail(const Bytes &all, size_t cbFrom) {
  return Bytes(all.begin() + static_cast<ptrdiff_t>(cbFrom), all.end());
}

class StreamIntegrityTest : public ::testing::Test {
protected:
  HRESULT Seek(REFERENCE_TIME tPosition) {
    IPin *pOut = m_graph.Filter()->GetPin(1);
    IMediaSeeking *pSeeking = nullptr;
    HRESULT hr = pOut->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&pSeeking));
    if (SUCCEEDED(hr)) {
      hr = pSeeking->SetPositions(&tPosition, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning);
      pSeeking->Release();
    }
    return hr;
  }
  HRESULT Control(HRESULT (STDMETHODCALLTYPE IMediaControl::*pfn)()) {
    IMediaControl *pControl = nullptr;
    HRESULT hr =
        m_graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl));
    if (SUCCEEDED(hr)) {
      hr = (pControl->*pfn)();
      pControl->Release();
    }
    return hr;
  }
  // The samples that arrived after the sink's last EndFlush.
  std::vector<CCollectedItem> SamplesAfterFlush() {
    std::vector<CCollectedItem> after;
    for (const CCollectedItem &item : m_graph.Sink()->Items()) {
      if (item.m_kind == CollectKind::EndFlush) {
        after.clear();
      } else if (item.m_kind == CollectKind::Sample) {
        after.push_back(item);
      }
    }
    return after;
  }

  CComScope m_com{COINIT_MULTITHREADED};
  CDecodeGraph m_graph;
  const CMediaType m_type = VendorType(VendorFormat());
};

struct SizeRow {
  size_t cbSample;
  size_t cbTotal;
};

class SampleSizeTest : public StreamIntegrityTest, public ::testing::WithParamInterface<SizeRow> {};

// From one byte (one sample per code) to samples larger than the library's
// queue and than the output buffer.
TEST_P(SampleSizeTest, OutputIsTheExpansionOfTheWholeInput) {
  const SizeRow &row = GetParam();
  const Bytes all = MuLawBytes(row.cbTotal, 41);
  const std::vector<CMemorySample> samples = SplitTimed(all, row.cbSample);
  ASSERT_EQ(m_graph.Build(m_type, samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  const std::vector<CCollectedItem> out = m_graph.Sink()->Samples();
  EXPECT_GE(out.size(), samples.size());
  const Bytes pcm = Concatenated(out);
  EXPECT_EQ(pcm.size(), 2 * all.size());
  EXPECT_TRUE(pcm == ExpectedPcm(all));
  // However the library spreads an input's PCM over the output samples, each
  // starts where its bytes lie, counted from the first input's start moved
  // by the time shift.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].m_tStart, samples[0].m_tStart - kShift);
  ExpectStampsAtTheirPlace(out, {{0, samples[0].m_tStart - kShift}});
}

INSTANTIATE_TEST_SUITE_P(Sizes, SampleSizeTest,
                         ::testing::Values(SizeRow{1, 3000}, SizeRow{100, 16000},
                                           SizeRow{640, 64000}, SizeRow{1280, 64000},
                                           SizeRow{4000, 64000}, SizeRow{16000, 64000},
                                           SizeRow{32768, 64000}, SizeRow{100000, 300000},
                                           SizeRow{400000, 800000}),
                         [](const ::testing::TestParamInfo<SizeRow> &info) {
                           return "Bytes" + std::to_string(info.param.cbSample);
                         });

// 4000-byte samples decode to several frames each, so some are still in
// the library or the converter when the sink holds the third output. The
// seek flushes them: after it comes exactly the expansion of the input
// from the sample the source restarts at.
TEST_F(StreamIntegrityTest, SeekInMidStreamLeavesNothingStale) {
  const size_t cbSample = 4000;
  const Bytes all = MuLawBytes(64000, 42);
  const std::vector<CMemorySample> samples = SplitTimed(all, cbSample);
  ASSERT_EQ(m_graph.Build(m_type, samples), S_OK);
  m_graph.Sink()->SetHoldAfter(3);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(m_graph.Sink()->WaitForSamples(3, kWaitMs));
  // Into sample 8: the source restarts there.
  ASSERT_EQ(Seek(samples[8].m_tStart + 1), S_OK);
  m_graph.Sink()->ReleaseHold();
  ASSERT_TRUE(m_graph.Sink()->WaitForEndOfStream(kWaitMs));
  ASSERT_TRUE(m_graph.Source()->WaitForDone(kWaitMs));
  const std::vector<CCollectedItem> after = SamplesAfterFlush();
  EXPECT_TRUE(Concatenated(after) == ExpectedPcm(Tail(all, 8 * cbSample)));
  // The timeline starts anew at the sample the source restarts at.
  ExpectStampsAtTheirPlace(after, {{0, samples[8].m_tStart - kShift}});
  EXPECT_EQ(Control(&IMediaControl::Stop), S_OK);
}

// A stop while the library still holds input, then a new run from the
// start: the second run's output is exactly the expansion of the input.
TEST_F(StreamIntegrityTest, StopAndRunLeaveNothingStale) {
  const Bytes all = MuLawBytes(64000, 43);
  const std::vector<CMemorySample> samples = SplitTimed(all, 4000);
  ASSERT_EQ(m_graph.Build(m_type, samples), S_OK);
  m_graph.Sink()->SetHoldAfter(3);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(m_graph.Sink()->WaitForSamples(3, kWaitMs));
  ASSERT_EQ(Control(&IMediaControl::Stop), S_OK);
  m_graph.Sink()->SetHoldAfter(-1);
  m_graph.Sink()->Reset();
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  const std::vector<CCollectedItem> out = m_graph.Sink()->Samples();
  EXPECT_TRUE(Concatenated(out) == ExpectedPcm(all));
  ExpectStampsAtTheirPlace(out, {{0, samples[0].m_tStart - kShift}});
}

struct EmptyRow {
  const char *name;
  BOOL bTimed;
  REFERENCE_TIME tDuration;
  size_t cbSilence;
};

class EmptySampleTest : public StreamIntegrityTest,
                        public ::testing::WithParamInterface<EmptyRow> {};

// An empty sample decodes to nothing: its output is silence as long as the
// sample lasts at 32000 bytes/s (one 40 ms library frame when it carries no
// times), between the exact expansions of its neighbours, and it takes its
// place on the timeline like decoded PCM.
TEST_P(EmptySampleTest, SilenceAsLongAsTheSample) {
  const EmptyRow &row = GetParam();
  const Bytes a = MuLawBytes(640, 44);
  const Bytes b = MuLawBytes(640, 45);
  CMemorySample empty = TimedSample({}, 1400000, 1400000 + row.tDuration);
  empty.m_bTimeValid = row.bTimed;
  const REFERENCE_TIME tB = 1400000 + row.tDuration;
  ASSERT_EQ(m_graph.Build(
                m_type, {TimedSample(a, 1000000, 1400000), empty, TimedSample(b, tB, tB + 400000)}),
            S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  const std::vector<CCollectedItem> out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].m_data, ExpectedPcm(a));
  EXPECT_EQ(out[1].m_data, Bytes(row.cbSilence, 0));
  EXPECT_EQ(out[2].m_data, ExpectedPcm(b));
  ExpectStampsAtTheirPlace(out, {{0, 1000000 - kShift}});
}

INSTANTIATE_TEST_SUITE_P(Empty, EmptySampleTest,
                         ::testing::Values(EmptyRow{"Lasting40ms", TRUE, 400000, 1280},
                                           EmptyRow{"Lasting1s", TRUE, 10000000, 32000},
                                           EmptyRow{"LastingNothing", TRUE, 0, 0},
                                           EmptyRow{"Untimed", FALSE, 0, 1280}),
                         [](const ::testing::TestParamInfo<EmptyRow> &info) {
                           return info.param.name;
                         });

struct MoveRow {
  const char *name;
  size_t cbSample;
  REFERENCE_TIME tMove;  // added to the times of the inputs from the fifth on
  BOOL bDiscontinuity;   // on the fifth input
  bool bFollowed;
};

class TimelineMoveTest : public StreamIntegrityTest,
                         public ::testing::WithParamInterface<MoveRow> {};

// Where the input's times jump a second or more, or an input is marked as a
// discontinuity, the PCM from that input on lies at its times; a smaller
// move without the mark is taken as the inputs' own inexactness, and the
// stamps stay contiguous. With 16000-byte samples the stand-in still holds
// almost a whole input when the next comes: its PCM goes out just before
// the new place.
TEST_P(TimelineMoveTest, OriginMovesWithTheInput) {
  const MoveRow &row = GetParam();
  const size_t kMoved = 4;
  const Bytes all = MuLawBytes(8 * row.cbSample, 46);
  std::vector<CMemorySample> samples = SplitTimed(all, row.cbSample);
  for (size_t i = kMoved; i < samples.size(); ++i) {
    samples[i].m_tStart += row.tMove;
    samples[i].m_tStop += row.tMove;
  }
  samples[kMoved].m_bDiscontinuity = row.bDiscontinuity;
  ASSERT_EQ(m_graph.Build(m_type, samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  const std::vector<CCollectedItem> out = m_graph.Sink()->Samples();
  EXPECT_TRUE(Concatenated(out) == ExpectedPcm(all));
  std::vector<CPlacement> placements = {{0, samples[0].m_tStart - kShift}};
  if (row.bFollowed) {
    placements.push_back(
        {static_cast<LONGLONG>(2 * kMoved * row.cbSample), samples[kMoved].m_tStart - kShift});
  }
  ExpectStampsAtTheirPlace(out, placements, row.bFollowed ? 1 : 0);
}

const REFERENCE_TIME kSecond = 10000000;

INSTANTIATE_TEST_SUITE_P(
    Moves, TimelineMoveTest,
    ::testing::Values(MoveRow{"Jump5sAt640", 640, 5 * kSecond, FALSE, true},
                      MoveRow{"Jump5sAt16000", 16000, 5 * kSecond, FALSE, true},
                      MoveRow{"Back3sAt16000", 16000, -3 * kSecond, FALSE, true},
                      MoveRow{"HalfSecondAt640", 640, kSecond / 2, FALSE, false},
                      MoveRow{"HalfSecondAt16000", 16000, kSecond / 2, FALSE, false},
                      MoveRow{"DiscontinuityAt640", 640, kSecond / 2, TRUE, true},
                      MoveRow{"DiscontinuityAt16000", 16000, kSecond / 2, TRUE, true}),
    [](const ::testing::TestParamInfo<MoveRow> &info) { return info.param.name; });

// Without times there is no timeline: every output, those that carry what
// did not fit the first one included, is stamped 0 and 0. The inputs'
// PCM outgrows one output buffer per input, so that some output carries
// whatever the library's pace.
TEST_F(StreamIntegrityTest, UntimedStreamIsStampedZero) {
  const Bytes all = MuLawBytes(320000, 47);
  std::vector<CMemorySample> samples = SplitTimed(all, 160000);
  for (CMemorySample &sample : samples) sample.m_bTimeValid = FALSE;
  ASSERT_EQ(m_graph.Build(m_type, samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  const std::vector<CCollectedItem> out = m_graph.Sink()->Samples();
  EXPECT_TRUE(Concatenated(out) == ExpectedPcm(all));
  EXPECT_GT(out.size(), samples.size());
  for (const CCollectedItem &item : out) {
    EXPECT_EQ(item.m_hrTime, S_OK);
    EXPECT_EQ(item.m_tStart, 0);
    EXPECT_EQ(item.m_tStop, 0);
  }
}

// The first timed input gives the origin; an untimed input after it goes on
// along the timeline.
TEST_F(StreamIntegrityTest, FirstTimedInputGivesTheOrigin) {
  const Bytes all = MuLawBytes(6 * 640, 48);
  std::vector<CMemorySample> samples = SplitTimed(all, 640);
  for (size_t i : {0u, 1u, 4u}) samples[i].m_bTimeValid = FALSE;
  ASSERT_EQ(m_graph.Build(m_type, samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  std::vector<CCollectedItem> out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), samples.size());
  for (size_t i : {0u, 1u}) {
    EXPECT_EQ(out[i].m_tStart, 0) << i;
    EXPECT_EQ(out[i].m_tStop, 0) << i;
  }
  out.erase(out.begin(), out.begin() + 2);
  ExpectStampsAtTheirPlace(out, {{0, samples[2].m_tStart - kShift}});
}

}  // namespace
