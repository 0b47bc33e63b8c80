/*
 * Fixes a wait as one absolute end count, so repeated MsLeft calls shrink towards 0 instead of
 * restarting it.
 */
#include "Deadline.h"

CDeadline CDeadline::AfterMs(DWORD dwMs) {
  return dwMs == INFINITE ? CDeadline(MAXLONGLONG) : AfterMicroseconds(1000LL * dwMs);
}

CDeadline CDeadline::AfterMicroseconds(LONGLONG llUs) {
  return CDeadline(CounterNow() + CounterFromMicroseconds(llUs));
}

DWORD CDeadline::MsLeft() const {
  return m_llEnd == MAXLONGLONG ? INFINITE : CounterToMsRoundedUp(m_llEnd - CounterNow());
}
