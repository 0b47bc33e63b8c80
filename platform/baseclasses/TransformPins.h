// The two pins of CTransformFilter: each routes its checks to the filter.
#ifndef ZELT_BASECLASSES_TRANSFORMPINS_H
#define ZELT_BASECLASSES_TRANSFORMPINS_H

#include "InputPin.h"
#include "OutputPin.h"
#include "TransformFilter.h"

class CPosPassThru;

class CTransformInputPin : public CBaseInputPin {
public:
  CTransformInputPin(LPCTSTR pObjectName, CTransformFilter *pTransformFilter, HRESULT *phr,
                     LPCWSTR pName);

  STDMETHODIMP QueryId(LPWSTR *Id) override;  // "In"

  // CheckInputType, then CheckTransform against the output pin's current
  // type while the output pin is connected.
  HRESULT CheckMediaType(const CMediaType *mtIn) override;
  HRESULT SetMediaType(const CMediaType *mt) override;
  HRESULT CheckConnect(IPin *pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin *pReceivePin) override;

  // VFW_E_NOT_CONNECTED while the output pin is unconnected, then the base
  // class's state checks.
  HRESULT CheckStreaming() override;

  STDMETHODIMP Receive(IMediaSample *pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  const CMediaType &CurrentMediaType() { return m_mt; }

protected:
  CTransformFilter *m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
  CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter *pTransformFilter, HRESULT *phr,
                      LPCWSTR pName);
  ~CTransformOutputPin() override;

  DECLARE_IUNKNOWN
  // Adds IMediaSeeking and IMediaPosition, passed upstream.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP QueryId(LPWSTR *Id) override;  // "Out"

  // E_INVALIDARG while the input pin is unconnected, else CheckTransform.
  HRESULT CheckMediaType(const CMediaType *mtOut) override;
  HRESULT SetMediaType(const CMediaType *mt) override;
  // E_UNEXPECTED while the input pin is unconnected.
  HRESULT CheckConnect(IPin *pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin *pReceivePin) override;
  HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp) override;
  // VFW_S_NO_MORE_ITEMS while the input pin is unconnected, else the
  // filter's GetMediaType.
  HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;

  STDMETHODIMP Notify(IBaseFilter *pSender, Quality q) override;

  const CMediaType &CurrentMediaType() { return m_mt; }

protected:
  CTransformFilter *m_pTransformFilter;
  CPosPassThru *m_pPosition;  // made with the pin
};

#endif
