#include "BridgeSignal.h"

namespace {
// A fraction of the two server round trips that a sleep and its wake-up
// cost under Wine; long enough for a library that answers at once.
const LONGLONG kSpinMicroseconds = 50;

LONGLONG CounterFrequency() {
  static LONGLONG s_llFrequency = 0;
  if (!s_llFrequency) {
    LARGE_INTEGER li = {};
    QueryPerformanceFrequency(&li);
    s_llFrequency = li.QuadPart;
  }
  return s_llFrequency;
}

LONGLONG CounterNow() {
  LARGE_INTEGER li = {};
  QueryPerformanceCounter(&li);
  return li.QuadPart;
}
}  // namespace

void BridgeWake(volatile LONG *pbSleeping, HANDLE hEvent) {
  if (InterlockedExchange(pbSleeping, FALSE)) {
    SetEvent(hEvent);
  }
}

LONGLONG BridgeSpinDeadline() {
  return CounterNow() + CounterFrequency() * kSpinMicroseconds / 1000000;
}

bool BridgeSpinOver(LONGLONG llDeadline) { return CounterNow() >= llDeadline; }

bool BridgeSleep(HANDLE hEvent, HANDLE hAbort, DWORD dwMs) {
  const HANDLE ah[2] = {hEvent, hAbort};
  const DWORD dw = WaitForMultipleObjects(hAbort ? 2 : 1, ah, FALSE, dwMs);
  return dw == WAIT_OBJECT_0 || dw == WAIT_TIMEOUT;
}
