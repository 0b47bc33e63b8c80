// A filter with one input and one output pin that turns each input sample
// into one output sample. Derived classes implement the type checks, the
// output type, the buffer size and Transform.
#ifndef ZELT_BASECLASSES_TRANSFORMFILTER_H
#define ZELT_BASECLASSES_TRANSFORMFILTER_H

#include "BaseFilter.h"
#include "MediaType.h"

class CTransformInputPin;
class CTransformOutputPin;

class CTransformFilter : public CBaseFilter {
  friend class CTransformInputPin;
  friend class CTransformOutputPin;

public:
  CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
  ~CTransformFilter() override;

  // Both pins are made together on the first request ("XForm In" with id
  // "In", "XForm Out" with id "Out").
  int GetPinCount() override { return 2; }
  CBasePin *GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;

  // Stop and Pause take the filter lock and then the receive lock, so they
  // wait for a Transform in progress. StartStreaming runs when leaving
  // stopped, StopStreaming when entering it.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

  // One input sample into one output sample. S_OK delivers the output,
  // S_FALSE drops it (EC_QUALITY_CHANGE once until the next pause), a
  // failure drops it and is returned upstream.
  virtual HRESULT Transform(IMediaSample *pIn, IMediaSample *pOut);
  virtual HRESULT CheckInputType(const CMediaType *mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator *pAllocator, ALLOCATOR_PROPERTIES *pprop) = 0;
  virtual HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) = 0;

  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  // Quality messages from downstream; S_FALSE passes them upstream.
  virtual HRESULT AlterQuality(Quality) { return S_FALSE; }

  // Filter-level hooks of the pins' connection protocol.
  virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType *) { return S_OK; }
  virtual HRESULT CheckConnect(PIN_DIRECTION, IPin *) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin *) { return S_OK; }

  // The per-sample path: an output sample from the allocator with the
  // input's properties, Transform, delivery downstream.
  virtual HRESULT Receive(IMediaSample *pSample);
  // Passed downstream; flushing and the end of stream reach the output pin.
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
  // An output sample from the allocator carrying the input's times and
  // flags (all of them, through IMediaSample2, where the sample has it).
  HRESULT InitializeOutputSample(IMediaSample *pSample, IMediaSample **ppOutSample);

  BOOL m_bEOSDelivered;
  BOOL m_bSampleSkipped;
  BOOL m_bQualityChanged;
  CCritSec m_csFilter;   // the filter lock (state changes, connections)
  CCritSec m_csReceive;  // held for each sample on the streaming thread
  CTransformInputPin *m_pInput;
  CTransformOutputPin *m_pOutput;

private:
  // Makes both pins; FALSE when out of memory (then neither exists).
  BOOL CreatePins();
  // Whether samples can flow: both pins connected.
  BOOL CanStream() const;
  // Leaving stopped: StartStreaming, or an end of stream downstream when
  // nothing can arrive at the unconnected input.
  HRESULT BeginStreaming();
  // Step 7: delivers, drops (S_FALSE) or fails the transformed sample.
  HRESULT DeliverTransformed(HRESULT hrTransform, IMediaSample *pOutSample);
};

#endif
