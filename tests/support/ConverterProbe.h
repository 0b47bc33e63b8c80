// CConverterProbe: what the tests and the bench see of a converter that no
// call of its interface shows: the ACM stream it holds (so that a test can
// tell that Close or a failed Open released it), the copy of its source
// format and its destination, the output buffer as Open leaves it, the
// port's shared state that the library is given as the callback's user
// value, with its frame event and lock (for the bench's attribution of
// kernel calls), whether an interrupt is in place while nothing runs, and
// whether a call is inside at a given moment.
// Read-only but for one change; the converter and its paths name it their
// friend.
#ifndef ZELT_TESTS_CONVERTERPROBE_H
#define ZELT_TESTS_CONVERTERPROBE_H

#include "AudioConverter.h"
#include "OwnerLockProbe.h"

class CConverterProbe {
  using C = CAudioConverter;

public:
  static HACMSTREAM AcmStream(const C &c) { return c.m_acm.m_hAcmStream; }
  // The formats and the buffer Convert and Drain return.
  static const WAVEFORMATEX &Destination(const C &c) { return c.m_wfxDst; }
  static const BYTE *Source(const C &c) { return c.m_pWfxSrc; }
  static DWORD SourceSize(const C &c) { return c.m_cbWfxSrc; }
  static const BYTE *Staging(const C &c) { return c.m_pStaging; }
  static LONG StagingCapacity(const C &c) { return c.m_cbStaging; }
  // The one change a test makes: the frequency a failed Open leaves, on a
  // converter whose stream is open, which no call can bring about.
  static void ForgetFrequency(C &c) { c.m_liFrequency.QuadPart = 0; }
  // The vendor path's shared port state (null without a port), its frame
  // event and lock, and its interrupt.
  static const CVendorPort *PortState(const C &c) { return c.m_vendor.m_pPort; }
  static HANDLE FrameEvent(const C &c) {
    return PortState(c) ? PortState(c)->m_hFrameEvent : nullptr;
  }
  static const COwnerLock &AccumLock(const C &c) {
    static const COwnerLock s_idle;
    return PortState(c) ? PortState(c)->m_lock : s_idle;
  }
  static LONG Interrupted(const C &c) { return c.m_vendor.m_bInterrupted; }
  // Convert and Drain calls inside the converter at this moment.
  static LONG Busy(const C &c) { return c.m_nBusy; }
};

#endif
