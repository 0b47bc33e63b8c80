#include "Counter.h"

// Fixed at boot; read once. A counter without a frequency (which no system
// since XP has) is taken as one count per microsecond rather than divide by 0.
LONGLONG CounterFrequency() {
  static const LONGLONG s_llFrequency = [] {
    LARGE_INTEGER li = {};
    return QueryPerformanceFrequency(&li) && li.QuadPart > 0 ? li.QuadPart : 1000000LL;
  }();
  return s_llFrequency;
}

LONGLONG CounterNow() {
  LARGE_INTEGER li = {};
  QueryPerformanceCounter(&li);
  return li.QuadPart;
}

LONGLONG CounterFromMicroseconds(LONGLONG llUs) { return llUs * CounterFrequency() / 1000000; }

// Never INFINITE: a span, however long, is not a wait without end.
DWORD CounterToMsRoundedUp(LONGLONG llCounts) {
  if (llCounts <= 0) {
    return 0;
  }
  const LONGLONG llFrequency = CounterFrequency();
  const LONGLONG llMs = (llCounts * 1000 + llFrequency - 1) / llFrequency;
  return llMs < MAXDWORD ? static_cast<DWORD>(llMs) : MAXDWORD - 1;
}

double CounterToMs(LONGLONG llCounts) {
  return static_cast<double>(llCounts) * 1000.0 / static_cast<double>(CounterFrequency());
}
