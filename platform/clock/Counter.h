// The performance counter, read by every timed wait and measured gap of the
// filter, its bridge and its host. The tick count moves in steps of about
// 15.6 ms on Windows (1 ms under Wine); the counter moves in fractions of a
// microsecond on both, so a wait or a gap means the same on either.
#ifndef ZELT_COUNTER_H
#define ZELT_COUNTER_H

#include <windows.h>

// The counter now, its counts per second, and spans of it in other units.
LONGLONG CounterNow();
LONGLONG CounterFrequency();
LONGLONG CounterFromMicroseconds(LONGLONG llUs);
DWORD CounterToMsRoundedUp(LONGLONG llCounts);
// For traces and figures: fractions of a millisecond kept.
double CounterToMs(LONGLONG llCounts);

#endif
