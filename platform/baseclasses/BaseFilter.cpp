// IBaseFilter: state changes over the pins, clock, graph membership, pin
// lookup and self-registration through the setup data.
#include <new>
#include <string.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include "BasePin.h"
#include "Enumerators.h"

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec *pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_State(State_Stopped), m_pClock(nullptr), m_tStart(0), m_clsid(clsid),
      m_pLock(pLock), m_pName(nullptr), m_pGraph(nullptr), m_pSink(nullptr), m_PinVersion(1) {}

CBaseFilter::~CBaseFilter() {
  // The graph and sink pointers are not counted, so they are not released here; the clock is.
  delete[] m_pName;
  if (m_pClock) {
    m_pClock->Release();
  }
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  // IBaseFilter derives from IMediaFilter and that from IPersist, so one pointer serves all three.
  if (IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) ||
      IsEqualIID(riid, IID_IPersist)) {
    return GetInterface(static_cast<IBaseFilter *>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IAMovieSetup)) {
    return GetInterface(static_cast<IAMovieSetup *>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID *pClsID) {
  if (!pClsID) {
    return E_POINTER;
  }
  *pClsID = m_clsid;
  return S_OK;
}

// Answers at once: the timeout is unused, and no intermediate state is reported.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE *State) {
  if (!State) {
    return E_POINTER;
  }
  *State = m_State;
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock *pClock) {
  CAutoLock lock(m_pLock);
  // AddRef comes first, so that setting the current clock again cannot destroy it in between.
  if (pClock) {
    pClock->AddRef();
  }
  if (m_pClock) {
    m_pClock->Release();
  }
  m_pClock = pClock;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock **pClock) {
  if (!pClock) {
    return E_POINTER;
  }
  CAutoLock lock(m_pLock);
  *pClock = m_pClock;
  // Having no clock is no failure: the caller gets null and S_OK.
  if (m_pClock) {
    m_pClock->AddRef();
  }
  return S_OK;
}

// Every pin is made inactive, even after a failure, so that a Stop always
// leaves the filter fully stopped (the graph stops a filter whose Pause
// failed half-way). The first failure is reported.
STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = S_OK;
  // Unconnected pins are stopped too, unlike in Pause and Run, which go through
  // ForEachConnectedPin.
  for (int i = 0; i < GetPinCount(); i++) {
    CBasePin *pPin = GetPin(i);
    const HRESULT hrPin = pPin ? pPin->Inactive() : S_OK;
    if (FAILED(hrPin) && SUCCEEDED(hr)) {
      hr = hrPin;
    }
  }
  m_State = State_Stopped;
  return hr;
}

// Calls fn on every connected pin, stopping at the first failure.
template <typename Fn> static HRESULT ForEachConnectedPin(CBaseFilter *pFilter, Fn fn) {
  for (int i = 0; i < pFilter->GetPinCount(); i++) {
    CBasePin *pPin = pFilter->GetPin(i);
    if (pPin && pPin->IsConnected()) {
      const HRESULT hr = fn(pPin);
      if (FAILED(hr)) {
        return hr;
      }
    }
  }
  return S_OK;
}

STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // The pins are activated just on the way up from stopped; from running, this method changes the
  // state alone. After a failure the state stays stopped although earlier pins may be active
  // already, and it takes a Stop to make those inactive.
  if (m_State == State_Stopped) {
    const HRESULT hr = ForEachConnectedPin(this, [](CBasePin *pPin) { return pPin->Active(); });
    if (FAILED(hr)) {
      return hr;
    }
  }
  m_State = State_Paused;
  return S_OK;
}

// Run from stopped pauses first, through the derived class's Pause.
STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  // Stored before any pin runs, and kept even if the call then fails.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // Pause takes m_pLock again while it is held here, so the lock must be one that its owner can
    // enter twice.
    const HRESULT hr = Pause();
    if (FAILED(hr)) {
      return hr;
    }
  }
  // A Run while running records the new start time but does not call the pins again. If a pin
  // fails, the state stays what it was before this step, normally paused.
  if (m_State != State_Running) {
    const HRESULT hr =
        ForEachConnectedPin(this, [tStart](CBasePin *pPin) { return pPin->Run(tStart); });
    if (FAILED(hr)) {
      return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins **ppEnum) {
  if (!ppEnum) {
    return E_POINTER;
  }
  *ppEnum = nullptr;
  CEnumPins *pEnum = new (std::nothrow) CEnumPins(this, nullptr);
  if (!pEnum) {
    return E_OUTOFMEMORY;
  }
  // The caller's reference comes from this query. No Release follows, so the enumerator must start
  // without a count of its own.
  return pEnum->QueryInterface(IID_IEnumPins, reinterpret_cast<void **>(ppEnum));
}

// Whether pPin's id (IPin::QueryId) is Id.
static bool HasPinId(IPin *pPin, LPCWSTR Id) {
  LPWSTR pId = nullptr;
  // A pin that cannot give its id counts as no match, and FindPin goes on to the next one.
  if (FAILED(pPin->QueryId(&pId))) {
    return false;
  }
  const bool bMatch = wcscmp(pId, Id) == 0;
  // QueryId allocates the string and leaves it to its caller to free.
  CoTaskMemFree(pId);
  return bMatch;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin **ppPin) {
  if (!Id || !ppPin) {
    return E_POINTER;
  }
  *ppPin = nullptr;
  CAutoLock lock(m_pLock);
  for (int i = 0; i < GetPinCount(); i++) {
    IPin *pPin = GetPin(i);
    if (pPin && HasPinId(pPin, Id)) {
      // The reference is taken under the lock, and the caller has to release it.
      pPin->AddRef();
      *ppPin = pPin;
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO *pInfo) {
  if (!pInfo) {
    return E_POINTER;
  }
  CAutoLock lock(m_pLock);
  pInfo->achName[0] = L'\0';
  if (m_pName) {
    // wcsncpy writes no terminator when the name fills the space, so the next line sets one.
    // Longer names are cut to MAX_FILTER_NAME - 1 characters.
    wcsncpy(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
    pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
  }
  pInfo->pGraph = m_pGraph;
  if (m_pGraph) {
    // The caller releases pGraph when it is not null.
    m_pGraph->AddRef();
  }
  return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  WCHAR *pNewName = nullptr;
  if (pName) {
    const size_t cch = wcslen(pName) + 1;
    // The new name is allocated before any member changes, so running out of memory leaves the old
    // name, graph and sink in place. A null name clears the old one.
    pNewName = new (std::nothrow) WCHAR[cch];
    if (!pNewName) {
      return E_OUTOFMEMORY;
    }
    memcpy(pNewName, pName, cch * sizeof(WCHAR));
  }
  delete[] m_pName;
  m_pName = pNewName;
  m_pGraph = pGraph;
  // The graph owns the filter: holding a reference back would make a cycle.
  m_pSink = nullptr;
  // A null graph means the filter is leaving: m_pGraph and m_pSink both end up null, and
  // NotifyEvent then has nowhere to send. As neither is counted, the graph must make that call
  // before it goes away.
  if (pGraph &&
      SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&m_pSink)))) {
    m_pSink->Release();
  }
  return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR *) { return E_NOTIMPL; }

STDMETHODIMP CBaseFilter::Register() {
  const AMOVIESETUP_FILTER *pSetup = GetSetupData();
  // S_FALSE is a success code: a filter without setup data has nothing to register.
  return pSetup ? AMovieSetupRegisterFilter(pSetup, TRUE) : S_FALSE;
}

STDMETHODIMP CBaseFilter::Unregister() {
  const AMOVIESETUP_FILTER *pSetup = GetSetupData();
  return pSetup ? AMovieSetupRegisterFilter(pSetup, FALSE) : S_FALSE;
}

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  // One read into a local, so that the test and the call use the same pointer. m_pLock is not
  // taken, so it is not held by this method while the graph handles the event.
  IMediaEventSink *pSink = m_pSink;
  if (!pSink) {
    return E_NOTIMPL;
  }
  // The graph counts EC_COMPLETE per renderer, so it must know the sender.
  if (EventCode == EC_COMPLETE) {
    // Replaces whatever the caller passed. The cast matters, since the filter's several bases lie
    // at different addresses and the graph expects the IBaseFilter one.
    EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
  }
  return pSink->Notify(EventCode, EventParam1, EventParam2);
}

BOOL CBaseFilter::IsActive() const {
  CAutoLock lock(m_pLock);
  // Paused counts as active as well as running.
  return m_State != State_Stopped;
}
