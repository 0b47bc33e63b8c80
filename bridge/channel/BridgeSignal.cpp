#include "BridgeSignal.h"

namespace {
// Longer than the other side takes between two hand-offs of a stream
// decoded back to back (its next call, its next frame: tens of
// microseconds under Wine, more at times), so that such a stream makes no
// server round trip for a sleep and its wake-up; a side sleeps once the
// other has been idle longer than this. A player's samples come a
// sample's length apart (tens of milliseconds): each wait then spins this
// long and sleeps, under 1% of a processor per waiting thread. Measured
// with the bench's 64-bit row: at 50 us the 640-byte hand-off's p99 was
// 200-400 us, at 300 us 9-19 us; 1 ms gained nothing more.
const LONGLONG kSpinMicroseconds = 300;
// The busy part: what an answer takes when both sides run.
const LONGLONG kBusySpinMicroseconds = 20;
}  // namespace

void BridgeWake(volatile LONG *pbSleeping, HANDLE hEvent) {
  if (InterlockedExchange(pbSleeping, FALSE)) {
    SetEvent(hEvent);
  }
}

CBridgeSpin::CBridgeSpin() {
  const LONGLONG llNow = CounterNow();
  m_llYieldFrom = llNow + CounterFromMicroseconds(kBusySpinMicroseconds);
  m_llEnd = llNow + CounterFromMicroseconds(kSpinMicroseconds);
}

bool CBridgeSpin::Pause() const {
  const LONGLONG llNow = CounterNow();
  if (llNow >= m_llEnd) {
    return false;
  }
  if (llNow < m_llYieldFrom) {
    YieldProcessor();
  } else {
    SwitchToThread();
  }
  return true;
}

bool BridgeSleep(HANDLE hEvent, HANDLE hAbort, DWORD dwMs) {
  const HANDLE ah[2] = {hEvent, hAbort};
  const DWORD dw = WaitForMultipleObjects(hAbort ? 2 : 1, ah, FALSE, dwMs);
  return dw == WAIT_OBJECT_0 || dw == WAIT_TIMEOUT;
}
