// CTransformFilter: its two pins, state changes with StartStreaming /
// StopStreaming, and the stream events passed downstream.
#include <new>
#include <string.h>
#include <vfwmsgs.h>
#include "TransformPins.h"

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid), m_bEOSDelivered(FALSE), m_bSampleSkipped(FALSE),
      m_bQualityChanged(FALSE), m_pInput(nullptr), m_pOutput(nullptr) {}

// The output pin goes first: its seeking pass-through was built with the input pin's pointer.
CTransformFilter::~CTransformFilter() {
  delete m_pOutput;
  delete m_pInput;
}

BOOL CTransformFilter::CreatePins() {
  HRESULT hr = S_OK;
  m_pInput =
      new (std::nothrow) CTransformInputPin(TEXT("Transform input pin"), this, &hr, L"XForm In");
  // Must follow the input pin, since the output pin's constructor hands m_pInput to its
  // pass-through. Both constructors share hr, so a failure from either one ends in the cleanup
  // below.
  m_pOutput =
      new (std::nothrow) CTransformOutputPin(TEXT("Transform output pin"), this, &hr, L"XForm Out");
  if (m_pInput && m_pOutput && SUCCEEDED(hr)) {
    return TRUE;
  }
  // Both pointers go back to null, so that either both pins exist or neither does, and the next
  // GetPin tries again.
  delete m_pOutput;
  delete m_pInput;
  m_pOutput = nullptr;
  m_pInput = nullptr;
  return FALSE;
}

CBasePin *CTransformFilter::GetPin(int n) {
  CAutoLock lock(&m_csFilter);
  if (!m_pInput && !CreatePins()) {
    return nullptr;
  }
  switch (n) {
  case 0:
    return m_pInput;
  case 1:
    return m_pOutput;
  default:
    return nullptr;
  }
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin **ppPin) {
  if (!Id || !ppPin) {
    return E_POINTER;
  }
  *ppPin = nullptr;
  // The match is exact: "Out" gives 1, while "out" or "XForm Out" gives -1 and is not found.
  const int n = wcscmp(Id, L"In") == 0 ? 0 : wcscmp(Id, L"Out") == 0 ? 1 : -1;
  if (n < 0) {
    return VFW_E_NOT_FOUND;
  }
  CBasePin *pPin = GetPin(n);
  if (!pPin) {
    return E_OUTOFMEMORY;
  }
  *ppPin = pPin;
  pPin->AddRef();
  return S_OK;
}

BOOL CTransformFilter::CanStream() const {
  return m_pInput && m_pInput->IsConnected() && m_pOutput->IsConnected();
}

HRESULT CTransformFilter::BeginStreaming() {
  if (CanStream()) {
    return StartStreaming();
  }
  // Here the input is unconnected, so downstream would wait for data that cannot come. The flag
  // keeps it to one end of stream until Stop clears it.
  if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
    m_pOutput->DeliverEndOfStream();
    m_bEOSDelivered = TRUE;
  }
  return S_OK;
}

// The input pin's allocator is decommitted before the receive lock is
// taken: that releases an upstream thread waiting for a buffer, and a
// Transform in progress finishes before the pins and StopStreaming go on.
STDMETHODIMP CTransformFilter::Stop() {
  CAutoLock lockFilter(&m_csFilter);
  if (m_State == State_Stopped) {
    return S_OK;
  }
  if (m_pInput) {
    m_pInput->Inactive();
  }
  CAutoLock lockReceive(&m_csReceive);
  HRESULT hr = CBaseFilter::Stop();
  if (CanStream()) {
    const HRESULT hrStop = StopStreaming();
    // StopStreaming runs even when the base Stop failed, but that earlier failure is the one
    // returned.
    hr = FAILED(hr) ? hr : hrStop;
  }
  m_bEOSDelivered = FALSE;
  return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
  CAutoLock lockFilter(&m_csFilter);
  // Read before CBaseFilter::Pause changes the state: a pause from running must not start
  // streaming again.
  const BOOL bStarting = m_State == State_Stopped;
  HRESULT hr = bStarting ? BeginStreaming() : S_OK;
  if (FAILED(hr)) {
    return hr;
  }
  hr = CBaseFilter::Pause();
  if (FAILED(hr)) {
    // Undoes StartStreaming, which BeginStreaming called only if both pins were connected. The
    // base class's failure is still what the caller gets.
    if (bStarting && CanStream()) {
      StopStreaming();
    }
    return hr;
  }
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return S_OK;
}

HRESULT CTransformFilter::Transform(IMediaSample *, IMediaSample *) { return E_UNEXPECTED; }

// The input pin calls this only after CheckStreaming has found the output pin connected.
HRESULT CTransformFilter::EndOfStream() { return m_pOutput->DeliverEndOfStream(); }

HRESULT CTransformFilter::BeginFlush() { return m_pOutput->DeliverBeginFlush(); }

HRESULT CTransformFilter::EndFlush() { return m_pOutput->DeliverEndFlush(); }

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}
