// Seeking requests on an output pin go to the upstream filter: the pin
// connected to the filter's input pin answers them.
#include <vfwmsgs.h>
#include "PosPassThru.h"

// Answers seeking and position calls by repeating them on the pin connected to m_pPin. Each such
// method goes through PASS_SEEKING or PASS_POSITION to ForPeer, which looks up the peer's
// interface, makes the call, releases the interface and returns the peer's result. Nothing is
// cached, so formats, positions and rates live upstream and a reconnection takes effect on the
// next call. The IDispatch methods are answered here without a lookup. pPin must not be null,
// since the lookup dereferences it.
CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr, IPin *pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {
  if (!pPin && phr) {
    *phr = E_POINTER;
  }
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IMediaSeeking)) {
    return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
  }
  // IMediaPosition derives from IDispatch, so one pointer serves both. The query succeeds with or
  // without a peer; a missing one shows only in later calls.
  if (IsEqualIID(riid, IID_IMediaPosition) || IsEqualIID(riid, IID_IDispatch)) {
    return GetInterface(static_cast<IMediaPosition *>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The peer's interface iid, with a reference; E_NOTIMPL without one.
static HRESULT GetPeerInterface(IPin *pPin, REFIID iid, void **ppv) {
  IPin *pPeer = nullptr;
  if (FAILED(pPin->ConnectedTo(&pPeer)) || !pPeer) {
    return E_NOTIMPL;
  }
  const HRESULT hr = pPeer->QueryInterface(iid, ppv);
  // The interface in *ppv has its own reference, so the pin's can go.
  pPeer->Release();
  // Any query failure turns into E_NOTIMPL, so a caller cannot tell a missing interface from a
  // missing connection.
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking **ppMS) {
  return GetPeerInterface(m_pPin, IID_IMediaSeeking, reinterpret_cast<void **>(ppMS));
}

HRESULT CPosPassThru::GetPeerPosition(IMediaPosition **ppMP) {
  return GetPeerInterface(m_pPin, IID_IMediaPosition, reinterpret_cast<void **>(ppMP));
}

// Calls call(peer) on the peer's interface that getPeer finds.
template <class I, class Call>
HRESULT CPosPassThru::ForPeer(HRESULT (CPosPassThru::*getPeer)(I **), Call call) {
  I *pPeer = nullptr;
  HRESULT hr = (this->*getPeer)(&pPeer);
  if (SUCCEEDED(hr)) {
    hr = call(pPeer);
    pPeer->Release();
  }
  return hr;
}

// One line per passed-through method.
#define PASS_SEEKING(call) \
  ForPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking *pMS) { return pMS->call; })
// The argument is the text of a call: PASS_POSITION(get_Rate(p)) runs pMP->get_Rate(p). Capturing
// by reference works because the lambda runs before ForPeer returns.
#define PASS_POSITION(call) \
  ForPeer(&CPosPassThru::GetPeerPosition, [&](IMediaPosition *pMP) { return pMP->call; })

// Pointers are passed on unchecked, here and below; without a peer nothing is written through
// them.
STDMETHODIMP CPosPassThru::GetCapabilities(DWORD *p) { return PASS_SEEKING(GetCapabilities(p)); }
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD *p) {
  return PASS_SEEKING(CheckCapabilities(p));
}
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID *p) {
  return PASS_SEEKING(IsFormatSupported(p));
}
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID *p) {
  return PASS_SEEKING(QueryPreferredFormat(p));
}
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID *p) { return PASS_SEEKING(GetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID *p) {
  return PASS_SEEKING(IsUsingTimeFormat(p));
}
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID *p) { return PASS_SEEKING(SetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG *p) { return PASS_SEEKING(GetDuration(p)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG *p) { return PASS_SEEKING(GetStopPosition(p)); }
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG *p) {
  return PASS_SEEKING(GetCurrentPosition(p));
}
// Conversion needs a peer too: nothing is computed here, even for equal formats.
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat,
                                             LONGLONG Source, const GUID *pSourceFormat) {
  return PASS_SEEKING(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
// The peer gets the caller's own pointers, so any position it writes back lands directly in the
// caller's variables.
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                                        DWORD dwStopFlags) {
  return PASS_SEEKING(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) {
  return PASS_SEEKING(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) {
  return PASS_SEEKING(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) { return PASS_SEEKING(SetRate(dRate)); }
STDMETHODIMP CPosPassThru::GetRate(double *p) { return PASS_SEEKING(GetRate(p)); }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG *p) { return PASS_SEEKING(GetPreroll(p)); }

// These four fail even while connected and leave their out parameters untouched, so the position
// methods can be called only through the interface pointer, not by name.
STDMETHODIMP CPosPassThru::GetTypeInfoCount(UINT *) { return E_NOTIMPL; }
STDMETHODIMP CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo **) { return E_NOTIMPL; }
STDMETHODIMP CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) {
  return E_NOTIMPL;
}
STDMETHODIMP CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                  UINT *) {
  return E_NOTIMPL;
}

// From here on the peer must offer IMediaPosition. One with only IMediaSeeking gives E_NOTIMPL, as
// no call is translated from one interface to the other.
STDMETHODIMP CPosPassThru::get_Duration(REFTIME *p) { return PASS_POSITION(get_Duration(p)); }
STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME t) {
  return PASS_POSITION(put_CurrentPosition(t));
}
STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME *p) {
  return PASS_POSITION(get_CurrentPosition(p));
}
STDMETHODIMP CPosPassThru::get_StopTime(REFTIME *p) { return PASS_POSITION(get_StopTime(p)); }
STDMETHODIMP CPosPassThru::put_StopTime(REFTIME t) { return PASS_POSITION(put_StopTime(t)); }
STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME *p) { return PASS_POSITION(get_PrerollTime(p)); }
STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME t) { return PASS_POSITION(put_PrerollTime(t)); }
STDMETHODIMP CPosPassThru::put_Rate(double dRate) { return PASS_POSITION(put_Rate(dRate)); }
STDMETHODIMP CPosPassThru::get_Rate(double *p) { return PASS_POSITION(get_Rate(p)); }
STDMETHODIMP CPosPassThru::CanSeekForward(LONG *p) { return PASS_POSITION(CanSeekForward(p)); }
STDMETHODIMP CPosPassThru::CanSeekBackward(LONG *p) { return PASS_POSITION(CanSeekBackward(p)); }
