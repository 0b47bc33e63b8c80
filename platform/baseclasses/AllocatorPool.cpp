/*
 * Cuts one heap block into evenly spaced buffers and tracks the samples over them in two ways: a
 * stack of free pointers and a flag per sample that is out. TakeFree and Return change both
 * together, so the stack never holds a sample that is flagged as out. No lock is taken here;
 * callers must keep these calls apart.
 */
#include "AllocatorPool.h"

#include <new>

#include "MediaSample.h"

// The block holds every prefix and buffer at one stride, a multiple of the
// alignment, from an aligned start.
CAllocatorPool *CAllocatorPool::Create(CMemAllocator *pAllocator,
                                       const ALLOCATOR_PROPERTIES &props) {
  const LONG cSamples = props.cBuffers;
  const LONG cbStride = props.cbPrefix + props.cbBuffer;
  // The extra cbAlign - 1 bytes leave room to move the start up to an aligned address. Four
  // buffers of 4096 without prefix at alignment 16 need 16384 + 15 = 16399 bytes.
  const ULONGLONG cbBlock = static_cast<ULONGLONG>(cbStride) * cSamples + props.cbAlign - 1;
  if (cbBlock > static_cast<SIZE_T>(-1)) return nullptr;
  CAllocatorPool *pPool = new (std::nothrow) CAllocatorPool();
  if (!pPool) return nullptr;
  pPool->m_pbBlock =
      static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(cbBlock)));
  pPool->m_pSamples = new (std::nothrow) CMediaSample[cSamples];
  pPool->m_ppFree = new (std::nothrow) CMediaSample *[cSamples];
  pPool->m_pbOut = new (std::nothrow) BYTE[cSamples]();
  // The members start as null, so the destructor can clear up a pool of which just a part was
  // allocated.
  if (!pPool->m_pbBlock || !pPool->m_pSamples || !pPool->m_ppFree || !pPool->m_pbOut) {
    delete pPool;
    return nullptr;
  }
  // The mask needs an alignment that is a power of two. At 16, a block at 0x1008 gives a first
  // prefix at 0x1010.
  const UINT_PTR uAlignMask = static_cast<UINT_PTR>(props.cbAlign - 1);
  BYTE *pb = reinterpret_cast<BYTE *>((reinterpret_cast<UINT_PTR>(pPool->m_pbBlock) + uAlignMask) &
                                      ~uAlignMask);
  for (LONG i = 0; i < cSamples; ++i, pb += cbStride) {
    pPool->m_pSamples[i].Attach(pAllocator, pb + props.cbPrefix, props.cbBuffer);
    // Stacked in reverse, so that the first TakeFree pops sample 0.
    pPool->m_ppFree[i] = &pPool->m_pSamples[cSamples - 1 - i];
  }
  pPool->m_cSamples = pPool->m_cFree = cSamples;
  return pPool;
}

CAllocatorPool::~CAllocatorPool() {
  delete[] m_pSamples;
  delete[] m_ppFree;
  delete[] m_pbOut;
  if (m_pbBlock) HeapFree(GetProcessHeap(), 0, m_pbBlock);
}

CMediaSample *CAllocatorPool::TakeFree() {
  if (m_cFree == 0) return nullptr;
  CMediaSample *pSample = m_ppFree[--m_cFree];
  m_pbOut[pSample - m_pSamples] = TRUE;
  return pSample;
}

bool CAllocatorPool::Return(IMediaSample *pSample) {
  const LONG i = IndexOf(pSample);
  // A sample pushed twice could be handed to two users at once, and could run the stack past its
  // m_cSamples places.
  if (i < 0 || !m_pbOut[i]) return false;
  m_pbOut[i] = FALSE;
  m_ppFree[m_cFree++] = &m_pSamples[i];
  return true;
}

LONG CAllocatorPool::IndexOf(IMediaSample *pSample) const {
  const UINT_PTR p = reinterpret_cast<UINT_PTR>(pSample);
  // Compares addresses of the IMediaSample part, which lie sizeof(CMediaSample) apart from sample
  // to sample. The division rounds down, so the check below rejects a pointer into the middle of
  // one.
  const UINT_PTR pFirst = reinterpret_cast<UINT_PTR>(static_cast<IMediaSample *>(m_pSamples));
  if (!m_pSamples || p < pFirst) return -1;
  const UINT_PTR i = (p - pFirst) / sizeof(CMediaSample);
  if (i >= static_cast<UINT_PTR>(m_cSamples) ||
      static_cast<IMediaSample *>(&m_pSamples[i]) != pSample) {
    return -1;
  }
  return static_cast<LONG>(i);
}
