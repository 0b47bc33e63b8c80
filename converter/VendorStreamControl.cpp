// Flow control of the vendor path: the drain at the end of a stream, the
// interruption of waits for a flush or a stop, and the discarding of what
// is in flight after them.
#include "AudioConverter.h"

namespace {
// The library has gone quiet once no frame came for ten times the longest
// it took, in this stream, to answer an input, and for 30 to 100 ms. Frames
// of input already queued follow each other within microseconds; the
// margin is for a decode thread kept off the processor by a busy machine,
// which shows in the answers as well.
const DWORD kQuietFactor = 10;
const DWORD kQuietMinMs = 30;
const DWORD kQuietMaxMs = 100;
}  // namespace

DWORD CAudioConverter::QuietMs() const {
  const DWORD dwQuiet = m_dwSlowestReplyMs * kQuietFactor;
  return dwQuiet < kQuietMinMs ? kQuietMinMs : dwQuiet > kQuietMaxMs ? kQuietMaxMs : dwQuiet;
}

BYTE *CAudioConverter::Drain(LONG *pcbOut) {
  CBusyScope busy(this);
  if (!busy.Admitted() || !m_bVendorMode || !m_hFrameEvent) {
    return nullptr;
  }
  const DWORD dwQuiet = QuietMs();
  const DWORD dwStart = GetTickCount();
  for (;;) {
    const DWORD dwSpent = GetTickCount() - dwStart;
    if (Interrupted() || dwSpent >= kFrameWaitMs) {
      break;
    }
    const DWORD dwLeft = kFrameWaitMs - dwSpent;
    if (!WaitForFrameSince(FramesTaken(), dwLeft < dwQuiet ? dwLeft : dwQuiet)) {
      break;
    }
  }
  return Collect(pcbOut);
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
void CAudioConverter::Discard() {
  if (!m_bVendorMode || m_nPort < kFirstPort) {
    return;
  }
  VD_Stop(m_nPort);
  {
    COwnerLockGuard guard(&m_lock);
    m_cbAccum = 0;
  }
  m_dwSlowestReplyMs = 0;
  VD_Play(m_nPort, 0);
}
