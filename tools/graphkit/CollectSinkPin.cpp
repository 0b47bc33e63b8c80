// The collecting sink's input pin: what it accepts, and the record of what
// arrives.
#include <string.h>
#include "CollectSinkPin.h"
#include "Deadline.h"
#include "ZeltTimeouts.h"  // kSinkHoldMs: a forgotten hold fails a test instead of hanging it

// The pin shares the filter's lock for its connection state, while the record has a lock of its
// own, so reading results does not wait for the filter.
CCollectSinkPin::CCollectSinkPin(CCollectSink *pFilter, HRESULT *phr)
    : CBaseInputPin(TEXT("Collecting sink pin"), pFilter, &pFilter->m_csFilter, phr, L"In"),
      m_bCountOnly(FALSE), m_bOfferAllocator(TRUE), m_bRuntimeAllocator(FALSE),
      m_bHasRequirements(FALSE), m_requirements(), m_lHoldAfter(-1),
      m_hWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)), m_lRefuseAfter(-1), m_hrRefusal(S_OK),
      m_cWaiters(0), m_cSamples(0), m_cbBytes(0), m_cEndOfStream(0), m_cGetAllocator(0),
      m_propActive(), m_hArrived(CreateEventW(nullptr, FALSE, FALSE, nullptr)), m_bActive(FALSE) {
  // One error covers either event; the destructor tests each handle because just one may exist.
  if (!m_hWake || !m_hArrived) {
    *phr = E_OUTOFMEMORY;
  }
}

CCollectSinkPin::~CCollectSinkPin() {
  if (m_hWake) CloseHandle(m_hWake);
  if (m_hArrived) CloseHandle(m_hArrived);
}

HRESULT CCollectSinkPin::CheckMediaType(const CMediaType *pmt) {
  if (m_accepted.empty()) {
    return S_OK;
  }
  for (const CMediaType &accepted : m_accepted) {
    // The accepted type is the pattern, so its GUID_NULL fields are the wildcards, not those of
    // the type offered.
    if (pmt->MatchesPartial(&accepted)) {
      return S_OK;
    }
  }
  return S_FALSE;
}

STDMETHODIMP CCollectSinkPin::GetAllocator(IMemAllocator **ppAllocator) {
  {
    // Counted before the options are looked at, so refused calls count too. The inner scope drops
    // this lock before m_pLock is taken below.
    CAutoLock lock(&m_csRecord);
    ++m_cGetAllocator;
  }
  if (!m_bOfferAllocator) {
    if (ppAllocator) *ppAllocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
  }
  if (m_bRuntimeAllocator && ppAllocator) {
    CAutoLock lock(m_pLock);
    // Created once and kept in m_pAllocator, so that the base class hands out this allocator
    // instead of making its own.
    if (!m_pAllocator) {
      const HRESULT hr =
          CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                           reinterpret_cast<void **>(&m_pAllocator));
      if (FAILED(hr)) {
        *ppAllocator = nullptr;
        return hr;
      }
    }
  }
  return CBaseInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CCollectSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) {
  if (!pProps) {
    return E_POINTER;
  }
  if (!m_bHasRequirements) {
    return E_NOTIMPL;
  }
  *pProps = m_requirements;
  return S_OK;
}

IMemAllocator *CCollectSinkPin::Allocator() {
  CAutoLock lock(m_pLock);
  if (m_pAllocator) {
    // The reference is added under the lock, so the allocator cannot be replaced between the test
    // and the AddRef.
    m_pAllocator->AddRef();
  }
  return m_pAllocator;
}

HRESULT CCollectSinkPin::Hold() {
  // One deadline for the whole hold; waking up does not extend it.
  const CDeadline deadline = CDeadline::AfterMs(kSinkHoldMs);
  // The sample in hand is not counted yet: with a limit of 2 the first two pass at counts 0 and 1,
  // and the third blocks at count 2.
  while (m_lHoldAfter >= 0 && m_cSamples >= m_lHoldAfter) {
    // One event serves a changed limit, a flush and a stop, so each wakeup tests all three. A
    // signal left from earlier costs one extra pass.
    if (IsFlushing()) return S_FALSE;
    if (!m_bActive) return VFW_E_WRONG_STATE;
    if (deadline.Passed() || WaitForSingleObject(m_hWake, deadline.MsLeft()) != WAIT_OBJECT_0) {
      return VFW_E_TIMEOUT;
    }
  }
  return S_OK;
}

// The event is set only while someone waits: a kernel call per sample
// would be most of what a count-only sink costs.
void CCollectSinkPin::Record(CCollectedItem &&item) {
  BOOL bWake;
  {
    CAutoLock lock(&m_csRecord);
    // Read before the item is moved away, and counted even when nothing is stored.
    if (item.m_kind == CollectKind::EndOfStream) ++m_cEndOfStream;
    if (!m_bCountOnly) m_items.push_back(std::move(item));
    bWake = HasWaiters();
  }
  // Signalled after the lock is released, so that the woken thread does not run straight into it.
  if (bWake) SetEvent(m_hArrived);
}

void CCollectSinkPin::RecordSample(IMediaSample *pSample) {
  const LONG lActual = pSample->GetActualDataLength();
  if (m_bCountOnly) {
    BOOL bWake;
    {
      CAutoLock lock(&m_csRecord);
      ++m_cSamples;
      m_cbBytes += lActual;
      bWake = HasWaiters();
    }
    if (bWake) SetEvent(m_hArrived);
    return;
  }
  CCollectedItem item;
  BYTE *pb = nullptr;
  // A sample of length 0 is still recorded and counted, with m_data empty.
  if (SUCCEEDED(pSample->GetPointer(&pb)) && pb && lActual > 0) {
    item.m_data.assign(pb, pb + lActual);
  }
  item.m_lActual = lActual;
  item.m_lSize = pSample->GetSize();
  item.m_hrTime = pSample->GetTime(&item.m_tStart, &item.m_tStop);
  // These calls answer no with S_FALSE, which is a success code too, so SUCCEEDED would be true
  // either way.
  item.m_bSyncPoint = pSample->IsSyncPoint() == S_OK;
  item.m_bDiscontinuity = pSample->IsDiscontinuity() == S_OK;
  item.m_bPreroll = pSample->IsPreroll() == S_OK;
  AM_MEDIA_TYPE *pmt = nullptr;
  item.m_bTypeChanged = pSample->GetMediaType(&pmt) == S_OK;
  // GetMediaType hands over an allocated copy, and null when the type has not changed.
  if (pmt) DeleteMediaType(pmt);
  {
    CAutoLock lock(&m_csRecord);
    ++m_cSamples;
    m_cbBytes += lActual;
  }
  Record(std::move(item));
}

STDMETHODIMP CCollectSinkPin::Receive(IMediaSample *pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // The hold comes before the refusal and the recording, so a sample that a flush, stop or timeout
  // turns away leaves no trace in the record.
  if (hr == S_OK) hr = Hold();
  // A limit of 0 refuses the first sample. Refused samples are not counted, so the count stays at
  // the limit and later ones are refused as well.
  if (hr == S_OK && m_lRefuseAfter >= 0 && m_cSamples >= m_lRefuseAfter) hr = m_hrRefusal;
  if (hr == S_OK) RecordSample(pSample);
  return hr;
}

STDMETHODIMP CCollectSinkPin::EndOfStream() {
  // An end of stream that comes during a flush or while stopped is returned to the caller
  // unrecorded.
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) {
    return hr;
  }
  CCollectedItem item;
  item.m_kind = CollectKind::EndOfStream;
  Record(std::move(item));
  // Recorded first, so that the record already holds the end of stream when the filter acts on it.
  static_cast<CCollectSink *>(m_pFilter)->EndOfStreamArrived();
  return S_OK;
}

STDMETHODIMP CCollectSinkPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  // The base class has marked the pin as flushing by now, so a blocked Hold wakes, sees that and
  // returns S_FALSE.
  SetEvent(m_hWake);
  // An end of stream from before the flush must not complete the new data. The recorded count
  // stays until Reset.
  static_cast<CCollectSink *>(m_pFilter)->ForgetEndOfStream();
  CCollectedItem item;
  item.m_kind = CollectKind::BeginFlush;
  Record(std::move(item));
  return S_OK;
}

STDMETHODIMP CCollectSinkPin::EndFlush() {
  CBaseInputPin::EndFlush();
  CCollectedItem item;
  item.m_kind = CollectKind::EndFlush;
  Record(std::move(item));
  return S_OK;
}

STDMETHODIMP CCollectSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                         double dRate) {
  CBaseInputPin::NewSegment(tStart, tStop, dRate);
  CCollectedItem item;
  item.m_kind = CollectKind::NewSegment;
  item.m_tStart = tStart;
  item.m_tStop = tStop;
  item.m_dRate = dRate;
  Record(std::move(item));
  return S_OK;
}

HRESULT CCollectSinkPin::Active() {
  // Without an allocator the properties of the last activation stay.
  if (m_pAllocator) {
    ALLOCATOR_PROPERTIES props = {};
    m_pAllocator->GetProperties(&props);
    CAutoLock lock(&m_csRecord);
    m_propActive = props;
  }
  InterlockedExchange(&m_bActive, TRUE);
  return CBaseInputPin::Active();
}

HRESULT CCollectSinkPin::Inactive() {
  // Cleared before the signal: a blocked Hold then finds the pin inactive and returns
  // VFW_E_WRONG_STATE instead of waiting on.
  InterlockedExchange(&m_bActive, FALSE);
  SetEvent(m_hWake);
  return CBaseInputPin::Inactive();
}

void CCollectSinkPin::Reset() {
  CAutoLock lock(&m_csRecord);
  m_items.clear();
  // Hold and the refusal compare with this count, so their limits start afresh here. The
  // GetAllocator count and the active properties are left alone.
  m_cSamples = 0;
  m_cbBytes = 0;
  m_cEndOfStream = 0;
}

// Counted as a waiter under the lock that guards the test, so that no
// record between the test and the wait goes unsignalled.
BOOL CCollectSinkPin::WaitFor(LONG nSamples, BOOL bEndOfStream, DWORD dwMilliseconds) {
  const CDeadline deadline = CDeadline::AfterMs(dwMilliseconds);
  for (;;) {
    {
      CAutoLock lock(&m_csRecord);
      // An end of stream satisfies a wait for samples too, since no more may come and the wait
      // would run to its timeout.
      if (m_cEndOfStream > 0 || (!bEndOfStream && m_cSamples >= nSamples)) return TRUE;
      ++m_cWaiters;
    }
    // A signal says only that something was recorded, so the loop tests the condition again after
    // each one.
    const BOOL bTimedOut =
        deadline.Passed() || WaitForSingleObject(m_hArrived, deadline.MsLeft()) == WAIT_TIMEOUT;
    {
      CAutoLock lock(&m_csRecord);
      --m_cWaiters;
    }
    if (bTimedOut) return FALSE;
  }
}
