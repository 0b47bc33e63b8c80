// CRendererFilter: renderer flag and EC_COMPLETE for one-pin sinks.
#include "RendererFilter.h"

// Keeps a received end of stream until the filter runs, then reports it once as EC_COMPLETE.
// EndOfStreamArrived and Run both end in SendCompleteIfDue, so either order of arrival works,
// while Stop and ForgetEndOfStream drop a pending one. m_csFilter guards the pending flag
// throughout.
CRendererFilter::CRendererFilter(LPCTSTR pName, REFCLSID clsid)
    : CBaseFilter(pName, nullptr, &m_csFilter, clsid), m_pInputPin(nullptr), m_bEOSPending(FALSE) {}

STDMETHODIMP CRendererFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IAMFilterMiscFlags)) {
    return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CRendererFilter::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

CBasePin *CRendererFilter::GetPin(int n) { return n == 0 ? m_pInputPin : nullptr; }

IPin *CRendererFilter::InputPin() { return m_pInputPin; }

STDMETHODIMP CRendererFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  m_bEOSPending = FALSE;
  return CBaseFilter::Stop();
}

STDMETHODIMP CRendererFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_csFilter);
  // The base class must run first: it sets m_State to State_Running, which SendCompleteIfDue
  // tests.
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (SUCCEEDED(hr)) {
    SendCompleteIfDue();
  }
  return hr;
}

void CRendererFilter::EndOfStreamArrived() {
  CAutoLock lock(&m_csFilter);
  m_bEOSPending = TRUE;
  SendCompleteIfDue();
}

void CRendererFilter::ForgetEndOfStream() {
  CAutoLock lock(&m_csFilter);
  m_bEOSPending = FALSE;
}

void CRendererFilter::SendCompleteIfDue() {
  if (m_bEOSPending && m_State == State_Running) {
    // Cleared with the send, so a later Run does not report the same end of stream again.
    m_bEOSPending = FALSE;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
}
