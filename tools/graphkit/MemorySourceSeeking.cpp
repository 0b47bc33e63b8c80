// IMediaSeeking of the memory source's pin, in media time (100 ns units).
#include <algorithm>
#include "MemorySourcePin.h"

// Answers position and duration queries in media time and turns a seek into a new delivery pass.
// SetPositions works out both positions first, stores them under m_csResults, and calls Restart if
// the filter is active and connected; otherwise the next StartThread picks them up. Where both
// locks are needed, the filter lock is taken before m_csResults, and new code must keep that
// order.
static const DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                   AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                   AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

REFERENCE_TIME CMemorySourcePin::Duration() const {
  REFERENCE_TIME tEnd = 0;
  for (const CMemorySample &sample : m_samples) {
    if (sample.m_bTimeValid) {
      // Takes the largest stop time rather than the last one, as the list need not be in time
      // order: stops of 400, 900 and 700 give 900. Without timed samples the duration is 0.
      tEnd = std::max(tEnd, sample.m_tStop);
    }
  }
  return tEnd;
}

STDMETHODIMP CMemorySourcePin::GetCapabilities(DWORD *pCapabilities) {
  if (!pCapabilities) {
    return E_POINTER;
  }
  *pCapabilities = kCapabilities;
  return S_OK;
}

STDMETHODIMP CMemorySourcePin::CheckCapabilities(DWORD *pCapabilities) {
  if (!pCapabilities) {
    return E_POINTER;
  }
  const DWORD dwAsked = *pCapabilities;
  *pCapabilities &= kCapabilities;
  // Asking for CanSeekAbsolute and CanPlayBackwards leaves the first and returns S_FALSE; asking
  // for CanPlayBackwards alone leaves nothing and returns E_FAIL. Asking for nothing is S_OK.
  if (*pCapabilities == dwAsked) {
    return S_OK;
  }
  return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CMemorySourcePin::IsFormatSupported(const GUID *pFormat) {
  if (!pFormat) {
    return E_POINTER;
  }
  return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

STDMETHODIMP CMemorySourcePin::QueryPreferredFormat(GUID *pFormat) {
  return GetTimeFormat(pFormat);
}

STDMETHODIMP CMemorySourcePin::GetTimeFormat(GUID *pFormat) {
  if (!pFormat) {
    return E_POINTER;
  }
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CMemorySourcePin::IsUsingTimeFormat(const GUID *pFormat) {
  return IsFormatSupported(pFormat);
}

STDMETHODIMP CMemorySourcePin::SetTimeFormat(const GUID *pFormat) {
  const HRESULT hr = IsFormatSupported(pFormat);
  // S_FALSE would pass a SUCCEEDED test, so an unsupported format becomes a real error here;
  // E_POINTER goes through unchanged.
  return hr == S_FALSE ? E_INVALIDARG : hr;
}

STDMETHODIMP CMemorySourcePin::GetDuration(LONGLONG *pDuration) {
  if (!pDuration) {
    return E_POINTER;
  }
  CAutoLock lock(m_pLock);
  *pDuration = Duration();
  return S_OK;
}

STDMETHODIMP CMemorySourcePin::GetStopPosition(LONGLONG *pStop) {
  if (!pStop) {
    return E_POINTER;
  }
  CAutoLock lock(m_pLock);
  // The filter lock protects the list that Duration reads, this one the stop position. A stop
  // never set is MAXLONGLONG and so comes out as the duration.
  CAutoLock lockResults(&m_csResults);
  *pStop = std::min(m_tSeekStop, Duration());
  return S_OK;
}

STDMETHODIMP CMemorySourcePin::GetCurrentPosition(LONGLONG *pCurrent) {
  if (!pCurrent) {
    return E_POINTER;
  }
  CAutoLock lock(&m_csResults);
  *pCurrent = std::max(m_tCurrent, m_tSeekStart);
  return S_OK;
}

STDMETHODIMP CMemorySourcePin::ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat,
                                                 LONGLONG Source, const GUID *pSourceFormat) {
  if (!pTarget) {
    return E_POINTER;
  }
  // A null format stands for the one in use, which can only be media time; the conversion is
  // therefore a plain copy.
  const bool bTargetOk = !pTargetFormat || IsEqualGUID(*pTargetFormat, TIME_FORMAT_MEDIA_TIME);
  const bool bSourceOk = !pSourceFormat || IsEqualGUID(*pSourceFormat, TIME_FORMAT_MEDIA_TIME);
  if (!bTargetOk || !bSourceOk) {
    return E_INVALIDARG;
  }
  *pTarget = Source;
  return S_OK;
}

// A position after the flags: absolute, relative to base, or unchanged.
static HRESULT ApplyPosition(const LONGLONG *pValue, DWORD dwFlags, REFERENCE_TIME tBase,
                             REFERENCE_TIME *pt) {
  switch (dwFlags & AM_SEEKING_PositioningBitsMask) {
  case AM_SEEKING_NoPositioning:
    // *pt keeps the present value that the caller put there.
    return S_OK;
  case AM_SEEKING_AbsolutePositioning:
    if (!pValue) return E_POINTER;
    *pt = *pValue;
    return S_OK;
  case AM_SEEKING_RelativePositioning:
  case AM_SEEKING_IncrementalPositioning:
    if (!pValue) return E_POINTER;
    *pt = tBase + *pValue;
    return S_OK;
  default:
    return E_INVALIDARG;
  }
}

STDMETHODIMP CMemorySourcePin::SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags,
                                            LONGLONG *pStop, DWORD dwStopFlags) {
  CAutoLock lock(m_pLock);
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  {
    CAutoLock lockResults(&m_csResults);
    tStart = std::max(m_tCurrent, m_tSeekStart);
    tStop = m_tSeekStop;
  }
  HRESULT hr = ApplyPosition(pCurrent, dwCurrentFlags, tStart, &tStart);
  if (SUCCEEDED(hr)) hr = ApplyPosition(pStop, dwStopFlags, tStop, &tStop);
  // Nothing has been stored yet, so a bad stop argument also leaves the start position as it was.
  if (FAILED(hr)) {
    return hr;
  }
  const bool bSeek = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  {
    CAutoLock lockResults(&m_csResults);
    if (bSeek) {
      m_tSeekStart = tStart;
      // Needed for seeks backwards: after delivery up to 900, a seek to 300 would otherwise still
      // report max(900, 300) = 900 as the current position.
      m_tCurrent = tStart;
    }
    m_tSeekStop = tStop;
  }
  if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = tStart;
  if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = tStop;
  // Changing only the stop position does not disturb the pass under way.
  return bSeek && m_pFilter->IsActive() && IsConnected() ? Restart() : S_OK;
}

// The flush releases whatever downstream holds, so the thread, told to
// stop, gets out of GetBuffer or Deliver and ends.
HRESULT CMemorySourcePin::Restart() {
  // The request comes before the flush so that the thread, once released, finds it and does not go
  // on to the next sample. The flush ends only after the thread has been waited for, which keeps
  // old samples from following it, and the new pass starts after that.
  InterlockedExchange(&m_bStopRequest, TRUE);
  DeliverBeginFlush();
  const HRESULT hr = StopThread();
  DeliverEndFlush();
  return FAILED(hr) ? hr : StartThread();
}

STDMETHODIMP CMemorySourcePin::GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) {
  HRESULT hr = pCurrent ? GetCurrentPosition(pCurrent) : S_OK;
  if (SUCCEEDED(hr) && pStop) hr = GetStopPosition(pStop);
  return hr;
}

STDMETHODIMP CMemorySourcePin::GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) {
  // The whole list is in memory, so everything from 0 to the duration is available.
  if (pEarliest) *pEarliest = 0;
  return pLatest ? GetDuration(pLatest) : S_OK;
}

// Stream announces its segments with rate 1.0, so no other rate can be accepted.
STDMETHODIMP CMemorySourcePin::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_INVALIDARG; }

STDMETHODIMP CMemorySourcePin::GetRate(double *pdRate) {
  if (!pdRate) {
    return E_POINTER;
  }
  *pdRate = 1.0;
  return S_OK;
}

STDMETHODIMP CMemorySourcePin::GetPreroll(LONGLONG *pllPreroll) {
  if (!pllPreroll) {
    return E_POINTER;
  }
  *pllPreroll = 0;
  return S_OK;
}
