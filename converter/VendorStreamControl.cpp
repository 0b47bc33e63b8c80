// Flow control of the vendor path: the drain at the end of a stream, the
// interruption of waits for a flush or a stop, and the discarding of what
// is in flight after them.
#include "AudioConverter.h"

#include "Deadline.h"
#include "ZeltTrace.h"

namespace {
// The drain ends once the library has been quiet for twice the longest it
// has been silent in this stream while it had input to decode, and for
// 30 ms at least. A library that answers within microseconds gets the
// 30 ms; one that hands its frames over in bursts gets twice the time
// between them. The margin is for a decode thread kept off the processor
// by a busy machine, and for bursts that are not quite regular.
const LONGLONG kQuietFactor = 2;
const DWORD kQuietMinMs = 30;
}  // namespace

// Under m_lock, on the library's thread. The gap runs from the later of the
// last input and the last frame, so that a library resting for want of
// input shows no silence.
void CAudioConverter::NoteFrameTime() {
  const LONGLONG llNow = CounterNow();
  const LONGLONG llInputAt = InterlockedCompareExchange64(&m_llInputAt, 0, 0);
  const LONGLONG llSince = llInputAt > m_llFrameAt ? llInputAt : m_llFrameAt;
  if (llSince > 0 && llNow - llSince > m_llLongestGap) {
    m_llLongestGap = llNow - llSince;
  }
  m_llFrameAt = llNow;
}

void CAudioConverter::ForgetFrameTimes() {
  COwnerLockGuard guard(&m_lock);
  InterlockedExchange64(&m_llInputAt, 0);
  m_llFrameAt = 0;
  m_llLongestGap = 0;
}

// The drain's bound caps it.
DWORD CAudioConverter::QuietMs() {
  LONGLONG llLongestGap = 0;
  {
    COwnerLockGuard guard(&m_lock);
    llLongestGap = m_llLongestGap;
  }
  const DWORD dwQuiet = CounterToMsRoundedUp(kQuietFactor * llLongestGap);
  return dwQuiet < kQuietMinMs ? kQuietMinMs : dwQuiet;
}

// The quiet is taken afresh for each wait, so that a longer gap that the
// library shows during the drain lengthens it.
BYTE *CAudioConverter::Drain(LONG *pcbOut) {
  CBusyScope busy(this);
  if (!busy.Admitted() || !m_bVendorMode || !m_hFrameEvent) {
    return nullptr;
  }
  const LONGLONG llStart = CounterNow();
  const CDeadline bound = CDeadline::AfterMs(kFrameWaitMs);
  while (!Interrupted() && !bound.Passed()) {
    const DWORD dwQuiet = QuietMs();
    const DWORD dwLeft = bound.MsLeft();
    if (!WaitForFrameSince(FramesTaken(), dwLeft < dwQuiet ? dwLeft : dwQuiet)) {
      break;
    }
  }
  LONG cbDrained = 0;
  BYTE *pDrained = Collect(&cbDrained);
  const DWORD dwMs = CounterToMsRoundedUp(CounterNow() - llStart);
  m_stats.CountDrain(dwMs);
  ZELT_TRACE("drain: %ld bytes in %lu ms%s", cbDrained, dwMs, Interrupted() ? ", interrupted" : "");
  if (pDrained && pcbOut) {
    *pcbOut = cbDrained;
  }
  return pDrained;
}

// Under m_lock, so that the event cannot be closed under the SetEvent.
void CAudioConverter::Interrupt() {
  InterlockedExchange(&m_bInterrupted, TRUE);
  COwnerLockGuard guard(&m_lock);
  if (m_hFrameEvent) {
    SetEvent(m_hFrameEvent);
  }
}

void CAudioConverter::Resume() { InterlockedExchange(&m_bInterrupted, FALSE); }

// VD_Stop throws away the library's queue and, once it has returned, no
// callback for the port runs; what had arrived before goes here. Play starts
// the port again for the input that comes after.
LONG CAudioConverter::Discard() {
  if (!m_bVendorMode || m_nPort < kFirstPort) {
    return 0;
  }
  VD_Stop(m_nPort);
  LONG cbDiscarded = 0;
  {
    COwnerLockGuard guard(&m_lock);
    cbDiscarded = m_cbAccum;
    m_cbAccum = 0;
  }
  ForgetFrameTimes();
  VD_Play(m_nPort, 0);
  return cbDiscarded;
}
