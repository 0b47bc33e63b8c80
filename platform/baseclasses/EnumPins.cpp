// IEnumPins over a filter's GetPin list.
#include "BasePin.h"
#include "Enumerators.h"

// Walks a filter's pins by index, comparing the filter's pin version with the one saved at the
// last Reset. After a change Next, Skip and Clone refuse until Reset takes a new count and
// version. A clone copies position, count and version, so it continues where the original stood.
// The count of references starts at zero; CloneEnumerator's QueryInterface takes a clone's first
// one.
CEnumPins::CEnumPins(CBaseFilter *pFilter, const CEnumPins *pEnumPins)
    : CBaseObject(TEXT("Pin enumerator")), m_pFilter(pFilter), m_Position(0), m_PinCount(0),
      m_Version(0), m_cRef(0) {
  m_pFilter->AddRef();
  if (pEnumPins) {
    m_Position = pEnumPins->m_Position;
    m_PinCount = pEnumPins->m_PinCount;
    m_Version = pEnumPins->m_Version;
  } else {
    Reset();
  }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void **ppv) {
  return QueryOwnInterface(riid, IID_IEnumPins, static_cast<IEnumPins *>(this), ppv);
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumPins::Release() { return ReleaseCounted(this, &m_cRef); }

BOOL CEnumPins::AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) {
  if (!ppPins || (!pcFetched && cPins != 1)) {
    return E_POINTER;
  }
  // Zeroed before the sync check, so an out-of-sync return also reports no pins.
  if (pcFetched) {
    *pcFetched = 0;
  }
  if (AreWeOutOfSync()) {
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  ULONG cFetched = 0;
  while (cFetched < cPins && m_Position < m_PinCount) {
    CBasePin *pPin = m_pFilter->GetPin(m_Position++);
    if (!pPin) {
      break;
    }
    IPin *pIPin = pPin;
    // The caller owns this reference and must release it.
    pIPin->AddRef();
    ppPins[cFetched++] = pIPin;
  }
  if (pcFetched) {
    *pcFetched = cFetched;
  }
  // With three pins, Next(2) gives two and S_OK; a second Next(2) gives one and S_FALSE.
  return cFetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
  if (AreWeOutOfSync()) {
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  const ULONG cLeft = static_cast<ULONG>(m_PinCount - m_Position);
  // At position 1 of 3, Skip(2) reaches the end with S_OK, while Skip(3) stops there with S_FALSE.
  if (cPins > cLeft) {
    m_Position = m_PinCount;
    return S_FALSE;
  }
  m_Position += static_cast<int>(cPins);
  return S_OK;
}

// Also brings the enumerator back in step with a changed pin list.
STDMETHODIMP CEnumPins::Reset() {
  m_Position = 0;
  m_PinCount = m_pFilter->GetPinCount();
  m_Version = m_pFilter->GetPinVersion();
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins **ppEnum) {
  return CloneEnumerator(m_pFilter, this, AreWeOutOfSync(), IID_IEnumPins, ppEnum);
}
