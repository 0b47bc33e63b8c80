// CMemAllocator: the framework's memory allocator, a pool of cBuffers
// samples in one block. A slim reader/writer lock guards the pool and a
// condition variable wakes a GetBuffer that waits for a free sample, so
// neither GetBuffer nor a sample's last Release takes a kernel object while
// a buffer is free; under Wine every kernel object call is a round trip to
// the wineserver.
#ifndef ZELT_BASECLASSES_MEMALLOCATOR_H
#define ZELT_BASECLASSES_MEMALLOCATOR_H

#include "ComBase.h"
#include <strmif.h>

class CAllocatorPool;  // AllocatorPool.h, the allocator's own

class CMemAllocator : public CUnknown, public IMemAllocatorCallbackTemp {
public:
  // A new allocator in *ppAllocator with one reference, or E_OUTOFMEMORY.
  static HRESULT Create(IMemAllocator **ppAllocator);

  DECLARE_IUNKNOWN
  // Adds IMemAllocator and IMemAllocatorCallbackTemp.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

  // Only while decommitted with every sample back. cbAlign must be a power
  // of two; the buffers are at least one, and each prefix plus buffer is
  // rounded up to a multiple of cbAlign (cbBuffer grows), so every prefix
  // starts aligned.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *pRequest,
                             ALLOCATOR_PROPERTIES *pActual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES *pProps) override;
  // Allocates the pool, unless the memory of an earlier commit is still
  // there because samples were out at the Decommit.
  STDMETHODIMP Commit() override;
  // Fails further GetBuffer calls and wakes the waiting ones with
  // VFW_E_NOT_COMMITTED; the memory goes when the last sample is back.
  STDMETHODIMP Decommit() override;
  // Waits, bounded only by a sample's return or a Decommit, unless
  // AM_GBF_NOWAIT (VFW_E_TIMEOUT at once). The times are ignored. Each
  // sample out holds a reference on the allocator.
  STDMETHODIMP GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *pStartTime,
                         REFERENCE_TIME *pEndTime, DWORD dwFlags) override;
  // Called by a sample's last Release: the sample is free again and its
  // reference on the allocator ends. E_INVALIDARG for a sample that is not
  // one of this pool's handed out, so none comes back twice.
  STDMETHODIMP ReleaseBuffer(IMediaSample *pBuffer) override;

  // IMemAllocatorCallbackTemp: NotifyRelease after each sample's return,
  // outside the allocator's lock; the callback is held until replaced.
  STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp *pNotify) override;
  STDMETHODIMP GetFreeCount(LONG *plBuffersFree) override;

private:
  CMemAllocator();
  ~CMemAllocator() override;

  // With the lock held.
  HRESULT AllocatePool();
  // With the lock held: the pool when it may go (decommitted, every sample
  // back), taken from the allocator for the caller to delete outside the
  // lock; else null.
  CAllocatorPool *DetachPool();

  SRWLOCK m_lock;
  CONDITION_VARIABLE m_cvFree;  // a sample came back, or the allocator was decommitted
  ALLOCATOR_PROPERTIES m_props;
  BOOL m_bPropsSet;
  BOOL m_bCommitted;
  CAllocatorPool *m_pPool;  // null until a commit, and after the memory went
  LONG m_cWaiting;          // threads waiting in GetBuffer
  IMemAllocatorNotifyCallbackTemp *m_pNotify;
};

#endif
