// Every decoded byte reaches downstream once and in order, in real graphs
// (CMemorySource -> the filter -> CCollectSink, no clock) with the stand-in
// library: whatever the upstream sample size, across a seek and a stop, and
// around empty samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "DecoderTestSupport.h"
#include "FilterTestSupport.h"

namespace {

const REFERENCE_TIME kUnitsPerByte = 625;  // 16000 mu-law bytes a second
const DWORD kWaitMs = 20000;

// cbTotal mu-law bytes in samples of cbSample (the last one shorter), timed
// from 1 s on at the input's rate.
std::vector<CMemorySample> Split(const Bytes &all, size_t cbSample) {
  std::vector<CMemorySample> samples;
  for (size_t i = 0; i < all.size(); i += cbSample) {
    const size_t cb = std::min(cbSample, all.size() - i);
    const REFERENCE_TIME tStart = 10000000 + static_cast<REFERENCE_TIME>(i) * kUnitsPerByte;
    samples.push_back(TimedSample(Bytes(all.begin() + static_cast<ptrdiff_t>(i),
                                        all.begin() + static_cast<ptrdiff_t>(i + cb)),
                                  tStart,
                                  tStart + static_cast<REFERENCE_TIME>(cb) * kUnitsPerByte));
  }
  return samples;
}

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
  const std::vector<CMemorySample> samples = Split(all, row.cbSample);
  ASSERT_EQ(m_graph.Build(m_type, samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  const std::vector<CCollectedItem> out = m_graph.Sink()->Samples();
  EXPECT_GE(out.size(), samples.size());
  const Bytes pcm = Concatenated(out);
  EXPECT_EQ(pcm.size(), 2 * all.size());
  EXPECT_TRUE(pcm == ExpectedPcm(all));
  // Each output starts at its input's start, moved by the time shift, or,
  // when it follows one too small for what was decoded, where the bytes of
  // that one end.
  std::set<REFERENCE_TIME> inputStarts;
  for (const CMemorySample &sample : samples) inputStarts.insert(sample.m_tStart - 800055);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].m_tStart, samples[0].m_tStart - 800055);
  for (size_t i = 1; i < out.size(); ++i) {
    const REFERENCE_TIME tFollowing =
        out[i - 1].m_tStart + out[i - 1].m_lActual * 10000000LL / 32000;
    EXPECT_TRUE(inputStarts.count(out[i].m_tStart) || out[i].m_tStart == tFollowing) << i;
  }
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
  const std::vector<CMemorySample> samples = Split(all, cbSample);
  ASSERT_EQ(m_graph.Build(m_type, samples), S_OK);
  m_graph.Sink()->SetHoldAfter(3);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(m_graph.Sink()->WaitForSamples(3, kWaitMs));
  // Into sample 8: the source restarts there.
  ASSERT_EQ(Seek(samples[8].m_tStart + 1), S_OK);
  m_graph.Sink()->ReleaseHold();
  ASSERT_TRUE(m_graph.Sink()->WaitForEndOfStream(kWaitMs));
  ASSERT_TRUE(m_graph.Source()->WaitForDone(kWaitMs));
  EXPECT_TRUE(Concatenated(SamplesAfterFlush()) == ExpectedPcm(Tail(all, 8 * cbSample)));
  EXPECT_EQ(Control(&IMediaControl::Stop), S_OK);
}

// A stop while the library still holds input, then a new run from the
// start: the second run's output is exactly the expansion of the input.
TEST_F(StreamIntegrityTest, StopAndRunLeaveNothingStale) {
  const Bytes all = MuLawBytes(64000, 43);
  ASSERT_EQ(m_graph.Build(m_type, Split(all, 4000)), S_OK);
  m_graph.Sink()->SetHoldAfter(3);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(m_graph.Sink()->WaitForSamples(3, kWaitMs));
  ASSERT_EQ(Control(&IMediaControl::Stop), S_OK);
  m_graph.Sink()->SetHoldAfter(-1);
  m_graph.Sink()->Reset();
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  EXPECT_TRUE(Concatenated(m_graph.Sink()->Samples()) == ExpectedPcm(all));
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
// times), between the exact expansions of its neighbours.
TEST_P(EmptySampleTest, SilenceAsLongAsTheSample) {
  const EmptyRow &row = GetParam();
  const Bytes a = MuLawBytes(640, 44);
  const Bytes b = MuLawBytes(640, 45);
  CMemorySample empty = TimedSample({}, 1400000, 1400000 + row.tDuration);
  empty.m_bTimeValid = row.bTimed;
  ASSERT_EQ(m_graph.Build(m_type, {TimedSample(a, 1000000, 1400000), empty,
                                   TimedSample(b, 1800000, 2200000)}),
            S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(kWaitMs), S_OK);
  const std::vector<CCollectedItem> out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].m_data, ExpectedPcm(a));
  EXPECT_EQ(out[1].m_data, Bytes(row.cbSilence, 0));
  EXPECT_EQ(out[2].m_data, ExpectedPcm(b));
}

INSTANTIATE_TEST_SUITE_P(Empty, EmptySampleTest,
                         ::testing::Values(EmptyRow{"Lasting40ms", TRUE, 400000, 1280},
                                           EmptyRow{"Lasting1s", TRUE, 10000000, 32000},
                                           EmptyRow{"LastingNothing", TRUE, 0, 0},
                                           EmptyRow{"Untimed", FALSE, 0, 1280}),
                         [](const ::testing::TestParamInfo<EmptyRow> &info) {
                           return info.param.name;
                         });

}  // namespace
