// CTransformInputPin: type checks routed to the filter, and samples and
// stream events handed to it.
#include <vfwmsgs.h>
#include "ReceiveMarks.h"
#include "TransformPins.h"

// The pin is given the filter's own m_csFilter as its lock, so both work under one lock.
CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter *pTransformFilter,
                                       HRESULT *phr, LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

STDMETHODIMP CTransformInputPin::QueryId(LPWSTR *Id) { return AMGetWideString(L"In", Id); }

HRESULT CTransformInputPin::CheckMediaType(const CMediaType *mtIn) {
  const HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
  // Anything but S_OK is a refusal, S_FALSE included, and goes back unchanged.
  if (hr != S_OK) {
    return hr;
  }
  CTransformOutputPin *pOutput = m_pTransformFilter->m_pOutput;
  // With the output already connected, a new input type must still convert to the type agreed
  // downstream.
  if (pOutput && pOutput->IsConnected()) {
    return m_pTransformFilter->CheckTransform(mtIn, &pOutput->CurrentMediaType());
  }
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType *mt) {
  // The base pin takes the type first, so the filter's hook never hears of one that the pin failed
  // to set.
  const HRESULT hr = CBaseInputPin::SetMediaType(mt);
  return FAILED(hr) ? hr : m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CheckConnect(IPin *pPin) {
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  return FAILED(hr) ? hr : CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
  // The hook's result is dropped: a disconnection goes on whatever the filter answers.
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin *pReceivePin) {
  const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
  return FAILED(hr) ? hr : CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckStreaming() {
  CTransformOutputPin *pOutput = m_pTransformFilter->m_pOutput;
  if (!pOutput || !pOutput->IsConnected()) {
    return VFW_E_NOT_CONNECTED;
  }
  return CBaseInputPin::CheckStreaming();
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample *pSample) {
  RECEIVE_MARK(RECEIVE_MARK_ENTER);
  HRESULT hr;
  {
    // Held through Transform and delivery, so Stop cannot reach StopStreaming while a sample is in
    // the filter.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    RECEIVE_MARK(RECEIVE_MARK_LOCKED);
    hr = CBaseInputPin::Receive(pSample);
    // The base Receive has to come first, as the filter's Receive reads SampleProps. S_FALSE or a
    // failure goes back upstream without a Transform.
    if (hr == S_OK) {
      hr = m_pTransformFilter->Receive(pSample);
    }
  }
  RECEIVE_MARK(RECEIVE_MARK_EXIT);
  return hr;
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
  // The receive lock makes the end of stream wait behind a sample still in progress.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  const HRESULT hr = CheckStreaming();
  return hr == S_OK ? m_pTransformFilter->EndOfStream() : hr;
}

// Flushing takes the filter lock, not the receive lock: the streaming
// thread may be blocked downstream until the flush reaches there.
STDMETHODIMP CTransformInputPin::BeginFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) {
    return VFW_E_NOT_CONNECTED;
  }
  // This pin enters the flush before downstream does, so it is already flushing when a blocked
  // streaming thread is released.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  return FAILED(hr) ? hr : m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) {
    return VFW_E_NOT_CONNECTED;
  }
  // The reverse of BeginFlush: downstream leaves the flush first, so no new sample gets through
  // this pin while downstream is still flushing.
  const HRESULT hr = m_pTransformFilter->EndFlush();
  return FAILED(hr) ? hr : CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
  // The base result is not looked at; the segment goes downstream in either case.
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}
