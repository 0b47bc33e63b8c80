// How the output samples' times compare with where their bytes belong in
// the decoded stream, for the stream tests with the stand-in and the fake.
#ifndef ZELT_TESTS_STAMPCHECK_H
#define ZELT_TESTS_STAMPCHECK_H

#include <vector>

#include "CollectSink.h"

// The place of the output's PCM from byte m_cbFrom on: m_tAt plus the bytes
// since m_cbFrom at 32000 bytes/s. A stream's placements are in byte order,
// the first from byte 0.
struct CPlacement {
  LONGLONG m_cbFrom;
  REFERENCE_TIME m_tAt;
};

// A sample is judged by the placement its last byte lies in or by a later
// one (where the timeline moved while earlier PCM was still to come out,
// that PCM goes just before the new place), whichever it is nearer.
struct CStampReport {
  REFERENCE_TIME m_tWorstStart = 0;  // largest distance of a start from its bytes' place
  REFERENCE_TIME m_tWorstStop = 0;   // of a stop from where its bytes end
  int m_cOverlaps = 0;               // samples starting before the previous one stops,
  int m_cGaps = 0;                   // or after it, within one placement
  int m_cMoves = 0;                  // samples judged by a later placement than the previous one
  int m_cBackwards = 0;              // or by an earlier one
};

CStampReport CheckStamps(const std::vector<CCollectedItem> &samples,
                         const std::vector<CPlacement> &placements);

// Every sample at its bytes' place within one unit of rounding, each one
// meeting the next, and the timeline moved exactly cMoves times.
void ExpectStampsAtTheirPlace(const std::vector<CCollectedItem> &samples,
                              const std::vector<CPlacement> &placements, int cMoves = 0);

#endif
