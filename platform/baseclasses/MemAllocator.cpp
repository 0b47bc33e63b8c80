// The framework's memory allocator: properties, commit and decommit, and
// the pool's hand-out and return under a slim reader/writer lock.
#include <new>
#include <vfwmsgs.h>
#include "AllocatorPool.h"
#include "MediaSample.h"
#include "MemAllocator.h"

// Hands out media samples from a fixed pool and takes them back, all under one lock. SetProperties
// must succeed before Commit, which builds the pool; GetBuffer then takes a free sample or sleeps,
// and ReleaseBuffer returns it and wakes one sleeper. The pool outlives a Decommit while samples
// are out, and whichever of Decommit and ReleaseBuffer finds them all back deletes it.
// NotifyRelease and that deletion wait until the lock is dropped, since a thread cannot take an
// SRW lock twice.
HRESULT CMemAllocator::Create(IMemAllocator **ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CMemAllocator *pAllocator = new (std::nothrow) CMemAllocator();
  *ppAllocator = pAllocator;
  if (!pAllocator) return E_OUTOFMEMORY;
  pAllocator->NonDelegatingAddRef();
  return S_OK;
}

CMemAllocator::CMemAllocator()
    : CUnknown(TEXT("Memory allocator"), nullptr), m_props(), m_bPropsSet(FALSE),
      m_bCommitted(FALSE), m_pPool(nullptr), m_cWaiting(0), m_pNotify(nullptr) {
  InitializeSRWLock(&m_lock);
  InitializeConditionVariable(&m_cvFree);
}

// No sample is out: each holds a reference.
CMemAllocator::~CMemAllocator() {
  delete m_pPool;
  if (m_pNotify) m_pNotify->Release();
}

STDMETHODIMP CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IMemAllocator) || IsEqualIID(riid, IID_IMemAllocatorCallbackTemp)) {
    return GetInterface(static_cast<IMemAllocatorCallbackTemp *>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The actual properties for a request, or the failure: S_OK when valid.
static HRESULT RoundProperties(const ALLOCATOR_PROPERTIES &request, ALLOCATOR_PROPERTIES *pActual) {
  const LONG cbAlign = request.cbAlign;
  // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 12 & 11 is 8 and fails.
  if (cbAlign <= 0 || (cbAlign & (cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (request.cbBuffer < 0 || request.cbPrefix < 0) return E_INVALIDARG;
  // LONGLONG keeps the sum from overflowing, and -cbAlign is a mask that clears the low bits. With
  // cbAlign 16, cbPrefix 4 and cbBuffer 100: 119 & -16 = 112, so cbBuffer becomes 112 - 4 = 108.
  const LONGLONG cbStride =
      (static_cast<LONGLONG>(request.cbPrefix) + request.cbBuffer + cbAlign - 1) & -cbAlign;
  if (cbStride > MAXLONG) return E_INVALIDARG;
  pActual->cBuffers = request.cBuffers > 0 ? request.cBuffers : 1;
  pActual->cbBuffer = static_cast<LONG>(cbStride) - request.cbPrefix;
  pActual->cbAlign = cbAlign;
  pActual->cbPrefix = request.cbPrefix;
  return S_OK;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES *pRequest,
                                          ALLOCATOR_PROPERTIES *pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  ALLOCATOR_PROPERTIES props = {};
  HRESULT hr = RoundProperties(*pRequest, &props);
  AcquireSRWLockExclusive(&m_lock);
  // These state errors replace a RoundProperties failure. On any failure m_props and *pActual stay
  // as they were.
  if (m_bCommitted) {
    hr = VFW_E_ALREADY_COMMITTED;
  } else if (m_pPool && !m_pPool->AllBack()) {
    hr = VFW_E_BUFFERS_OUTSTANDING;
  }
  if (hr == S_OK) {
    m_props = props;
    m_bPropsSet = TRUE;
    *pActual = props;
  }
  ReleaseSRWLockExclusive(&m_lock);
  return hr;
}

STDMETHODIMP CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES *pProps) {
  if (!pProps) return E_POINTER;
  AcquireSRWLockShared(&m_lock);
  *pProps = m_props;
  ReleaseSRWLockShared(&m_lock);
  return S_OK;
}

HRESULT CMemAllocator::AllocatePool() {
  m_pPool = CAllocatorPool::Create(this, m_props);
  return m_pPool ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMemAllocator::Commit() {
  AcquireSRWLockExclusive(&m_lock);
  HRESULT hr = S_OK;
  if (!m_bPropsSet) {
    hr = VFW_E_SIZENOTSET;
  } else if (!m_bCommitted && !m_pPool) {
    hr = AllocatePool();
  }
  // A pool kept since an earlier commit still fits m_props, because SetProperties refuses changes
  // while samples are out. Committing twice changes nothing and succeeds.
  if (hr == S_OK) m_bCommitted = TRUE;
  ReleaseSRWLockExclusive(&m_lock);
  return hr;
}

CAllocatorPool *CMemAllocator::DetachPool() {
  CAllocatorPool *pPool = nullptr;
  if (!m_bCommitted && m_pPool && m_pPool->AllBack()) {
    pPool = m_pPool;
    m_pPool = nullptr;
  }
  return pPool;
}

STDMETHODIMP CMemAllocator::Decommit() {
  AcquireSRWLockExclusive(&m_lock);
  // Cleared first: DetachPool gives up the pool only when decommitted, and woken threads must find
  // FALSE.
  m_bCommitted = FALSE;
  CAllocatorPool *pPool = DetachPool();
  const BOOL bWake = m_cWaiting > 0;
  ReleaseSRWLockExclusive(&m_lock);
  if (bWake) WakeAllConditionVariable(&m_cvFree);
  delete pPool;
  return S_OK;
}

STDMETHODIMP CMemAllocator::GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *, REFERENCE_TIME *,
                                      DWORD dwFlags) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample *pSample = nullptr;
  HRESULT hr = S_OK;
  AcquireSRWLockExclusive(&m_lock);
  // Committed, a pool is there.
  while (m_bCommitted && m_pPool->FreeCount() == 0 && !(dwFlags & AM_GBF_NOWAIT)) {
    ++m_cWaiting;
    // Gives up the lock while asleep and holds it again on return. The loop tests again because
    // another thread may have taken the sample, or the wake may be spurious.
    SleepConditionVariableSRW(&m_cvFree, &m_lock, INFINITE, 0);
    --m_cWaiting;
  }
  if (!m_bCommitted) {
    hr = VFW_E_NOT_COMMITTED;
  } else {
    pSample = m_pPool->TakeFree();
    hr = pSample ? S_OK : VFW_E_TIMEOUT;
  }
  if (pSample) NonDelegatingAddRef();
  ReleaseSRWLockExclusive(&m_lock);
  if (pSample) {
    pSample->HandOut();
    *ppBuffer = pSample;
  }
  return hr;
}

// The wake and the callback come after the lock; the sample's reference
// keeps the allocator alive until the end.
STDMETHODIMP CMemAllocator::ReleaseBuffer(IMediaSample *pBuffer) {
  if (!pBuffer) return E_POINTER;
  AcquireSRWLockExclusive(&m_lock);
  if (!m_pPool || !m_pPool->Return(pBuffer)) {
    ReleaseSRWLockExclusive(&m_lock);
    return E_INVALIDARG;
  }
  const BOOL bWake = m_cWaiting > 0;
  IMemAllocatorNotifyCallbackTemp *pNotify = m_pNotify;
  // Own reference, so that a SetNotify on another thread cannot free the callback before
  // NotifyRelease.
  if (pNotify) pNotify->AddRef();
  CAllocatorPool *pPool = DetachPool();
  ReleaseSRWLockExclusive(&m_lock);
  if (bWake) WakeConditionVariable(&m_cvFree);
  if (pNotify) {
    pNotify->NotifyRelease();
    pNotify->Release();
  }
  // The last return after a Decommit frees the pool here, so the caller must not use the sample
  // afterwards. Release comes last because it may destroy this allocator.
  delete pPool;
  Release();
  return S_OK;
}

STDMETHODIMP CMemAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp *pNotify) {
  // Taken before the old one is released, so setting the same callback again cannot drop its last
  // reference.
  if (pNotify) pNotify->AddRef();
  AcquireSRWLockExclusive(&m_lock);
  IMemAllocatorNotifyCallbackTemp *pOld = m_pNotify;
  m_pNotify = pNotify;
  ReleaseSRWLockExclusive(&m_lock);
  if (pOld) pOld->Release();
  return S_OK;
}

STDMETHODIMP CMemAllocator::GetFreeCount(LONG *plBuffersFree) {
  if (!plBuffersFree) return E_POINTER;
  AcquireSRWLockShared(&m_lock);
  *plBuffersFree = m_pPool ? m_pPool->FreeCount() : 0;
  ReleaseSRWLockShared(&m_lock);
  return S_OK;
}
