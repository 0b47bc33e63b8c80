// The memory source's pin: type, buffers, and the streaming thread that
// delivers the list.
#include <string.h>
#include <algorithm>
#include "MemorySourcePin.h"
#include "ZeltTimeouts.h"  // kSourceThreadStopMs

// Delivers a list of samples from a streaming thread. Connecting settles the type and the
// allocator; Active then commits the allocator and starts the thread, whose Stream sends a
// segment, hands each sample to DeliverAt and may close with an end of stream. To end a pass,
// m_bStopRequest is raised, the blocked call is released by a decommit or a flush, and StopThread
// waits. Results and positions are shared under m_csResults.
CMemorySourcePin::CMemorySourcePin(CMemorySource *pFilter, HRESULT *phr)
    : CBaseOutputPin(TEXT("Memory source pin"), pFilter, &pFilter->m_csFilter, phr, L"Out"),
      m_bEndOfStream(TRUE), m_bContinueAfterFailure(FALSE), m_bRuntimeAllocator(FALSE),
      m_cBuffers(4), m_cbBuffer(0), m_cDelivered(0), m_hrEndOfStream(S_FALSE), m_propGranted(),
      m_hDone(CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_hThread(nullptr),
      m_bStopRequest(FALSE), m_tSeekStart(0), m_tSeekStop(MAXLONGLONG), m_tCurrent(0) {
  if (!m_hDone) {
    *phr = HRESULT_FROM_WIN32(GetLastError());
  }
}

CMemorySourcePin::~CMemorySourcePin() {
  StopThread();
  if (m_hDone) {
    CloseHandle(m_hDone);
  }
}

STDMETHODIMP CMemorySourcePin::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IMediaSeeking)) {
    return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMemorySourcePin::CheckMediaType(const CMediaType *pmt) {
  return *pmt == m_mtOffer ? S_OK : S_FALSE;
}

HRESULT CMemorySourcePin::GetMediaType(int iPosition, CMediaType *pMediaType) {
  if (iPosition < 0) {
    return E_INVALIDARG;
  }
  if (iPosition > 0 || !m_mtOffer.IsValid()) {
    return VFW_S_NO_MORE_ITEMS;
  }
  return pMediaType->Set(m_mtOffer);
}

// Takes at least what downstream asked for and what was configured;
// whatever the allocator grants is used (larger samples then fail alone).
HRESULT CMemorySourcePin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pprop) {
  // Starts at 1 so that an empty list, or one with only empty samples, still asks for a usable
  // buffer size.
  long cbLargest = 1;
  for (const CMemorySample &sample : m_samples) {
    cbLargest = std::max(cbLargest, static_cast<long>(sample.m_data.size()));
  }
  pprop->cBuffers = std::max(pprop->cBuffers, m_cBuffers);
  // If downstream asks for 2 buffers of 1024 bytes and the largest sample has 4096, the defaults
  // request 4 of 4096. A configured size of 512 replaces the 4096, so the request becomes 1024.
  pprop->cbBuffer = std::max(pprop->cbBuffer, m_cbBuffer > 0 ? m_cbBuffer : cbLargest);
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = pAlloc->SetProperties(pprop, &actual);
  if (SUCCEEDED(hr)) {
    CAutoLock lock(&m_csResults);
    m_propGranted = actual;
  }
  return hr;
}

HRESULT CMemorySourcePin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) {
  if (!m_bRuntimeAllocator) {
    return CBaseOutputPin::DecideAllocator(pPin, ppAlloc);
  }
  *ppAlloc = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IMemAllocator, reinterpret_cast<void **>(ppAlloc));
  ALLOCATOR_PROPERTIES prop = {};
  // Downstream may have no requirements to give; that is no error, and prop is cleared again in
  // case the failed call wrote to it.
  if (SUCCEEDED(hr) && FAILED(pPin->GetAllocatorRequirements(&prop))) {
    prop = ALLOCATOR_PROPERTIES();
  }
  // The allocator refuses an alignment of 0; 1 means no constraint.
  prop.cbAlign = prop.cbAlign ? prop.cbAlign : 1;
  if (SUCCEEDED(hr)) hr = DecideBufferSize(*ppAlloc, &prop);
  if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
  if (FAILED(hr) && *ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  return hr;
}

HRESULT CMemorySourcePin::Active() {
  const HRESULT hr = CBaseOutputPin::Active();
  return FAILED(hr) ? hr : StartThread();
}

// The decommit makes a GetBuffer in progress fail, so the thread ends.
HRESULT CMemorySourcePin::Inactive() {
  // Raised before the decommit: with m_bContinueAfterFailure set, a failing GetBuffer alone would
  // not end the pass, and the loop would run through the rest of the list recording failures.
  InterlockedExchange(&m_bStopRequest, TRUE);
  const HRESULT hr = CBaseOutputPin::Inactive();
  const HRESULT hrStop = StopThread();
  return FAILED(hr) ? hr : hrStop;
}

void CMemorySourcePin::ResetPositions() {
  CAutoLock lock(&m_csResults);
  m_tSeekStart = 0;
  m_tSeekStop = MAXLONGLONG;
  m_tCurrent = 0;
}

// Each pass starts at the last seek position, with fresh results.
HRESULT CMemorySourcePin::StartThread() {
  {
    CAutoLock lock(&m_csResults);
    m_hrResults.assign(m_samples.size(), CMemorySource::NOT_DELIVERED);
    m_hrEndOfStream = S_FALSE;
    m_tCurrent = m_tSeekStart;
  }
  // The flag and the event are reset before the thread exists. Done later, the new pass could see
  // the old stop request and quit, or a short pass could signal m_hDone and have that signal wiped
  // out.
  InterlockedExchange(&m_bStopRequest, FALSE);
  ResetEvent(m_hDone);
  DWORD dwThreadId = 0;
  m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, &dwThreadId);
  if (!m_hThread) {
    // No pass will run, so anyone in WaitForDone must be let go.
    SetEvent(m_hDone);
    return HRESULT_FROM_WIN32(GetLastError());
  }
  return S_OK;
}

// Whoever stops the thread has made it stop on its own (stop request plus
// a decommit or a flush downstream); this only waits for it, bounded.
HRESULT CMemorySourcePin::StopThread() {
  if (!m_hThread) {
    return S_OK;
  }
  InterlockedExchange(&m_bStopRequest, TRUE);
  // On timeout the handle is kept, so a later call can wait for the same thread again.
  if (WaitForSingleObject(m_hThread, kSourceThreadStopMs) != WAIT_OBJECT_0) {
    return VFW_E_TIMEOUT;
  }
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  return S_OK;
}

DWORD WINAPI CMemorySourcePin::ThreadProc(LPVOID pv) {
  static_cast<CMemorySourcePin *>(pv)->Stream();
  return 0;
}

size_t CMemorySourcePin::FirstSampleAt(REFERENCE_TIME t) const {
  size_t i = 0;
  // With stop times 100, 200 and 300, t = 150 gives index 1 and t = 200 gives index 2. An untimed
  // sample ends the search, since it cannot be placed before t.
  while (i < m_samples.size() && m_samples[i].m_bTimeValid && m_samples[i].m_tStop <= t) {
    ++i;
  }
  return i;
}

// One pass: a new segment, the samples from the seek position up to the
// stop position, and the end of stream when the pass got to the end.
void CMemorySourcePin::Stream() {
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  {
    // The pass works on copies, so a stop position changed without a seek takes effect only in the
    // next pass.
    CAutoLock lock(&m_csResults);
    tStart = m_tSeekStart;
    tStop = m_tSeekStop;
  }
  DeliverNewSegment(tStart, tStop, 1.0);
  BOOL bGoOn = TRUE;
  size_t i = FirstSampleAt(tStart);
  for (; bGoOn && i < m_samples.size(); ++i) {
    const CMemorySample &sample = m_samples[i];
    if (sample.m_bTimeValid && sample.m_tStart >= tStop) {
      // Leaves bGoOn TRUE: reaching the stop position counts as a normal end and still gets the
      // end of stream. A sample that merely overlaps tStop is delivered whole.
      break;
    }
    bGoOn = DeliverAt(i);
  }
  if (bGoOn && m_bEndOfStream && !m_bStopRequest) {
    const HRESULT hr = DeliverEndOfStream();
    CAutoLock lock(&m_csResults);
    m_hrEndOfStream = hr;
  }
  // Signalled last, so that the results are complete for whoever WaitForDone wakes.
  SetEvent(m_hDone);
}

BOOL CMemorySourcePin::DeliverAt(size_t i) {
  if (m_bStopRequest) {
    return FALSE;
  }
  const CMemorySample &sample = m_samples[i];
  const HRESULT hr = DeliverSample(sample);
  {
    // The lock covers only the bookkeeping, not the delivery, which can block for long while other
    // threads ask for results or the position.
    CAutoLock lock(&m_csResults);
    m_hrResults[i] = hr;
    if (sample.m_bTimeValid) {
      m_tCurrent = sample.m_tStop;
    }
  }
  return hr == S_OK || m_bContinueAfterFailure;
}

// Every property is set on every sample: the allocator recycles them.
static HRESULT FillSample(IMediaSample *pOut, const CMemorySample &sample) {
  BYTE *pb = nullptr;
  HRESULT hr = pOut->GetPointer(&pb);
  if (FAILED(hr)) {
    return hr;
  }
  const long cb = static_cast<long>(sample.m_data.size());
  if (cb > pOut->GetSize()) {
    // Checked before any copying; the sample then goes back to the allocator undelivered.
    return VFW_E_BUFFER_OVERFLOW;
  }
  if (cb > 0) {
    memcpy(pb, sample.m_data.data(), cb);
  }
  REFERENCE_TIME tStart = sample.m_tStart;
  REFERENCE_TIME tStop = sample.m_tStop;
  pOut->SetActualDataLength(cb);
  // Null pointers clear the times that a recycled sample may still carry.
  pOut->SetTime(sample.m_bTimeValid ? &tStart : nullptr, sample.m_bTimeValid ? &tStop : nullptr);
  pOut->SetSyncPoint(sample.m_bSyncPoint);
  pOut->SetDiscontinuity(sample.m_bDiscontinuity);
  pOut->SetPreroll(sample.m_bPreroll);
  if (sample.m_mtChanged) {
    hr = pOut->SetMediaType(const_cast<CMediaType *>(&*sample.m_mtChanged));
  }
  return hr;
}

HRESULT CMemorySourcePin::DeliverSample(const CMemorySample &sample) {
  IMediaSample *pOut = nullptr;
  HRESULT hr = GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
  if (FAILED(hr)) {
    return hr;
  }
  hr = FillSample(pOut, sample);
  if (SUCCEEDED(hr)) {
    hr = Deliver(pOut);
    InterlockedIncrement(&m_cDelivered);
  }
  // Drops only this pin's reference. Without it the buffers would not return to the allocator and
  // GetDeliveryBuffer would soon block.
  pOut->Release();
  return hr;
}
