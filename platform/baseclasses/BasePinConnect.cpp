// The IPin connection protocol, for both the connecting and the receiving
// side: type agreement, the attempt with its undo, and disconnection.
#include <vfwmsgs.h>
#include "BasePin.h"

// A type check's refusal as a connection attempt reports it.
static HRESULT AsConnectResult(HRESULT hr) {
  // S_FALSE counts as success, so passing it on would make a refused type look like a finished
  // connection.
  if (hr == S_FALSE || hr == E_FAIL || hr == E_INVALIDARG) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return hr;
}

// Failures that say something about this pair of pins beyond "no type
// fits" are worth more to the caller than a plain refusal.
static bool IsSpecificFailure(HRESULT hr) {
  return FAILED(hr) && hr != VFW_E_TYPE_NOT_ACCEPTED && hr != VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::CanConnectNow() const {
  if (m_Connected) {
    return VFW_E_ALREADY_CONNECTED;
  }
  // The flag lifts only the need to be stopped; a pin that is already connected is refused either
  // way.
  if (!IsStopped() && !m_bCanReconnectWhenActive) {
    return VFW_E_NOT_STOPPED;
  }
  return S_OK;
}

STDMETHODIMP CBasePin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) {
  if (!pReceivePin) {
    return E_POINTER;
  }
  CAutoLock lock(m_pLock);
  HRESULT hr = CanConnectNow();
  if (FAILED(hr)) {
    return hr;
  }
  // A null pmt means any type will do. It stays null in the call below, so the default-built mt is
  // not mistaken for a request.
  const CMediaType mt(pmt ? CMediaType(*pmt, &hr) : CMediaType());
  if (FAILED(hr)) {
    return hr;
  }
  return AgreeMediaType(pReceivePin, pmt ? &mt : nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt) {
  // A fully specified type gets a single attempt, with no fallback to either pin's list.
  if (pmt && !pmt->IsPartiallySpecified()) {
    return AttemptConnection(pReceivePin, pmt);
  }
  IPin *const apOrder[2] = {m_bTryMyTypesFirst ? static_cast<IPin *>(this) : pReceivePin,
                            m_bTryMyTypesFirst ? pReceivePin : static_cast<IPin *>(this)};
  HRESULT hrResult = VFW_E_NO_ACCEPTABLE_TYPES;
  bool bTriedAny = false;
  for (IPin *pPinOfTypes : apOrder) {
    const HRESULT hr = TryTypesOf(pPinOfTypes, pReceivePin, pmt);
    if (SUCCEEDED(hr)) {
      return hr;
    }
    // TryMediaTypes reports VFW_E_TYPE_NOT_ACCEPTED or something more specific once it has
    // attempted a type, so VFW_E_NO_ACCEPTABLE_TYPES here means that this list led to no attempt.
    bTriedAny = bTriedAny || hr != VFW_E_NO_ACCEPTABLE_TYPES;
    // The first specific failure wins. If one list ends in VFW_E_TYPE_NOT_ACCEPTED and the other
    // in E_OUTOFMEMORY, the caller gets E_OUTOFMEMORY; if both merely refuse, it gets
    // VFW_E_NO_ACCEPTABLE_TYPES.
    if (IsSpecificFailure(hr) && !IsSpecificFailure(hrResult)) {
      hrResult = hr;
    }
  }
  if (!bTriedAny) {
    // No type to try: still let the pins say why they cannot connect at all.
    const HRESULT hr = CheckConnect(pReceivePin);
    // CheckConnect is paired with BreakConnect even when it fails, as in PrepareConnection, so an
    // override can let go of whatever it took from the peer.
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_NO_ACCEPTABLE_TYPES;
  }
  return hrResult;
}

HRESULT CBasePin::TryTypesOf(IPin *pPinOfTypes, IPin *pReceivePin, const CMediaType *pmt) {
  IEnumMediaTypes *pEnum = nullptr;
  if (FAILED(pPinOfTypes->EnumMediaTypes(&pEnum)) || !pEnum) {
    return VFW_E_NO_ACCEPTABLE_TYPES;
  }
  const HRESULT hr = TryMediaTypes(pReceivePin, pmt, pEnum);
  pEnum->Release();
  return hr;
}

// VFW_E_NO_ACCEPTABLE_TYPES when no type matched pmt, else the most telling
// failure of the attempts.
HRESULT CBasePin::TryMediaTypes(IPin *pReceivePin, const CMediaType *pmt, IEnumMediaTypes *pEnum) {
  HRESULT hrResult = VFW_E_NO_ACCEPTABLE_TYPES;
  AM_MEDIA_TYPE *pType = nullptr;
  while (pEnum->Next(1, &pType, nullptr) == S_OK && pType) {
    HRESULT hr = S_OK;
    const CMediaType mt(*pType, &hr);
    // mt holds its own copy, so the enumerated type is freed here, before any of the paths that
    // continue or return.
    DeleteMediaType(pType);
    pType = nullptr;
    if (FAILED(hr) || (pmt && !mt.MatchesPartial(pmt))) {
      continue;
    }
    hr = AttemptConnection(pReceivePin, &mt);
    if (SUCCEEDED(hr)) {
      return hr;
    }
    if (!IsSpecificFailure(hrResult)) {
      hrResult = IsSpecificFailure(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
  }
  return hrResult;
}

HRESULT CBasePin::PrepareConnection(IPin *pPeer, const CMediaType *pmt) {
  HRESULT hr = CheckConnect(pPeer);
  if (SUCCEEDED(hr)) {
    hr = CheckMediaType(pmt);
    // Success codes other than S_OK are treated as refusals: S_FALSE becomes
    // VFW_E_TYPE_NOT_ACCEPTED, while an error such as E_OUTOFMEMORY passes through.
    hr = hr == S_OK ? S_OK : AsConnectResult(FAILED(hr) ? hr : S_FALSE);
  }
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // Set before SetMediaType, so an override can already reach the peer through GetConnected.
  m_Connected = pPeer;
  m_Connected->AddRef();
  hr = SetMediaType(pmt);
  if (FAILED(hr)) {
    UndoConnection();
  }
  return hr;
}

void CBasePin::UndoConnection() {
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
  m_mt.InitMediaType();
  // BreakConnect runs here with m_Connected already null, whereas DisconnectInternal calls it with
  // the peer still set. Overrides must cope with both.
  BreakConnect();
}

HRESULT CBasePin::AttemptConnection(IPin *pReceivePin, const CMediaType *pmt) {
  HRESULT hr = PrepareConnection(pReceivePin, pmt);
  if (FAILED(hr)) {
    return hr;
  }
  // The local half is in place before the peer is called, so a peer that queries this pin during
  // the call finds the connection and its type.
  hr = pReceivePin->ReceiveConnection(this, pmt);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pReceivePin);
    if (SUCCEEDED(hr)) {
      return S_OK;
    }
    // The peer has already accepted and holds a reference to this pin, so it must drop its half
    // too. Its result is ignored, since hr has to keep the reason why CompleteConnect failed.
    pReceivePin->Disconnect();
  }
  UndoConnection();
  return hr;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) {
  if (!pConnector || !pmt) {
    return E_POINTER;
  }
  CAutoLock lock(m_pLock);
  HRESULT hr = CanConnectNow();
  if (FAILED(hr)) {
    return hr;
  }
  const CMediaType mt(*pmt, &hr);
  if (FAILED(hr)) {
    return hr;
  }
  hr = PrepareConnection(pConnector, &mt);
  if (FAILED(hr)) {
    return hr;
  }
  // The receiving pin completes first; the connector's CompleteConnect runs only after this call
  // has succeeded.
  hr = CompleteConnect(pConnector);
  if (FAILED(hr)) {
    UndoConnection();
  }
  return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) {
    return VFW_E_NOT_STOPPED;
  }
  return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
  // Disconnect already holds this lock, which the same thread may enter again. Direct callers skip
  // the stopped check made there.
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    return S_FALSE;
  }
  // If BreakConnect fails, the peer and the type are left as they were and the pin stays
  // connected.
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) {
    return hr;
  }
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt.InitMediaType();
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType *pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::CheckConnect(IPin *pPin) {
  PIN_DIRECTION dir;
  const HRESULT hr = pPin->QueryDirection(&dir);
  if (FAILED(hr)) {
    return hr;
  }
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin *) { return S_OK; }
