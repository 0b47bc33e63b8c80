// Object base, inner IUnknown and the module's live-object count.
#include "ComBase.h"

volatile LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCTSTR) { InterlockedIncrement(&m_cObjects); }

CBaseObject::~CBaseObject() { InterlockedDecrement(&m_cObjects); }

LONG CBaseObject::ObjectsActive() { return m_cObjects; }

// INonDelegatingUnknown has IUnknown's vtable layout, so the object's own
// inner unknown doubles as its identity when it is not aggregated.
static LPUNKNOWN AsUnknown(INonDelegatingUnknown *pUnk) {
  return reinterpret_cast<LPUNKNOWN>(pUnk);
}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_cRef(0), m_pUnknown(pUnk ? pUnk : AsUnknown(this)) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  return QueryOwnInterface(riid, IID_IUnknown, AsUnknown(this), ppv);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
  const LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) {
    // A destructor that takes and drops a reference to itself must not
    // delete the object a second time.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(cRef);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void **ppv) {
  if (!ppv) {
    return E_POINTER;
  }
  *ppv = pUnk;
  pUnk->AddRef();
  return S_OK;
}

HRESULT QueryOwnInterface(REFIID riid, REFIID iidOwn, LPUNKNOWN pUnk, void **ppv) {
  if (!ppv) {
    return E_POINTER;
  }
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iidOwn)) {
    return GetInterface(pUnk, ppv);
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
