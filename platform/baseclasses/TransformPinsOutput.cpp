// CTransformOutputPin: type offers and checks routed to the filter, buffer
// sizing, quality messages, and seeking passed upstream.
#include <new>
#include <vfwmsgs.h>
#include "PosPassThru.h"
#include "TransformPins.h"

// The seeking pass-through is made with the pin (the input pin exists
// already), so that a query for it takes no lock: the graph asks for it
// from threads that may hold the receive lock, which Stop takes after the
// filter lock.
CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter *pTransformFilter,
                                         HRESULT *phr, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter), m_pPosition(nullptr) {
  if (FAILED(*phr)) {
    return;
  }
  m_pPosition =
      new (std::nothrow) CPosPassThru(TEXT("Transform seeking pass-through"),
                                      static_cast<IPin *>(this), phr, pTransformFilter->m_pInput);
  if (!m_pPosition) {
    *phr = E_OUTOFMEMORY;
  }
}

// The pass-through is aggregated by this pin, which owns it outright.
CTransformOutputPin::~CTransformOutputPin() { delete m_pPosition; }

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition)) {
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTransformOutputPin::QueryId(LPWSTR *Id) { return AMGetWideString(L"Out", Id); }

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType *mtOut) {
  CTransformInputPin *pInput = m_pTransformFilter->m_pInput;
  if (!pInput->IsConnected()) {
    return E_INVALIDARG;
  }
  return m_pTransformFilter->CheckTransform(&pInput->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType *mt) {
  const HRESULT hr = CBaseOutputPin::SetMediaType(mt);
  return FAILED(hr) ? hr : m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::CheckConnect(IPin *pPin) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) {
    return E_UNEXPECTED;
  }
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  return FAILED(hr) ? hr : CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin *pReceivePin) {
  const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  return FAILED(hr) ? hr : CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType *pMediaType) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) {
    return VFW_S_NO_MORE_ITEMS;
  }
  return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

// The filter may act on a quality message; S_FALSE sends it upstream.
STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter *, Quality q) {
  const HRESULT hr = m_pTransformFilter->AlterQuality(q);
  return hr == S_FALSE ? m_pTransformFilter->m_pInput->PassNotify(q) : hr;
}
