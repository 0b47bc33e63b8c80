// The filter object: IBaseFilter (with IMediaFilter and IPersist) and
// IAMovieSetup. Derived classes supply the pins.
#ifndef ZELT_BASECLASSES_BASEFILTER_H
#define ZELT_BASECLASSES_BASEFILTER_H

#include <strmif.h>
#include <control.h>
#include "ComBase.h"
#include "CritSec.h"
#include "Setup.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
  // pLock is the filter lock that state changes take; it must outlive the
  // filter (derived classes usually own it).
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec *pLock, REFCLSID clsid);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup and IUnknown.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID *pClsID) override;

  // IMediaFilter
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE *State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock *pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock **pClock) override;
  // Stop makes every pin Inactive; Pause from stopped makes every connected
  // pin Active; Run pauses first when stopped and then runs every pin.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins **ppEnum) override;
  // Finds a pin by its id (IPin::QueryId).
  STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO *pInfo) override;
  // Keeps the graph without a reference (the graph owns the filter), and
  // its IMediaEventSink for NotifyEvent.
  STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR *pVendorInfo) override;  // E_NOTIMPL

  // IAMovieSetup: through GetSetupData; S_FALSE when there is none.
  STDMETHODIMP Register() override;
  STDMETHODIMP Unregister() override;

  virtual int GetPinCount() = 0;
  virtual CBasePin *GetPin(int n) = 0;
  virtual LPAMOVIESETUP_FILTER GetSetupData() { return nullptr; }

  // Sends an event to the graph's IMediaEventSink; E_NOTIMPL outside a graph.
  // EC_COMPLETE carries the filter itself as the second parameter.
  HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

  IFilterGraph *GetFilterGraph() const { return m_pGraph; }
  BOOL IsActive() const;
  BOOL IsStopped() const { return m_State == State_Stopped; }

  // Bumped whenever the set of pins changes (CEnumPins notices).
  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

protected:
  FILTER_STATE m_State;
  IReferenceClock *m_pClock;  // holds a reference
  REFERENCE_TIME m_tStart;
  CLSID m_clsid;
  CCritSec *m_pLock;
  WCHAR *m_pName;            // name given by JoinFilterGraph
  IFilterGraph *m_pGraph;    // no reference
  IMediaEventSink *m_pSink;  // no reference
  volatile LONG m_PinVersion;
};

#endif
