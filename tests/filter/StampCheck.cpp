/*
 * Finds each sample's byte range in the output by adding up the sample lengths, then measures how
 * far its times lie from where a placement puts those bytes. The byte position and the previous
 * placement carry over from sample to sample, so samples must come in output order. CheckStamps
 * only measures; ExpectStampsAtTheirPlace turns its report into test expectations.
 */
#include "StampCheck.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// 640 bytes past m_cbFrom is 200000 units of 100 ns, or 20 ms, after m_tAt; bytes before m_cbFrom
// get an earlier time.
REFERENCE_TIME PlaceOf(const CPlacement &placement, LONGLONG cb) {
  return placement.m_tAt + (cb - placement.m_cbFrom) * 10000000LL / 32000;
}

REFERENCE_TIME Distance(REFERENCE_TIME a, REFERENCE_TIME b) { return a > b ? a - b : b - a; }

// The placement byte cb lies in.
size_t PlacementOf(const std::vector<CPlacement> &placements, LONGLONG cb) {
  size_t n = 0;
  while (n + 1 < placements.size() && placements[n + 1].m_cbFrom <= cb) ++n;
  return n;
}

}  // namespace

CStampReport CheckStamps(const std::vector<CCollectedItem> &samples,
                         const std::vector<CPlacement> &placements) {
  CStampReport report;
  LONGLONG cb = 0;
  size_t nPrevious = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const CCollectedItem &sample = samples[i];
    const LONGLONG cbEnd = cb + sample.m_lActual;
    // An empty sample has no last byte, so its start is looked up instead.
    size_t n = PlacementOf(placements, cbEnd > cb ? cbEnd - 1 : cb);
    for (size_t m = n + 1; m < placements.size(); ++m) {
      if (Distance(sample.m_tStart, PlaceOf(placements[m], cb)) <
          Distance(sample.m_tStart, PlaceOf(placements[n], cb)))
        n = m;
    }
    report.m_tWorstStart =
        std::max(report.m_tWorstStart, Distance(sample.m_tStart, PlaceOf(placements[n], cb)));
    report.m_tWorstStop =
        std::max(report.m_tWorstStop, Distance(sample.m_tStop, PlaceOf(placements[n], cbEnd)));
    // A move may leave a gap or overlap, so only neighbours within one placement are compared.
    if (i > 0 && n == nPrevious) {
      report.m_cOverlaps += sample.m_tStart < samples[i - 1].m_tStop;
      report.m_cGaps += sample.m_tStart > samples[i - 1].m_tStop;
    }
    report.m_cMoves += i > 0 && n > nPrevious;
    report.m_cBackwards += n < nPrevious;
    nPrevious = n;
    cb = cbEnd;
  }
  return report;
}

void ExpectStampsAtTheirPlace(const std::vector<CCollectedItem> &samples,
                              const std::vector<CPlacement> &placements, int cMoves) {
  // CheckStamps indexes the placements without checking for an empty list.
  ASSERT_FALSE(placements.empty());
  const CStampReport report = CheckStamps(samples, placements);
  EXPECT_LE(report.m_tWorstStart, 1);
  EXPECT_LE(report.m_tWorstStop, 1);
  EXPECT_EQ(report.m_cOverlaps, 0);
  EXPECT_EQ(report.m_cGaps, 0);
  EXPECT_EQ(report.m_cMoves, cMoves);
  EXPECT_EQ(report.m_cBackwards, 0);
}
