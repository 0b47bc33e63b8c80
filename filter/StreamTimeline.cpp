// The output's timeline: stamps from the PCM's own position, re-anchored
// where the input says that time moved.
#include "StreamTimeline.h"

namespace {

const REFERENCE_TIME kLongestSpan = CStreamTimeline::kLongestSpan;

// a - b, within a day either way. Exact modulo 2^64 in unsigned arithmetic,
// and the true difference of two signed values fits an unsigned one.
REFERENCE_TIME Difference(REFERENCE_TIME a, REFERENCE_TIME b) {
  if (a >= b) {
    const ULONGLONG d = static_cast<ULONGLONG>(a) - static_cast<ULONGLONG>(b);
    return d < static_cast<ULONGLONG>(kLongestSpan) ? static_cast<REFERENCE_TIME>(d) : kLongestSpan;
  }
  const ULONGLONG d = static_cast<ULONGLONG>(b) - static_cast<ULONGLONG>(a);
  return d < static_cast<ULONGLONG>(kLongestSpan) ? -static_cast<REFERENCE_TIME>(d) : -kLongestSpan;
}

}  // namespace

LONGLONG CStreamTimeline::BytesIn(REFERENCE_TIME tSpan, DWORD nAvgBytesPerSec) {
  return (tSpan < kLongestSpan ? tSpan : kLongestSpan) * nAvgBytesPerSec / kHundredNsPerSecond;
}

CStreamTimeline::CStreamTimeline()
    : m_nAvgBytesPerSec(0), m_bAnchored(FALSE), m_bReanchor(FALSE), m_tOrigin(0),
      m_cbSinceOrigin(0), m_tInputEnd(0) {}

void CStreamTimeline::Restart(DWORD nAvgBytesPerSec) {
  m_nAvgBytesPerSec = nAvgBytesPerSec;
  m_bAnchored = FALSE;
  m_bReanchor = FALSE;
}

void CStreamTimeline::ReanchorAtNextInput() { m_bReanchor = TRUE; }

// The input is expected where the PCM delivered ends plus what the library
// still holds of the inputs before it, which is where those inputs end. A
// new origin moves the timeline by the input's departure from that: its own
// bytes begin at its start, the PCM of earlier inputs still to come just
// before them.
void CStreamTimeline::OnTimedInput(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                   BOOL bDiscontinuity) {
  if (!m_bAnchored) {
    Anchor(tStart);
  } else {
    const REFERENCE_TIME tPcm = PlaceOf(m_cbSinceOrigin);
    REFERENCE_TIME tInFlight = Difference(m_tInputEnd, tPcm);
    tInFlight = tInFlight > 0 ? tInFlight : 0;
    const REFERENCE_TIME tDeparture = Difference(tStart, tPcm) - tInFlight;
    if (m_bReanchor || bDiscontinuity || tDeparture >= kJumpBound || tDeparture <= -kJumpBound) {
      Anchor(tStart - tInFlight);
    }
  }
  const REFERENCE_TIME tSpan = Difference(tStop, tStart);
  m_tInputEnd = tStart + (tSpan > 0 ? tSpan : 0);
  m_bReanchor = FALSE;
}

void CStreamTimeline::Stamp(LONG cbPcm, REFERENCE_TIME *ptStart, REFERENCE_TIME *ptStop) {
  if (!m_bAnchored) {
    *ptStart = 0;
    *ptStop = 0;
    return;
  }
  *ptStart = PlaceOf(m_cbSinceOrigin);
  m_cbSinceOrigin += cbPcm > 0 ? cbPcm : 0;
  *ptStop = PlaceOf(m_cbSinceOrigin);
}

// Computed from the origin each time, so rounding never accumulates: each
// stamp lies within one unit of its bytes' place, and a sample's stop is the
// next one's start.
REFERENCE_TIME CStreamTimeline::PlaceOf(LONGLONG cbSinceOrigin) const {
  if (m_nAvgBytesPerSec == 0) {
    return m_tOrigin;
  }
  return m_tOrigin + cbSinceOrigin * kHundredNsPerSecond / m_nAvgBytesPerSec;
}

void CStreamTimeline::Anchor(REFERENCE_TIME tNext) {
  m_tOrigin = tNext;
  m_cbSinceOrigin = 0;
  m_bAnchored = TRUE;
}
