// IClassFactory over one class-table entry.
#include "Factory.h"

volatile LONG CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate *pTemplate)
    : CBaseObject(TEXT("Class factory")), m_pTemplate(pTemplate), m_cRef(0) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void **ppv) {
  return QueryOwnInterface(riid, IID_IClassFactory, static_cast<IClassFactory *>(this), ppv);
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CClassFactory::Release() { return ReleaseCounted(this, &m_cRef); }

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void **ppv) {
  if (!ppv) {
    return E_POINTER;
  }
  *ppv = nullptr;
  // COM aggregation: the outer object must get the inner unknown.
  if (pUnkOuter && !IsEqualIID(riid, IID_IUnknown)) {
    return E_NOINTERFACE;
  }
  HRESULT hr = S_OK;
  CUnknown *pObj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
  if (!pObj) {
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    delete pObj;
    return hr;
  }
  // The query takes the caller's reference; our own temporary one makes a
  // failed query destroy the object through its normal release path.
  pObj->NonDelegatingAddRef();
  hr = pObj->NonDelegatingQueryInterface(riid, ppv);
  pObj->NonDelegatingRelease();
  return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL bLock) {
  if (bLock) {
    InterlockedIncrement(&m_cLocked);
  } else {
    InterlockedDecrement(&m_cLocked);
  }
  return S_OK;
}

BOOL CClassFactory::IsLocked() { return m_cLocked > 0; }
