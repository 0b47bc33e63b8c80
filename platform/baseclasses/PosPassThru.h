// IMediaSeeking and IMediaPosition of an output pin, passed to the pin that
// is connected to the filter's input pin (the upstream filter seeks).
#ifndef ZELT_BASECLASSES_POSPASSTHRU_H
#define ZELT_BASECLASSES_POSPASSTHRU_H

#include <strmif.h>
#include <control.h>
#include "ComBase.h"

class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
public:
  // pPin: the filter's input pin, whose peer receives the calls. Its peer is
  // looked up on every call; E_NOTIMPL while it is not connected or does
  // not answer the interface.
  CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr, IPin *pPin);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD *pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD *pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID *pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID *pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID *pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID *pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID *pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG *pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG *pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG *pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                 const GUID *pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                            DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double *pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG *pllPreroll) override;

  // IDispatch (no type information: E_NOTIMPL)
  STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                             DISPID *rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS *pDispParams, VARIANT *pVarResult, EXCEPINFO *pExcepInfo,
                      UINT *puArgErr) override;

  // IMediaPosition
  STDMETHODIMP get_Duration(REFTIME *plength) override;
  STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
  STDMETHODIMP get_CurrentPosition(REFTIME *pllTime) override;
  STDMETHODIMP get_StopTime(REFTIME *pllTime) override;
  STDMETHODIMP put_StopTime(REFTIME llTime) override;
  STDMETHODIMP get_PrerollTime(REFTIME *pllTime) override;
  STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
  STDMETHODIMP put_Rate(double dRate) override;
  STDMETHODIMP get_Rate(double *pdRate) override;
  STDMETHODIMP CanSeekForward(LONG *pCanSeekForward) override;
  STDMETHODIMP CanSeekBackward(LONG *pCanSeekBackward) override;

private:
  // The upstream peer's interface, with a reference; E_NOTIMPL without one.
  HRESULT GetPeerSeeking(IMediaSeeking **ppMS);
  HRESULT GetPeerPosition(IMediaPosition **ppMP);
  template <class I, class Call> HRESULT ForPeer(HRESULT (CPosPassThru::*getPeer)(I **), Call call);

  IPin *m_pPin;  // no reference: the pin outlives this object
};

#endif
