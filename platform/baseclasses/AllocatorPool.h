// CAllocatorPool: the memory and the samples of one commit of a
// CMemAllocator, and which of them are free. Private to the allocator: it
// makes a pool on Commit, uses it under its lock, and takes it out under
// the lock to delete it outside (MemAllocator.cpp).
#ifndef ZELT_BASECLASSES_ALLOCATORPOOL_H
#define ZELT_BASECLASSES_ALLOCATORPOOL_H

#include <windows.h>
#include <strmif.h>

class CMediaSample;
class CMemAllocator;

class CAllocatorPool {
public:
  // props.cBuffers samples, each of props.cbBuffer bytes after a prefix of
  // props.cbPrefix, attached to pAllocator; null when memory runs out.
  static CAllocatorPool *Create(CMemAllocator *pAllocator, const ALLOCATOR_PROPERTIES &props);
  ~CAllocatorPool();
  CAllocatorPool(const CAllocatorPool &) = delete;
  CAllocatorPool &operator=(const CAllocatorPool &) = delete;

  LONG FreeCount() const { return m_cFree; }
  bool AllBack() const { return m_cFree == m_cSamples; }
  // A free sample, now marked handed out; null when none is free.
  CMediaSample *TakeFree();
  // The handed-out sample is free again; false when pSample is none of
  // this pool's samples that are out, so that none comes back twice.
  bool Return(IMediaSample *pSample);

private:
  CAllocatorPool() = default;
  // The sample's index if pSample is one of the pool's, else -1.
  LONG IndexOf(IMediaSample *pSample) const;

  BYTE *m_pbBlock = nullptr;
  CMediaSample *m_pSamples = nullptr;  // m_cSamples of them
  CMediaSample **m_ppFree = nullptr;   // a stack of the m_cFree free ones
  BYTE *m_pbOut = nullptr;             // per sample: handed out
  LONG m_cSamples = 0;
  LONG m_cFree = 0;
};

#endif
