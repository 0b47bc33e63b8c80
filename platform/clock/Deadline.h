// Deadlines on the performance counter (Counter.h), for the waits that
// give up: a deadline of INFINITE never passes, as such a wait never ends.
#ifndef ZELT_DEADLINE_H
#define ZELT_DEADLINE_H

#include "Counter.h"

class CDeadline {
public:
  static CDeadline AfterMs(DWORD dwMs);
  static CDeadline AfterMicroseconds(LONGLONG llUs);

  bool Passed() const { return CounterNow() >= m_llEnd; }
  // What is left in whole milliseconds, rounded up so that a wait for it
  // does not end before the deadline; 0 once it has passed, INFINITE for
  // one that never passes.
  DWORD MsLeft() const;

private:
  explicit CDeadline(LONGLONG llEnd) : m_llEnd(llEnd) {}
  LONGLONG m_llEnd;  // MAXLONGLONG: never
};

#endif
