// The input pin of CCollectSink: type filter, allocator options, the hold,
// and the record of everything that arrives. Internal to graphkit.
#ifndef ZELT_GRAPHKIT_COLLECTSINKPIN_H
#define ZELT_GRAPHKIT_COLLECTSINKPIN_H

#include "CollectSink.h"

class CCollectSinkPin : public CBaseInputPin {
public:
  CCollectSinkPin(CCollectSink *pFilter, HRESULT *phr);
  ~CCollectSinkPin() override;

  HRESULT CheckMediaType(const CMediaType *pmt) override;
  STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
  STDMETHODIMP Receive(IMediaSample *pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  void Record(CCollectedItem &&item);  // appends and wakes waiters
  void Reset();
  IMemAllocator *Allocator();  // with a reference, or null
  // Until an end of stream, or (unless bEndOfStream) nSamples samples.
  BOOL WaitFor(LONG nSamples, BOOL bEndOfStream, DWORD dwMilliseconds);

  // Configuration (while stopped).
  std::vector<CMediaType> m_accepted;
  BOOL m_bCountOnly;
  BOOL m_bOfferAllocator;
  BOOL m_bRuntimeAllocator;
  BOOL m_bHasRequirements;
  ALLOCATOR_PROPERTIES m_requirements;
  volatile LONG m_lHoldAfter;  // -1: no hold
  HANDLE m_hWake;              // auto reset: the hold should look again
  LONG m_lRefuseAfter;         // -1: no refusal
  HRESULT m_hrRefusal;

  // Results, guarded by m_csRecord.
  CCritSec m_csRecord;
  LONG m_cWaiters;  // threads in WaitFor: a record signals m_hArrived only for them
  std::vector<CCollectedItem> m_items;
  LONG m_cSamples;
  LONGLONG m_cbBytes;
  LONG m_cEndOfStream;
  LONG m_cGetAllocator;
  ALLOCATOR_PROPERTIES m_propActive;

private:
  // S_OK to go on with the sample; S_FALSE (flushing), VFW_E_WRONG_STATE
  // (stopped) or VFW_E_TIMEOUT when the hold ends otherwise.
  HRESULT Hold();
  void RecordSample(IMediaSample *pSample);
  // m_csRecord held: whether the change just recorded has waiters to wake.
  BOOL HasWaiters() const { return m_cWaiters > 0; }

  HANDLE m_hArrived;  // auto reset: something was recorded
  volatile LONG m_bActive;
};

#endif
