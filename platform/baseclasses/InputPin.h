// Input pin with IMemInputPin: allocator hand-over, the streaming state
// checks made before a sample is accepted, flushing and run-time errors.
#ifndef ZELT_BASECLASSES_INPUTPIN_H
#define ZELT_BASECLASSES_INPUTPIN_H

#include "BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
  CBaseInputPin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  // Adds IMemInputPin.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

  // IMemInputPin. GetAllocator offers the framework's CMemAllocator when
  // none was notified yet; upstream may still bring its own.
  STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;  // E_NOTIMPL
  // Checks the streaming state and a changed media type, and fills
  // m_SampleProps. On a refused type change the pin enters its run-time
  // error state and EC_ERRORABORT goes to the graph.
  STDMETHODIMP Receive(IMediaSample *pSample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample **pSamples, long nSamples,
                               long *nSamplesProcessed) override;
  STDMETHODIMP ReceiveCanBlock() override;  // S_OK

  // Flushing: BeginFlush sets, EndFlush clears it and the run-time error.
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  HRESULT BreakConnect() override;  // releases the allocator
  HRESULT Inactive() override;      // decommits the allocator

  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }
  // The properties of the sample being received (valid inside Receive).
  const AM_SAMPLE2_PROPERTIES &SampleProps() const { return m_SampleProps; }

  // S_OK while a sample may be received: VFW_E_WRONG_STATE when stopped,
  // S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a run-time error.
  virtual HRESULT CheckStreaming();

  // Passes a quality message upstream (or to the sink set by SetSink).
  HRESULT PassNotify(Quality &q);
  STDMETHODIMP Notify(IBaseFilter *pSender, Quality q) override;

protected:
  IMemAllocator *m_pAllocator;  // holds a reference
  BOOL m_bReadOnly;
  BOOL m_bFlushing;
  AM_SAMPLE2_PROPERTIES m_SampleProps;  // of the sample in Receive

private:
  // m_SampleProps from IMediaSample2, or from IMediaSample's getters.
  HRESULT ReadSampleProps(IMediaSample *pSample);
  // VFW_E_INVALIDMEDIATYPE (entering the run-time error state) when the
  // sample carries a type that CheckMediaType refuses.
  HRESULT CheckSampleType(IMediaSample *pSample);
};

#endif
