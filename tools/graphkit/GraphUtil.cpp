// Graph-building helpers over the runtime's filter graph interfaces.
#include "GraphUtil.h"

#include "Deadline.h"

HRESULT FindPinByDirection(IBaseFilter *pFilter, PIN_DIRECTION dir, IPin **ppPin) {
  if (!pFilter || !ppPin) return E_POINTER;
  *ppPin = nullptr;
  IEnumPins *pEnum = nullptr;
  HRESULT hr = pFilter->EnumPins(&pEnum);
  if (FAILED(hr)) return hr;
  IPin *pPin = nullptr;
  // Stops at the first match in enumeration order, whether or not that pin is already connected.
  while (!*ppPin && pEnum->Next(1, &pPin, nullptr) == S_OK) {
    PIN_DIRECTION pinDir;
    if (SUCCEEDED(pPin->QueryDirection(&pinDir)) && pinDir == dir) {
      *ppPin = pPin;
    } else {
      // Only pins passed over are released; the match keeps its reference, which goes to the
      // caller.
      pPin->Release();
    }
  }
  pEnum->Release();
  return *ppPin ? S_OK : VFW_E_NOT_FOUND;
}

HRESULT ConnectFilters(IFilterGraph *pGraph, IBaseFilter *pUp, IBaseFilter *pDown,
                       const AM_MEDIA_TYPE *pmt) {
  IPin *pOut = nullptr;
  IPin *pIn = nullptr;
  HRESULT hr = FindPinByDirection(pUp, PINDIR_OUTPUT, &pOut);
  if (SUCCEEDED(hr)) hr = FindPinByDirection(pDown, PINDIR_INPUT, &pIn);
  // ConnectDirect puts no other filter in between; with a null pmt the two pins agree on a type
  // themselves.
  if (SUCCEEDED(hr)) hr = pGraph->ConnectDirect(pOut, pIn, pmt);
  // Both pointers start as null, so a search that failed halfway releases just what it found.
  if (pIn) pIn->Release();
  if (pOut) pOut->Release();
  return hr;
}

HRESULT AddFilterByClsid(IFilterGraph *pGraph, REFCLSID clsid, LPCWSTR pName,
                         IBaseFilter **ppFilter) {
  if (!ppFilter) return E_POINTER;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(ppFilter));
  if (FAILED(hr)) return hr;
  hr = pGraph->AddFilter(*ppFilter, pName);
  // On failure the caller gets null and owns nothing; on success the graph and the caller each
  // hold a reference. AddFilter can also succeed with a code other than S_OK, which is passed on.
  if (FAILED(hr)) {
    (*ppFilter)->Release();
    *ppFilter = nullptr;
  }
  return hr;
}

HRESULT RemoveGraphClock(IFilterGraph *pGraph) {
  IMediaFilter *pMediaFilter = nullptr;
  HRESULT hr = pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&pMediaFilter));
  if (FAILED(hr)) return hr;
  // Without a clock, renderers do not wait for presentation times and the graph runs as fast as
  // the data comes.
  hr = pMediaFilter->SetSyncSource(nullptr);
  pMediaFilter->Release();
  return hr;
}

// Pause between tries of a GetEvent that gave up early.
static const DWORD kRetryMs = 5;

// One event off the queue; GetEvent's result (E_ABORT on timeout).
static HRESULT TakeEvent(IMediaEvent *pEvent, DWORD dwMilliseconds, CGraphEvent *pTaken) {
  HRESULT hr = pEvent->GetEvent(&pTaken->m_lCode, &pTaken->m_lParam1, &pTaken->m_lParam2,
                                static_cast<long>(dwMilliseconds));
  // Frees strings or interfaces the parameters may carry. Afterwards the stored values are good as
  // plain numbers only, not to be followed as pointers.
  if (SUCCEEDED(hr)) pEvent->FreeEventParams(pTaken->m_lCode, pTaken->m_lParam1, pTaken->m_lParam2);
  return hr;
}

std::vector<CGraphEvent> DrainEvents(IMediaEvent *pEvent, DWORD dwMilliseconds) {
  std::vector<CGraphEvent> events;
  CGraphEvent taken;
  while (SUCCEEDED(TakeEvent(pEvent, dwMilliseconds, &taken))) {
    events.push_back(taken);
    // Only the first event is waited for: with 200 ms the call waits up to 200 ms once, then
    // empties the queue without waiting.
    dwMilliseconds = 0;
  }
  return events;
}

// The runtime's GetEvent can report E_ABORT before its timeout once an
// event has been taken, so an early E_ABORT is retried until the deadline.
// The queue is looked at once even when no time is given.
HRESULT WaitForEvent(IMediaEvent *pEvent, long lCode, DWORD dwMilliseconds, CGraphEvent *pFound,
                     std::vector<CGraphEvent> *pOthers) {
  const CDeadline deadline = CDeadline::AfterMs(dwMilliseconds);
  for (;;) {
    CGraphEvent taken;
    // Each pass asks only for the time left, so unrelated events do not stretch the total wait.
    HRESULT hr = TakeEvent(pEvent, deadline.MsLeft(), &taken);
    if (hr == E_ABORT) {
      if (deadline.Passed()) return E_ABORT;
      // Keeps the retries from spinning when GetEvent returns at once.
      Sleep(kRetryMs);
      continue;
    }
    if (FAILED(hr)) return hr;
    if (taken.m_lCode == lCode) {
      if (pFound) *pFound = taken;
      return S_OK;
    }
    // Events passed over are off the queue for good; pOthers keeps them in order of arrival.
    if (pOthers) pOthers->push_back(taken);
  }
}

HRESULT MakeWaveType(const WAVEFORMATEX *pwfx, REFGUID subtype, CMediaType *pmt) {
  if (!pwfx || !pmt) return E_POINTER;
  // Built in a local first, so *pmt is unchanged if the format block cannot be allocated.
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  // A sample size of 0 would mark the type as having variable-sized samples, so a zero alignment
  // becomes 1.
  mt.SetSampleSize(pwfx->nBlockAlign ? pwfx->nBlockAlign : 1);
  // The extra bytes must follow the structure in memory: a cbSize of 22 copies 18 + 22 = 40 bytes.
  if (!mt.SetFormat(reinterpret_cast<const BYTE *>(pwfx), sizeof(WAVEFORMATEX) + pwfx->cbSize))
    return E_OUTOFMEMORY;
  *pmt = mt;
  return S_OK;
}
