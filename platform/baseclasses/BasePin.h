// IPin with the connection protocol for both directions, and
// IQualityControl. Pins live inside their filter: their IUnknown reference
// counts are the filter's.
#ifndef ZELT_BASECLASSES_BASEPIN_H
#define ZELT_BASECLASSES_BASEPIN_H

#include <strmif.h>
#include "BaseFilter.h"
#include "MediaType.h"

// A CoTaskMemAlloc'ed copy of psz (IPin::QueryId hands one out).
HRESULT WINAPI AMGetWideString(LPCWSTR psz, LPWSTR *ppszReturn);

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
  // pLock: the filter lock, taken by connection calls. pName: the pin's name
  // (QueryPinInfo) and, unless QueryId is overridden, its id.
  CBasePin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
  // Reference counts go to the filter, so a pin keeps its filter alive.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // IPin. Connect tries, in turn, the given type (when fully specified),
  // the receiving pin's types and then its own (m_bTryMyTypesFirst swaps the
  // last two), each through CheckMediaType here and ReceiveConnection there.
  STDMETHODIMP Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) override;
  STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin **pPin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *pmt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO *pInfo) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION *pPinDir) override;
  STDMETHODIMP QueryId(LPWSTR *Id) override;
  // S_OK when CheckMediaType accepts the type, S_FALSE otherwise.
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *pmt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override;
  STDMETHODIMP QueryInternalConnections(IPin **apPin, ULONG *nPin) override;  // E_NOTIMPL
  STDMETHODIMP EndOfStream() override;                                        // S_OK
  // Records the segment; input pins pass it on.
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter *pSender, Quality q) override;
  STDMETHODIMP SetSink(IQualityControl *piqc) override;

  // Overridables of the connection protocol.
  virtual HRESULT CheckMediaType(const CMediaType *pmt) = 0;
  virtual HRESULT SetMediaType(const CMediaType *pmt);  // stores it in m_mt
  virtual HRESULT CheckConnect(IPin *pPin);             // direction check
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin *pReceivePin);
  // The pin's own preferred types: S_OK, or VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaType(int iPosition, CMediaType *pMediaType);
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }

  // State changes driven by the filter.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() {
    m_bRunTimeError = FALSE;
    return S_OK;
  }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  BOOL IsConnected() const { return m_Connected != nullptr; }
  IPin *GetConnected() const { return m_Connected; }  // no added reference
  BOOL IsStopped() const { return m_pFilter->IsStopped(); }
  CMediaType &CurrentMediaType() { return m_mt; }
  LPCWSTR Name() const { return m_pName; }
  CBaseFilter *Filter() const { return m_pFilter; }

  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

  // Drops the connection without notifying the peer.
  HRESULT DisconnectInternal();

protected:
  virtual HRESULT AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt);
  virtual HRESULT AttemptConnection(IPin *pReceivePin, const CMediaType *pmt);
  HRESULT TryMediaTypes(IPin *pReceivePin, const CMediaType *pmt, IEnumMediaTypes *pEnum);

  WCHAR *m_pName;
  IPin *m_Connected;  // holds a reference while connected
  PIN_DIRECTION m_dir;
  CCritSec *m_pLock;
  BOOL m_bRunTimeError;
  BOOL m_bCanReconnectWhenActive;
  BOOL m_bTryMyTypesFirst;
  CBaseFilter *m_pFilter;
  IQualityControl *m_pQSink;  // no reference
  volatile LONG m_TypeVersion;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart;
  REFERENCE_TIME m_tStop;
  double m_dRate;

private:
  // VFW_E_ALREADY_CONNECTED or VFW_E_NOT_STOPPED when no connection may be
  // made now.
  HRESULT CanConnectNow() const;
  // The local half of a connection: CheckConnect, CheckMediaType and
  // SetMediaType, with m_Connected set. Undone on failure.
  HRESULT PrepareConnection(IPin *pPeer, const CMediaType *pmt);
  void UndoConnection();
  // TryMediaTypes over the types that pPinOfTypes enumerates.
  HRESULT TryTypesOf(IPin *pPinOfTypes, IPin *pReceivePin, const CMediaType *pmt);
};

#endif
