// Convert on both paths, the drain, and the timing of a conversion. The
// paths do the work; the converter holds the output buffer they fill.
#include "AudioConverter.h"

#include <new>

#include "Deadline.h"

namespace {
const LONGLONG kHundredUsPerSecond = 10000;  // ElapsedUnits: units of 100 microseconds
}  // namespace

// A negative size is refused like an empty one: the library and ACM take
// unsigned counts.
BYTE *CAudioConverter::Convert(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed) {
  CBusyScope busy(this);
  if (!busy.Admitted() || !m_pWfxSrc || !pInput || cbInput <= 0) {
    return nullptr;
  }
  return m_bVendorMode ? ConvertVendor(pInput, cbInput, pcbOut, pElapsed)
                       : ConvertAcm(pInput, cbInput, pcbOut, pElapsed);
}

// The output buffer takes what the stream makes of the whole input.
BYTE *CAudioConverter::ConvertAcm(const BYTE *pInput, LONG cbInput, LONG *pcbOut,
                                  LONGLONG *pElapsed) {
  if (!StagingFor(m_acm.OutputSize(cbInput))) {
    return nullptr;
  }
  QueryPerformanceCounter(&m_liStart);
  const bool bConverted = m_acm.Convert(pInput, cbInput, m_pStaging, m_cbStaging, pcbOut);
  EndTiming(pElapsed);
  return bConverted ? m_pStaging : nullptr;
}

// The output buffer is at least as large as the input, as on the ACM path,
// and grows further when more is waiting than it holds.
BYTE *CAudioConverter::ConvertVendor(const BYTE *pInput, LONG cbInput, LONG *pcbOut,
                                     LONGLONG *pElapsed) {
  CVendorPath::CCall call(&m_vendor);
  if (!call.Bound()) {
    return nullptr;
  }
  if (!StagingFor(cbInput)) {
    return nullptr;
  }
  QueryPerformanceCounter(&m_liStart);
  BYTE *pOut = call.Deliver(pInput, cbInput) ? Collect(call, pcbOut) : nullptr;
  EndTiming(pElapsed);
  return pOut;
}

BYTE *CAudioConverter::Drain(LONG *pcbOut) {
  CBusyScope busy(this);
  if (!busy.Admitted()) {
    return nullptr;
  }
  CVendorPath::CCall call(&m_vendor);
  if (!call.Bound()) {
    return nullptr;
  }
  call.Drain();
  return Collect(call, pcbOut);
}

// Everything waiting goes to the staging buffer, grown to hold it. Should
// that growth fail, what does not fit stays waiting for the next
// collection. A call that outlasted Close finds nothing waiting and
// touches no buffer.
BYTE *CAudioConverter::Collect(CVendorPath::CCall &call, LONG *pcbOut) {
  StagingFor(call.BytesWaiting());
  const LONG cbTake = call.TakeOut(m_pStaging, m_cbStaging);
  if (cbTake <= 0) {
    return nullptr;
  }
  if (pcbOut) {
    *pcbOut = cbTake;
  }
  return m_pStaging;
}

// Grows the buffer to cbNeeded when it is smaller; false when it cannot.
// The new buffer is made before the old one goes: a failed growth keeps the
// old buffer with m_cbStaging true to it. Nothing is copied.
bool CAudioConverter::StagingFor(LONG cbNeeded) {
  if (cbNeeded <= m_cbStaging) {
    return true;
  }
  BYTE *pNew = new (std::nothrow) BYTE[cbNeeded];
  if (!pNew) {
    return false;
  }
  delete[] m_pStaging;
  m_pStaging = pNew;
  m_cbStaging = cbNeeded;
  return true;
}

void CAudioConverter::EndTiming(LONGLONG *pElapsed) {
  QueryPerformanceCounter(&m_liEnd);
  if (pElapsed) {
    *pElapsed = ElapsedUnits(m_liStart.QuadPart, m_liEnd.QuadPart, m_liFrequency.QuadPart);
  }
}

LONGLONG CAudioConverter::ElapsedUnits(LONGLONG liStart, LONGLONG liEnd, LONGLONG liFrequency) {
  // No frequency (an Open that failed before or on reading it): the span is
  // reported as 0 instead of dividing by zero. A counter's frequency is never
  // negative, which also keeps the one overflowing division out.
  if (liFrequency <= 0) {
    return 0;
  }
  // Unsigned arithmetic keeps the low 64 bits of the product without overflow.
  const ULONGLONG ullProduct =
      (static_cast<ULONGLONG>(liEnd) - static_cast<ULONGLONG>(liStart)) * kHundredUsPerSecond;
  return static_cast<LONGLONG>(ullProduct) / liFrequency;
}
