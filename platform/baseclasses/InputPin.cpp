// IMemInputPin: allocator hand-over, the checks made before a sample is
// accepted, flushing and the run-time error state.
#include <string.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include "InputPin.h"
#include "MemAllocator.h"
#include "ReceiveMarks.h"

// Screens samples arriving at an input pin and keeps the allocator agreed with upstream. Upstream
// settles the allocator through GetAllocator and NotifyAllocator, then delivers through Receive,
// which checks the streaming state, fills m_SampleProps and checks a type carried by the sample.
// The flushing and run-time error flags make Receive turn samples away until EndFlush or Inactive
// clears them. Allocator hand-over and the flush calls run under m_pLock.
CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock,
                             HRESULT *phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT), m_pAllocator(nullptr),
      m_bReadOnly(FALSE), m_bFlushing(FALSE), m_SampleProps() {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) {
    m_pAllocator->Release();
  }
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IMemInputPin)) {
    return GetInterface(static_cast<IMemInputPin *>(this), ppv);
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator **ppAllocator) {
  if (!ppAllocator) {
    return E_POINTER;
  }
  CAutoLock lock(m_pLock);
  *ppAllocator = nullptr;
  // Created on first demand and kept, so repeated calls offer the same allocator until
  // NotifyAllocator replaces it or BreakConnect drops it.
  if (!m_pAllocator) {
    const HRESULT hr = CMemAllocator::Create(&m_pAllocator);
    if (FAILED(hr)) {
      return hr;
    }
  }
  *ppAllocator = m_pAllocator;
  // This reference is the caller's; the pin keeps its own in m_pAllocator.
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) {
  if (!pAllocator) {
    return E_POINTER;
  }
  CAutoLock lock(m_pLock);
  // Taken before the old one is released: upstream may hand back the very allocator the pin holds,
  // and releasing first could destroy it.
  pAllocator->AddRef();
  if (m_pAllocator) {
    m_pAllocator->Release();
  }
  m_pAllocator = pAllocator;
  m_bReadOnly = bReadOnly;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) { return E_NOTIMPL; }

HRESULT CBaseInputPin::CheckStreaming() {
  // Flushing is tested first, so a pin both flushing and stopped answers S_FALSE. That is a
  // success code, so callers must compare with S_OK rather than use SUCCEEDED.
  if (m_bFlushing) {
    return S_FALSE;
  }
  if (IsStopped()) {
    return VFW_E_WRONG_STATE;
  }
  if (m_bRunTimeError) {
    return VFW_E_RUNTIME_ERROR;
  }
  return S_OK;
}

HRESULT CBaseInputPin::ReadSampleProps(IMediaSample *pSample) {
  IMediaSample2 *pSample2 = nullptr;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(&pSample2)))) {
    // If this fails, the getters below are used instead.
    const HRESULT hr =
        pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE *>(&m_SampleProps));
    pSample2->Release();
    if (SUCCEEDED(hr)) {
      return hr;
    }
  }
  // Wipes what the previous sample or a failed GetProperties left behind, since the flags below
  // are only ever added.
  memset(&m_SampleProps, 0, sizeof(m_SampleProps));
  m_SampleProps.cbData = sizeof(m_SampleProps);
  const HRESULT hrTime = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
  if (SUCCEEDED(hrTime)) {
    // VFW_S_NO_STOP_TIME is a success code too: tStop has been written, but only the start is
    // marked valid.
    m_SampleProps.dwSampleFlags |= hrTime == VFW_S_NO_STOP_TIME
                                       ? AM_SAMPLE_TIMEVALID
                                       : AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  }
  const struct {
    HRESULT hr;
    DWORD dwFlag;
  } aFlags[] = {{pSample->IsSyncPoint(), AM_SAMPLE_SPLICEPOINT},
                {pSample->IsPreroll(), AM_SAMPLE_PREROLL},
                {pSample->IsDiscontinuity(), AM_SAMPLE_DATADISCONTINUITY}};
  for (const auto &flag : aFlags) {
    // These getters answer "no" with S_FALSE, which SUCCEEDED would take for a yes.
    if (flag.hr == S_OK) {
      m_SampleProps.dwSampleFlags |= flag.dwFlag;
    }
  }
  m_SampleProps.lActual = pSample->GetActualDataLength();
  m_SampleProps.cbBuffer = pSample->GetSize();
  m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
  return pSample->GetPointer(&m_SampleProps.pbBuffer);
}

// The sample's own type is asked for directly: a sample may carry a type
// without reporting AM_SAMPLE_TYPECHANGED through IMediaSample2.
HRESULT CBaseInputPin::CheckSampleType(IMediaSample *pSample) {
  AM_MEDIA_TYPE *pmt = nullptr;
  if (pSample->GetMediaType(&pmt) != S_OK || !pmt) {
    return S_OK;
  }
  HRESULT hr = S_OK;
  {
    // The constructor writes hr only on failure, which is why hr starts as S_OK.
    const CMediaType mt(*pmt, &hr);
    if (SUCCEEDED(hr)) {
      hr = CheckMediaType(&mt);
    }
  }
  DeleteMediaType(pmt);
  // Anything but S_OK counts as a refusal, including S_FALSE from CheckMediaType and a failed copy
  // of the type.
  if (hr == S_OK) {
    return S_OK;
  }
  // From here CheckStreaming stops later samples before their type is looked at, so the abort
  // event is not repeated for each of them.
  m_bRunTimeError = TRUE;
  m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
  return VFW_E_INVALIDMEDIATYPE;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample *pSample) {
  if (!pSample) {
    return E_POINTER;
  }
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) {
    return hr;
  }
  RECEIVE_MARK(RECEIVE_MARK_CHECKED);
  hr = ReadSampleProps(pSample);
  if (FAILED(hr)) {
    return hr;
  }
  RECEIVE_MARK(RECEIVE_MARK_PROPS);
  hr = CheckSampleType(pSample);
  RECEIVE_MARK(RECEIVE_MARK_TYPE);
  return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample **pSamples, long nSamples,
                                            long *nSamplesProcessed) {
  if (!pSamples || !nSamplesProcessed) {
    return E_POINTER;
  }
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (*nSamplesProcessed < nSamples) {
    // The count covers accepted samples only: if the third of five returns S_FALSE, the caller
    // gets S_FALSE and a count of 2. With nSamples at zero the result is S_OK and 0.
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) {
      break;
    }
    ++*nSamplesProcessed;
  }
  return hr;
}

// S_OK tells upstream that Receive may block; S_FALSE would promise that it does not.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  m_bRunTimeError = FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    // Decommitted explicitly because upstream may still hold a reference, in which case the
    // Release alone would leave it committed.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return CBasePin::BreakConnect();
}

HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = FALSE;
  m_bFlushing = FALSE;
  // Unlike BreakConnect, this keeps the allocator, as the pin stays connected and may run again.
  return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}

HRESULT CBaseInputPin::PassNotify(Quality &q) {
  // A sink set on the pin takes precedence, and its result is final: the connected pin is not
  // tried after it fails.
  if (m_pQSink) {
    return m_pQSink->Notify(m_pFilter, q);
  }
  if (!m_Connected) {
    return VFW_E_NOT_FOUND;
  }
  IQualityControl *pQC = nullptr;
  HRESULT hr = m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void **>(&pQC));
  if (FAILED(hr)) {
    return VFW_E_NOT_FOUND;
  }
  hr = pQC->Notify(m_pFilter, q);
  pQC->Release();
  return hr;
}

// Quality messages travel upstream; one sent to an input pin is misrouted.
STDMETHODIMP CBaseInputPin::Notify(IBaseFilter *, Quality) { return E_NOTIMPL; }
