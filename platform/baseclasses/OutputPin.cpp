// Output pin: the allocator decision at connection, commit and decommit
// with the filter's state, and delivery to the downstream input pin.
#include <vfwmsgs.h>
#include "OutputPin.h"
#include "MemAllocator.h"

// Connects to a downstream pin, settles which allocator both use, and passes samples and stream
// events on. CheckConnect fetches the peer's IMemInputPin, CompleteConnect uses it to fill
// m_pAllocator, and BreakConnect gives both up. In between, Active commits the allocator, after
// which GetDeliveryBuffer can yield samples for Deliver. Samples travel through m_pInputPin, while
// end of stream, flush and segment calls go through m_Connected.
CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock,
                               HRESULT *phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT), m_pAllocator(nullptr),
      m_pInputPin(nullptr) {}

// Inside a destructor the call reaches this class's BreakConnect, not an override in a derived
// class.
CBaseOutputPin::~CBaseOutputPin() { BreakConnect(); }

HRESULT CBaseOutputPin::CheckConnect(IPin *pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) {
    return hr;
  }
  // An earlier attempt that got this far may have left its interface here; the query below would
  // overwrite the pointer and leak the reference.
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&m_pInputPin));
  if (FAILED(hr)) {
    m_pInputPin = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin *) {
  // Relies on CheckConnect having set m_pInputPin; with null, DecideAllocator returns E_POINTER.
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::OfferAllocator(IMemInputPin *pPin, IMemAllocator *pAlloc,
                                       ALLOCATOR_PROPERTIES *pprop) {
  const HRESULT hr = DecideBufferSize(pAlloc, pprop);
  // FALSE tells the downstream pin that the samples are not read-only.
  return FAILED(hr) ? hr : pPin->NotifyAllocator(pAlloc, FALSE);
}

// The downstream pin's allocator is preferred: the buffers then need no
// copy there. Both tries share one properties record, so the second sees
// whatever the first wrote into it.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) {
  if (!pPin || !ppAlloc) {
    return E_POINTER;
  }
  *ppAlloc = nullptr;
  ALLOCATOR_PROPERTIES prop = {};
  if (FAILED(pPin->GetAllocatorRequirements(&prop))) {
    // Drops whatever a failed call may have written.
    prop = ALLOCATOR_PROPERTIES();
  }
  if (prop.cbAlign == 0) {
    // CMemAllocator refuses alignment 0 with VFW_E_BADALIGN.
    prop.cbAlign = 1;
  }
  HRESULT hr = pPin->GetAllocator(ppAlloc);
  if (SUCCEEDED(hr) && *ppAlloc) {
    hr = OfferAllocator(pPin, *ppAlloc, &prop);
    if (SUCCEEDED(hr)) {
      return S_OK;
    }
  }
  // Reached when GetAllocator gave nothing or the offer failed. That failure code is dropped; the
  // result of the second try counts.
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  hr = InitAllocator(ppAlloc);
  if (SUCCEEDED(hr)) {
    hr = OfferAllocator(pPin, *ppAlloc, &prop);
    if (SUCCEEDED(hr)) {
      return S_OK;
    }
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator **ppAlloc) {
  return CMemAllocator::Create(ppAlloc);
}

HRESULT CBaseOutputPin::Active() {
  // Unlike Inactive, this fails without an allocator.
  return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR;
}

// Unconnected pins are made inactive too: no allocator is no failure then.
HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = FALSE;
  // With a CMemAllocator this also wakes a thread blocked in GetDeliveryBuffer, which then gets
  // VFW_E_NOT_COMMITTED.
  return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStartTime,
                                          REFERENCE_TIME *pEndTime, DWORD dwFlags) {
  if (!m_pAllocator) {
    return VFW_E_NO_ALLOCATOR;
  }
  // With a CMemAllocator this blocks while no sample is free, unless dwFlags has AM_GBF_NOWAIT.
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample *pSample) {
  return m_pInputPin ? m_pInputPin->Receive(pSample) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  return m_Connected ? m_Connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  return m_Connected ? m_Connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
  return m_Connected ? m_Connected->NewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}

// An output pin is the sending end: these calls belong to input pins.
STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }

STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }

STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
