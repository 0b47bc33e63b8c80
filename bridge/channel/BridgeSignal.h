// The wake-up protocol of both sides of the channel. A waiter spins for a
// few microseconds, then raises its sleeping flag, looks once more and
// sleeps on its event; the other side publishes its news first and sets
// the event only when it takes the flag down. Under Wine every SetEvent and
// wait is a round trip to the server: an answer that comes within the spin
// costs neither.
#ifndef ZELT_BRIDGESIGNAL_H
#define ZELT_BRIDGESIGNAL_H

#include "Deadline.h"

enum BridgeWaitResult { kBridgeReady, kBridgeAborted, kBridgeTimedOut };

// Sets hEvent when the waiter has said it sleeps.
void BridgeWake(volatile LONG *pbSleeping, HANDLE hEvent);

// One wait's spin: busy at first, then giving the processor up between
// looks, so that a side that spins on a busy machine does not keep the
// other from running; Pause returns false once the spin is over.
class CBridgeSpin {
public:
  CBridgeSpin();
  bool Pause() const;

private:
  LONGLONG m_llYieldFrom;
  LONGLONG m_llEnd;
};

// Sleeps on hEvent, or until hAbort (optional) is signalled; false on
// abort or failure, true once woken or after dwMs.
bool BridgeSleep(HANDLE hEvent, HANDLE hAbort, DWORD dwMs);

// Until ready() holds, hAbort is signalled or dwTimeoutMs have passed
// (INFINITE: never).
template <class Ready>
BridgeWaitResult BridgeWait(Ready ready, volatile LONG *pbSleeping, HANDLE hEvent, HANDLE hAbort,
                            DWORD dwTimeoutMs) {
  const CBridgeSpin spin;
  while (!ready() && spin.Pause()) {
  }
  const CDeadline deadline = CDeadline::AfterMs(dwTimeoutMs);
  for (;;) {
    if (ready()) {
      return kBridgeReady;
    }
    if (deadline.Passed()) {
      return kBridgeTimedOut;
    }
    InterlockedExchange(pbSleeping, TRUE);
    if (ready()) {
      InterlockedExchange(pbSleeping, FALSE);
      return kBridgeReady;
    }
    if (!BridgeSleep(hEvent, hAbort, deadline.MsLeft())) {
      InterlockedExchange(pbSleeping, FALSE);
      return ready() ? kBridgeReady : kBridgeAborted;
    }
  }
}

#endif
