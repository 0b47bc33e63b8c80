// COM object base: a non-delegating IUnknown that supports aggregation, and
// the module-wide count of live objects that DllCanUnloadNow reports.
#ifndef ZELT_BASECLASSES_COMBASE_H
#define ZELT_BASECLASSES_COMBASE_H

#include <windows.h>
#include <objbase.h>

// The inner IUnknown of an aggregatable object. Its layout matches IUnknown,
// so a pointer to it can serve as an object's own (non-aggregated) IUnknown.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Every framework object counts itself while alive.
class CBaseObject {
public:
  explicit CBaseObject(LPCTSTR pName);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject &) = delete;
  CBaseObject &operator=(const CBaseObject &) = delete;

  static LONG ObjectsActive();

private:
  static volatile LONG m_cObjects;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
  // pUnk is the outer object when aggregated, null otherwise.
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
  ~CUnknown() override;

  // The object's identity: the outer unknown, or the object's own
  // non-delegating one.
  LPUNKNOWN GetOwner() const { return m_pUnknown; }

  // Answers IUnknown with the non-delegating interface.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  // Deletes the object when the count reaches zero.
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
  volatile LONG m_cRef;

private:
  const LPUNKNOWN m_pUnknown;
};

// Stores pUnk in *ppv with one added reference; E_POINTER for a null ppv.
HRESULT GetInterface(LPUNKNOWN pUnk, void **ppv);

// QueryInterface of an object that answers only IUnknown and iidOwn, both
// with pUnk.
HRESULT QueryOwnInterface(REFIID riid, REFIID iidOwn, LPUNKNOWN pUnk, void **ppv);

// Release of a plainly counted object: deletes it at zero.
template <class T> ULONG ReleaseCounted(T *pObj, volatile LONG *pcRef) {
  const LONG cRef = InterlockedDecrement(pcRef);
  if (cRef == 0) {
    delete pObj;
  }
  return static_cast<ULONG>(cRef);
}

// The delegating IUnknown of a class derived from CUnknown: every call goes
// to the owner.
#define DECLARE_IUNKNOWN                                                  \
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {         \
    return GetOwner()->QueryInterface(riid, ppv);                         \
  }                                                                       \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); } \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

#endif
