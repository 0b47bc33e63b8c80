// The COM module's parts (library baseclasses_module): class table, class
// factory, the module's COM entry points and its registration.
#ifndef ZELT_BASECLASSES_FACTORY_H
#define ZELT_BASECLASSES_FACTORY_H

#include "ComBase.h"
#include "Setup.h"

typedef CUnknown *(CALLBACK *LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT *phr);
typedef void(CALLBACK *LPFNInitRoutine)(BOOL bLoading, const CLSID *rclsid);

// One entry of the module's class table (an aggregate: the module fills it
// with a brace initialiser).
class CFactoryTemplate {
public:
  const WCHAR *m_Name;
  const CLSID *m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER *m_pAMovieSetup_Filter;

  BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
  CUnknown *CreateInstance(LPUNKNOWN pUnk, HRESULT *phr) const { return m_lpfnNew(pUnk, phr); }
};

// Defined by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module handle recorded at process attach.
extern HINSTANCE g_hInst;

class CClassFactory : public IClassFactory, public CBaseObject {
public:
  explicit CClassFactory(const CFactoryTemplate *pTemplate);

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void **ppv) override;
  STDMETHODIMP LockServer(BOOL bLock) override;

  // True while any factory holds a LockServer(TRUE) lock.
  static BOOL IsLocked();

private:
  const CFactoryTemplate *const m_pTemplate;
  volatile LONG m_cRef;
  static volatile LONG m_cLocked;
};

// The module's entry function forwards here: on process attach it turns off
// thread notifications, records the module handle and calls every entry's
// init routine with TRUE; on process detach with FALSE. Returns TRUE.
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// DllGetClassObject and DllCanUnloadNow (declared by the system headers) are
// defined by the framework over g_Templates.

// Registers (TRUE) or unregisters (FALSE) every class of g_Templates: the COM
// server keys and, for entries with setup data, the filter mapper entry in
// the default filter category. Initialises COM for its own duration.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

#endif
