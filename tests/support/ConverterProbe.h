// CConverterProbe: what the tests and the bench see of a converter's state
// that no call of its interface shows: the handles, buffers and port it
// holds (so that a test can tell that Close or a failed Open released
// them), the bytes waiting for a collection, its flags, the copy of its
// source format, and its lock (for the bench's attribution of lock calls).
// Read-only but for one change; the converter names it its friend.
#ifndef ZELT_TESTS_CONVERTERPROBE_H
#define ZELT_TESTS_CONVERTERPROBE_H

#include "AudioConverter.h"

class CConverterProbe {
  using C = CAudioConverter;

public:
  // The ACM path.
  static HACMSTREAM AcmStream(const C &c) { return c.m_acm.m_hAcmStream; }
  static const ACMSTREAMHEADER &AcmHeader(const C &c) { return c.m_acm.m_acmHeader; }
  // The formats and the buffer Convert and Drain return.
  static const WAVEFORMATEX &Destination(const C &c) { return c.m_wfxDst; }
  static const BYTE *Source(const C &c) { return c.m_pWfxSrc; }
  static DWORD SourceSize(const C &c) { return c.m_cbWfxSrc; }
  static const BYTE *Staging(const C &c) { return c.m_pStaging; }
  static LONG StagingCapacity(const C &c) { return c.m_cbStaging; }
  // The timing of the last Convert, on the performance counter.
  static const LARGE_INTEGER &Frequency(const C &c) { return c.m_liFrequency; }
  static const LARGE_INTEGER &ConvertStart(const C &c) { return c.m_liStart; }
  static const LARGE_INTEGER &ConvertEnd(const C &c) { return c.m_liEnd; }
  // The one change a test makes: the frequency a failed Open leaves, on a
  // converter whose stream is open, which no call can bring about.
  static void ForgetFrequency(C &c) { c.m_liFrequency.QuadPart = 0; }
  // The vendor path: its port, the frames gathered from the library's
  // thread into the port's shared state, and the event and flags of the
  // hand-off (null or 0 without a port).
  static BOOL VendorMode(const C &c) { return c.m_bVendorMode; }
  static LONG Port(const C &c) { return c.m_vendor.m_nPort; }
  static const CVendorPort *PortState(const C &c) { return c.m_vendor.m_pPort; }
  static const COwnerLock &AccumLock(const C &c) {
    static const COwnerLock s_idle;
    return c.m_vendor.m_pPort ? c.m_vendor.m_pPort->m_lock : s_idle;
  }
  static const BYTE *Accum(const C &c) {
    return c.m_vendor.m_pPort ? c.m_vendor.m_pPort->m_pAccum : nullptr;
  }
  static LONG AccumBytes(const C &c) {
    return c.m_vendor.m_pPort ? c.m_vendor.m_pPort->m_cbAccum : 0;
  }
  static LONG AccumCapacity(const C &c) {
    return c.m_vendor.m_pPort ? c.m_vendor.m_pPort->m_cbAccumCapacity : 0;
  }
  static HANDLE FrameEvent(const C &c) {
    return c.m_vendor.m_pPort ? c.m_vendor.m_pPort->m_hFrameEvent : nullptr;
  }
  static LONG Interrupted(const C &c) { return c.m_vendor.m_bInterrupted; }
  static LONG Closing(const C &c) { return c.m_bClosing; }
  static LONG Busy(const C &c) { return c.m_nBusy; }
  static LONG Waiting(const C &c) {
    return c.m_vendor.m_pPort ? c.m_vendor.m_pPort->m_bWaiting : FALSE;
  }
  static LONG FramesTaken(const C &c) {
    return c.m_vendor.m_pPort ? c.m_vendor.m_pPort->m_nFramesTaken : 0;
  }
};

#endif
