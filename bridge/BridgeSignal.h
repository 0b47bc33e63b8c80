// The wake-up protocol of both sides of the channel. A waiter spins for a
// few microseconds, then raises its sleeping flag, looks once more and
// sleeps on its event; the other side publishes its news first and sets
// the event only when it takes the flag down. Under Wine every SetEvent and
// wait is a round trip to the server: an answer that comes within the spin
// costs neither.
#ifndef ZELT_BRIDGESIGNAL_H
#define ZELT_BRIDGESIGNAL_H

#include <windows.h>

enum BridgeWaitResult { kBridgeReady, kBridgeAborted, kBridgeTimedOut };

// Sets hEvent when the waiter has said it sleeps.
void BridgeWake(volatile LONG *pbSleeping, HANDLE hEvent);

// The spin's end on the performance counter; whether it has come.
LONGLONG BridgeSpinDeadline();
bool BridgeSpinOver(LONGLONG llDeadline);

// Sleeps on hEvent, or until hAbort (optional) is signalled; false on
// abort or failure, true once woken or after dwMs.
bool BridgeSleep(HANDLE hEvent, HANDLE hAbort, DWORD dwMs);

// Until ready() holds, hAbort is signalled or dwTimeoutMs have passed.
template <class Ready>
BridgeWaitResult BridgeWait(Ready ready, volatile LONG *pbSleeping, HANDLE hEvent, HANDLE hAbort,
                            DWORD dwTimeoutMs) {
  const LONGLONG llSpinEnd = BridgeSpinDeadline();
  while (!ready()) {
    if (BridgeSpinOver(llSpinEnd)) {
      break;
    }
    YieldProcessor();
  }
  const DWORD dwStart = GetTickCount();
  for (;;) {
    if (ready()) {
      return kBridgeReady;
    }
    const DWORD dwSpent = GetTickCount() - dwStart;
    if (dwTimeoutMs != INFINITE && dwSpent >= dwTimeoutMs) {
      return kBridgeTimedOut;
    }
    InterlockedExchange(pbSleeping, TRUE);
    if (ready()) {
      InterlockedExchange(pbSleeping, FALSE);
      return kBridgeReady;
    }
    if (!BridgeSleep(hEvent, hAbort, dwTimeoutMs == INFINITE ? INFINITE : dwTimeoutMs - dwSpent)) {
      InterlockedExchange(pbSleeping, FALSE);
      return ready() ? kBridgeReady : kBridgeAborted;
    }
  }
}

#endif
