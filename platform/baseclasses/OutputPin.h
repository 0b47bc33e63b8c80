// Output pin: allocator decision and delivery downstream.
#ifndef ZELT_BASECLASSES_OUTPUTPIN_H
#define ZELT_BASECLASSES_OUTPUTPIN_H

#include "BasePin.h"

class CBaseOutputPin : public CBasePin {
public:
  CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                 LPCWSTR pName);
  ~CBaseOutputPin() override;

  // Sizes the buffers of an allocator; called by DecideAllocator.
  virtual HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pprop) = 0;
  // First the downstream pin's allocator (GetAllocator, DecideBufferSize,
  // NotifyAllocator); when any of that fails, the framework's CMemAllocator
  // made here, sized with the same properties record. pprop starts as the
  // downstream pin's GetAllocatorRequirements (zero where it states
  // nothing), cbAlign raised to 1 when 0.
  virtual HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **pAlloc);
  virtual HRESULT InitAllocator(IMemAllocator **ppAlloc);

  virtual HRESULT GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStartTime,
                                    REFERENCE_TIME *pEndTime, DWORD dwFlags);
  // VFW_E_NOT_CONNECTED when there is no downstream IMemInputPin.
  virtual HRESULT Deliver(IMediaSample *pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  HRESULT CheckConnect(IPin *pPin) override;            // needs IMemInputPin
  HRESULT CompleteConnect(IPin *pReceivePin) override;  // DecideAllocator
  HRESULT BreakConnect() override;                      // allocator decommitted and released
  HRESULT Active() override;                            // commits the allocator
  HRESULT Inactive() override;                          // decommits it

  // Called upstream on an output pin: E_UNEXPECTED.
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

protected:
  IMemAllocator *m_pAllocator;  // holds a reference
  IMemInputPin *m_pInputPin;    // holds a reference while connected

private:
  // DecideBufferSize on pAlloc, then hands it to pPin.
  HRESULT OfferAllocator(IMemInputPin *pPin, IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pprop);
};

#endif
