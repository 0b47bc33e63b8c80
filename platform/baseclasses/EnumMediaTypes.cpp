// IEnumMediaTypes over a pin's GetMediaType list.
#include "BasePin.h"
#include "Enumerators.h"

// Walks a pin's media types by calling GetMediaType with a rising position until it returns
// something other than S_OK. The enumerator holds a reference on the pin, and so on its filter,
// for its whole life. It remembers the pin's type version; once that changes, Next and Skip fail
// until Reset takes the new version and starts again at 0. A copy takes over both position and
// version from its source.
CEnumMediaTypes::CEnumMediaTypes(CBasePin *pPin, const CEnumMediaTypes *pEnumMediaTypes)
    : CBaseObject(TEXT("Media type enumerator")), m_pPin(pPin), m_Position(0), m_Version(0),
      m_cRef(0) {
  static_cast<IPin *>(m_pPin)->AddRef();
  if (pEnumMediaTypes) {
    m_Position = pEnumMediaTypes->m_Position;
    m_Version = pEnumMediaTypes->m_Version;
  } else {
    Reset();
  }
}

CEnumMediaTypes::~CEnumMediaTypes() { static_cast<IPin *>(m_pPin)->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void **ppv) {
  return QueryOwnInterface(riid, IID_IEnumMediaTypes, static_cast<IEnumMediaTypes *>(this), ppv);
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() { return ReleaseCounted(this, &m_cRef); }

BOOL CEnumMediaTypes::AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes,
                                   ULONG *pcFetched) {
  // Without pcFetched the caller could not learn of a partial result, so it may be null only when
  // exactly one type is requested.
  if (!ppMediaTypes || (!pcFetched && cMediaTypes != 1)) {
    return E_POINTER;
  }
  if (pcFetched) {
    *pcFetched = 0;
  }
  if (AreWeOutOfSync()) {
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  ULONG cFetched = 0;
  while (cFetched < cMediaTypes) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) {
      break;
    }
    AM_MEDIA_TYPE *pmt = CreateMediaType(&mt);
    if (!pmt) {
      // Hand out all or nothing, and stay where the call began.
      while (cFetched > 0) {
        DeleteMediaType(ppMediaTypes[--cFetched]);
        m_Position--;
      }
      return E_OUTOFMEMORY;
    }
    ppMediaTypes[cFetched++] = pmt;
    m_Position++;
  }
  if (pcFetched) {
    *pcFetched = cFetched;
  }
  // With 2 types left and 3 requested, the caller gets S_FALSE, *pcFetched is 2 and only the first
  // two elements are filled.
  return cFetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  if (AreWeOutOfSync()) {
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  for (; cMediaTypes > 0; cMediaTypes--) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) {
      // The position stays at the end of the list; types already skipped are not given back.
      return S_FALSE;
    }
    m_Position++;
  }
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Position = 0;
  m_Version = m_pPin->GetMediaTypeVersion();
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes **ppEnum) {
  return CloneEnumerator(m_pPin, this, AreWeOutOfSync(), IID_IEnumMediaTypes, ppEnum);
}
