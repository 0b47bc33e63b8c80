// The framework's memory allocator: properties, commit and decommit, and
// the pool's hand-out and return under a slim reader/writer lock.
#include <new>
#include <vfwmsgs.h>
#include "MediaSample.h"
#include "MemAllocator.h"

LONG CAllocatorPool::IndexOf(IMediaSample *pSample) const {
  const UINT_PTR p = reinterpret_cast<UINT_PTR>(pSample);
  const UINT_PTR pFirst = reinterpret_cast<UINT_PTR>(static_cast<IMediaSample *>(m_pSamples));
  if (!m_pSamples || p < pFirst) return -1;
  const UINT_PTR i = (p - pFirst) / sizeof(CMediaSample);
  if (i >= static_cast<UINT_PTR>(m_cSamples) ||
      static_cast<IMediaSample *>(&m_pSamples[i]) != pSample) {
    return -1;
  }
  return static_cast<LONG>(i);
}

void CAllocatorPool::Free() {
  delete[] m_pSamples;
  delete[] m_ppFree;
  delete[] m_pbOut;
  if (m_pbBlock) HeapFree(GetProcessHeap(), 0, m_pbBlock);
  *this = CAllocatorPool();
}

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
      m_bCommitted(FALSE), m_cWaiting(0), m_pNotify(nullptr) {
  InitializeSRWLock(&m_lock);
  InitializeConditionVariable(&m_cvFree);
}

// No sample is out: each holds a reference.
CMemAllocator::~CMemAllocator() {
  m_pool.Free();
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
  if (cbAlign <= 0 || (cbAlign & (cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (request.cbBuffer < 0 || request.cbPrefix < 0) return E_INVALIDARG;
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
  if (m_bCommitted) {
    hr = VFW_E_ALREADY_COMMITTED;
  } else if (m_pool.m_cFree != m_pool.m_cSamples) {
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

// The block holds every prefix and buffer at one stride, a multiple of the
// alignment, from an aligned start.
HRESULT CMemAllocator::AllocatePool() {
  const LONG cSamples = m_props.cBuffers;
  const LONG cbStride = m_props.cbPrefix + m_props.cbBuffer;
  const ULONGLONG cbBlock = static_cast<ULONGLONG>(cbStride) * cSamples + m_props.cbAlign - 1;
  if (cbBlock > static_cast<SIZE_T>(-1)) return E_OUTOFMEMORY;
  CAllocatorPool pool;
  pool.m_pbBlock =
      static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(cbBlock)));
  pool.m_pSamples = new (std::nothrow) CMediaSample[cSamples];
  pool.m_ppFree = new (std::nothrow) CMediaSample *[cSamples];
  pool.m_pbOut = new (std::nothrow) BYTE[cSamples]();
  if (!pool.m_pbBlock || !pool.m_pSamples || !pool.m_ppFree || !pool.m_pbOut) {
    pool.Free();
    return E_OUTOFMEMORY;
  }
  const UINT_PTR uAlignMask = static_cast<UINT_PTR>(m_props.cbAlign - 1);
  BYTE *pb = reinterpret_cast<BYTE *>((reinterpret_cast<UINT_PTR>(pool.m_pbBlock) + uAlignMask) &
                                      ~uAlignMask);
  for (LONG i = 0; i < cSamples; ++i, pb += cbStride) {
    pool.m_pSamples[i].Attach(this, pb + m_props.cbPrefix, m_props.cbBuffer);
    pool.m_ppFree[i] = &pool.m_pSamples[cSamples - 1 - i];
  }
  pool.m_cSamples = pool.m_cFree = cSamples;
  m_pool = pool;
  return S_OK;
}

STDMETHODIMP CMemAllocator::Commit() {
  AcquireSRWLockExclusive(&m_lock);
  HRESULT hr = S_OK;
  if (!m_bPropsSet) {
    hr = VFW_E_SIZENOTSET;
  } else if (!m_bCommitted && !m_pool.m_pSamples) {
    hr = AllocatePool();
  }
  if (hr == S_OK) m_bCommitted = TRUE;
  ReleaseSRWLockExclusive(&m_lock);
  return hr;
}

CAllocatorPool CMemAllocator::DetachPool() {
  CAllocatorPool pool;
  if (!m_bCommitted && m_pool.m_cFree == m_pool.m_cSamples) {
    pool = m_pool;
    m_pool = CAllocatorPool();
  }
  return pool;
}

STDMETHODIMP CMemAllocator::Decommit() {
  AcquireSRWLockExclusive(&m_lock);
  m_bCommitted = FALSE;
  CAllocatorPool pool = DetachPool();
  const BOOL bWake = m_cWaiting > 0;
  ReleaseSRWLockExclusive(&m_lock);
  if (bWake) WakeAllConditionVariable(&m_cvFree);
  pool.Free();
  return S_OK;
}

STDMETHODIMP CMemAllocator::GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *, REFERENCE_TIME *,
                                      DWORD dwFlags) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample *pSample = nullptr;
  HRESULT hr = S_OK;
  AcquireSRWLockExclusive(&m_lock);
  while (m_bCommitted && m_pool.m_cFree == 0 && !(dwFlags & AM_GBF_NOWAIT)) {
    ++m_cWaiting;
    SleepConditionVariableSRW(&m_cvFree, &m_lock, INFINITE, 0);
    --m_cWaiting;
  }
  if (!m_bCommitted) {
    hr = VFW_E_NOT_COMMITTED;
  } else if (m_pool.m_cFree == 0) {
    hr = VFW_E_TIMEOUT;
  } else {
    pSample = m_pool.m_ppFree[--m_pool.m_cFree];
    m_pool.m_pbOut[pSample - m_pool.m_pSamples] = TRUE;
    NonDelegatingAddRef();
  }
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
  const LONG i = m_pool.IndexOf(pBuffer);
  if (i < 0 || !m_pool.m_pbOut[i]) {
    ReleaseSRWLockExclusive(&m_lock);
    return E_INVALIDARG;
  }
  m_pool.m_pbOut[i] = FALSE;
  m_pool.m_ppFree[m_pool.m_cFree++] = &m_pool.m_pSamples[i];
  const BOOL bWake = m_cWaiting > 0;
  IMemAllocatorNotifyCallbackTemp *pNotify = m_pNotify;
  if (pNotify) pNotify->AddRef();
  CAllocatorPool pool = DetachPool();
  ReleaseSRWLockExclusive(&m_lock);
  if (bWake) WakeConditionVariable(&m_cvFree);
  if (pNotify) {
    pNotify->NotifyRelease();
    pNotify->Release();
  }
  pool.Free();
  Release();
  return S_OK;
}

STDMETHODIMP CMemAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp *pNotify) {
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
  *plBuffersFree = m_pool.m_cFree;
  ReleaseSRWLockShared(&m_lock);
  return S_OK;
}
