// CStreamTimeline: where the filter's output samples lie in time. The PCM
// is a stream of bytes at the output's byte rate; a timed input gives it an
// origin, and each output sample then starts where the bytes delivered
// before it end and stops where its own end, however the library spreads
// an input's PCM over the output samples.
#ifndef ZELT_STREAMTIMELINE_H
#define ZELT_STREAMTIMELINE_H

#include <windows.h>
#include <strmif.h>

class CStreamTimeline {
public:
  // Stream times are in units of 100 ns.
  static constexpr REFERENCE_TIME kHundredNsPerSecond = 10000000;
  // Spans of input times are taken as a day at most, so that absurd times
  // cannot overflow the arithmetic on them.
  static constexpr REFERENCE_TIME kLongestSpan = 864000000000;
  // How long an input lasts that does not say: one library frame, 40 ms.
  static constexpr REFERENCE_TIME kUntimedInputSpan = 400000;

  // The bytes that tSpan (not negative) lasts at nAvgBytesPerSec, the span
  // taken as kLongestSpan at most: an absurd one is capped far below anyway.
  static LONGLONG BytesIn(REFERENCE_TIME tSpan, DWORD nAvgBytesPerSec);

  // Chosen bound: an input that starts a second or more away from where it
  // is expected has jumped (a recording paused, packets lost). The library's
  // lag is already in the expectation, so one whole input still being
  // decoded, however long, is no jump.
  static constexpr REFERENCE_TIME kJumpBound = 10000000;

  CStreamTimeline();

  // A new stream of PCM at nAvgBytesPerSec: no origin, nothing in flight.
  void Restart(DWORD nAvgBytesPerSec);
  // A new segment: the next timed input sets the origin anew.
  void ReanchorAtNextInput();
  // An input with both times valid, already moved by the time shift. The
  // first one gives the origin; a discontinuity or a jump moves it.
  void OnTimedInput(REFERENCE_TIME tStart, REFERENCE_TIME tStop, BOOL bDiscontinuity);
  // The times of the next cbPcm bytes, which then count as delivered;
  // 0 and 0 while there is no origin.
  void Stamp(LONG cbPcm, REFERENCE_TIME *ptStart, REFERENCE_TIME *ptStop);

  // For the status: whether there is an origin, the origin, and where the
  // next bytes will be stamped (both 0 without an origin).
  BOOL Anchored() const { return m_bAnchored; }
  REFERENCE_TIME Origin() const { return m_bAnchored ? m_tOrigin : 0; }
  REFERENCE_TIME Position() const { return m_bAnchored ? PlaceOf(m_cbSinceOrigin) : 0; }

private:
  REFERENCE_TIME PlaceOf(LONGLONG cbSinceOrigin) const;
  void Anchor(REFERENCE_TIME tNext);

  DWORD m_nAvgBytesPerSec;
  BOOL m_bAnchored;
  BOOL m_bReanchor;  // a new segment began: the next timed input anchors
  REFERENCE_TIME m_tOrigin;
  LONGLONG m_cbSinceOrigin;    // PCM bytes stamped since the origin
  REFERENCE_TIME m_tInputEnd;  // where the timed inputs given so far end
};

#endif
