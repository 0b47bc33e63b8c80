// CRendererFilter: the filter half of a sink with one input pin. It reports
// itself a renderer (IAMFilterMiscFlags), so that the graph waits for its
// EC_COMPLETE, and sends that event for an end of stream once the filter
// runs: at once while running, else on the next Run (the graph counts it
// only while running). A stop or a flush forgets one not yet reported.
#ifndef ZELT_GRAPHKIT_RENDERERFILTER_H
#define ZELT_GRAPHKIT_RENDERERFILTER_H

#include <BaseClasses.h>

class CRendererFilter : public CBaseFilter, public IAMFilterMiscFlags {
public:
  DECLARE_IUNKNOWN
  // Adds IAMFilterMiscFlags.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override;  // AM_FILTER_MISC_FLAGS_IS_RENDERER
  STDMETHODIMP Stop() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  int GetPinCount() override { return 1; }
  CBasePin *GetPin(int n) override;
  IPin *InputPin();  // no added reference

protected:
  CRendererFilter(LPCTSTR pName, REFCLSID clsid);

  // The input pin, made and owned by the derived class, whose pins use
  // m_csFilter as their filter lock.
  void SetInputPin(CBasePin *pPin) { m_pInputPin = pPin; }
  // From the pin: an end of stream, reported now or on the next Run.
  void EndOfStreamArrived();
  // From the pin's BeginFlush: an unreported end of stream is forgotten.
  void ForgetEndOfStream();

  CCritSec m_csFilter;

private:
  void SendCompleteIfDue();  // m_csFilter held

  CBasePin *m_pInputPin;
  BOOL m_bEOSPending;  // end of stream received, EC_COMPLETE not yet sent
};

#endif
