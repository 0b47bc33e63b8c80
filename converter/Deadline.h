// Spans and deadlines on the performance counter. The tick count moves in
// steps of about 15.6 ms on Windows (1 ms under Wine); the counter moves in
// fractions of a microsecond on both, so a wait or a measured gap means the
// same on either.
#ifndef ZELT_DEADLINE_H
#define ZELT_DEADLINE_H

#include <windows.h>

// The counter now, its counts per second, and spans of it in other units.
LONGLONG CounterNow();
LONGLONG CounterFrequency();
LONGLONG CounterFromMicroseconds(LONGLONG llUs);
DWORD CounterToMsRoundedUp(LONGLONG llCounts);

class CDeadline {
public:
  static CDeadline AfterMs(DWORD dwMs) { return AfterMicroseconds(1000LL * dwMs); }
  static CDeadline AfterMicroseconds(LONGLONG llUs);

  bool Passed() const { return CounterNow() >= m_llEnd; }
  // What is left in whole milliseconds, rounded up so that a wait for it
  // does not end before the deadline; 0 once it has passed.
  DWORD MsLeft() const;

private:
  explicit CDeadline(LONGLONG llEnd) : m_llEnd(llEnd) {}
  LONGLONG m_llEnd;
};

#endif
