// IPin identity, information and queries; the connection protocol itself
// is in BasePinConnect.cpp.
#include <new>
#include <string.h>
#include <vfwmsgs.h>
#include "BasePin.h"
#include "Enumerators.h"

// Implements the parts of a pin that report on it rather than connect it. The name is copied once
// at construction and then serves as both the displayed name and the default id. The queries read
// the peer and media type that the connection protocol leaves in m_Connected and m_mt, and a media
// type enumerator walks the pin through GetMediaType. Strings, media types and interfaces handed
// out belong to the caller, who must free or release them.
HRESULT WINAPI AMGetWideString(LPCWSTR psz, LPWSTR *ppszReturn) {
  if (!ppszReturn) {
    return E_POINTER;
  }
  const size_t cb = (wcslen(psz) + 1) * sizeof(WCHAR);
  *ppszReturn = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
  if (!*ppszReturn) {
    return E_OUTOFMEMORY;
  }
  memcpy(*ppszReturn, psz, cb);
  return S_OK;
}

// A copy of pName; an empty name when there is no memory for it.
static WCHAR *CopyName(LPCWSTR pName, HRESULT *phr) {
  // The count includes the terminator: L"In" needs 3 characters, and a null name gets a buffer of
  // 1 that holds only the terminator.
  const size_t cch = pName ? wcslen(pName) + 1 : 1;
  WCHAR *pCopy = new (std::nothrow) WCHAR[cch];
  if (!pCopy) {
    *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  pCopy[0] = L'\0';
  if (pName) {
    memcpy(pCopy, pName, cch * sizeof(WCHAR));
  }
  return pCopy;
}

// With no outer unknown the pin is its own identity, so QueryInterface is answered here even
// though references are counted on the filter. Until NewSegment is called the segment runs from 0
// to MAXLONGLONG at rate 1.0.
CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(CopyName(pName, phr)), m_Connected(nullptr),
      m_dir(dir), m_pLock(pLock), m_bRunTimeError(FALSE), m_bCanReconnectWhenActive(FALSE),
      m_bTryMyTypesFirst(FALSE), m_pFilter(pFilter), m_pQSink(nullptr), m_TypeVersion(1),
      m_tStart(0), m_tStop(MAXLONGLONG), m_dRate(1.0) {}

CBasePin::~CBasePin() { delete[] m_pName; }

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IPin)) {
    return GetInterface(static_cast<IPin *>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IQualityControl)) {
    return GetInterface(static_cast<IQualityControl *>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// CUnknown's own m_cRef is bypassed, so releasing a pin never deletes the pin by itself.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

STDMETHODIMP CBasePin::ConnectedTo(IPin **pPin) {
  if (!pPin) {
    return E_POINTER;
  }
  // No filter lock: seeking pass-throughs ask for the peer on the
  // streaming thread, under the receive lock, which Stop takes while it holds
  // the filter lock. The connection changes only while the filter is
  // stopped, so a caller on a running graph reads a stable value.
  *pPin = m_Connected;
  if (!m_Connected) {
    return VFW_E_NOT_CONNECTED;
  }
  m_Connected->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *pmt) {
  if (!pmt) {
    return E_POINTER;
  }
  // Keeps the connection and its type from changing between the test and the copy.
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    memset(pmt, 0, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO *pInfo) {
  if (!pInfo) {
    return E_POINTER;
  }
  pInfo->pFilter = m_pFilter;
  if (m_pFilter) {
    m_pFilter->AddRef();
  }
  // wcsncpy writes no terminator when the name fills the whole count, so the last element is set
  // separately and longer names are cut.
  wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
  pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
  pInfo->dir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION *pPinDir) {
  if (!pPinDir) {
    return E_POINTER;
  }
  *pPinDir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR *Id) { return AMGetWideString(m_pName, Id); }

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE *pmt) {
  if (!pmt) {
    return E_POINTER;
  }
  HRESULT hr = S_OK;
  const CMediaType mt(*pmt, &hr);
  if (FAILED(hr)) {
    return hr;
  }
  // A CheckMediaType error also becomes S_FALSE; only a failure to copy the type is returned as an
  // error.
  return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes **ppEnum) {
  if (!ppEnum) {
    return E_POINTER;
  }
  *ppEnum = nullptr;
  CEnumMediaTypes *pEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
  if (!pEnum) {
    return E_OUTOFMEMORY;
  }
  // The enumerator starts with a count of zero, and this query takes the first reference, which
  // passes to the caller.
  return pEnum->QueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void **>(ppEnum));
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin **, ULONG *) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter *, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl *piqc) {
  CAutoLock lock(m_pLock);
  m_pQSink = piqc;
  return S_OK;
}

HRESULT CBasePin::GetMediaType(int iPosition, CMediaType *) {
  // The base pin prefers no types. VFW_S_NO_MORE_ITEMS is a success code, so callers must compare
  // with S_OK instead of using SUCCEEDED.
  return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}
