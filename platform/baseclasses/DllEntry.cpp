// The module's COM entry points over the class table.
#include <new>
#include "Factory.h"

// Connects the DLL to COM through g_Templates. Loading records the module handle and runs the
// entries' init routines, class requests get a new factory for the matching entry, and unloading
// is allowed only with no live objects and no server locks.
HINSTANCE g_hInst = nullptr;

static void CallInitRoutines(BOOL bLoading) {
  for (int i = 0; i < g_cTemplates; i++) {
    const CFactoryTemplate &entry = g_Templates[i];
    if (entry.m_lpfnInit) {
      entry.m_lpfnInit(bLoading, entry.m_ClsID);
    }
  }
}

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID) {
  switch (ulReason) {
  case DLL_PROCESS_ATTACH:
    DisableThreadLibraryCalls(hInstance);
    g_hInst = hInstance;
    CallInitRoutines(TRUE);
    break;
  case DLL_PROCESS_DETACH:
    CallInitRoutines(FALSE);
    break;
  default:
    break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv) {
  if (!ppv) {
    return E_POINTER;
  }
  *ppv = nullptr;
  // Checked before a factory exists, so the QueryInterface below cannot refuse the interface and
  // strand a factory with a zero count.
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
    return E_NOINTERFACE;
  }
  for (int i = 0; i < g_cTemplates; i++) {
    if (g_Templates[i].IsClassID(rclsid)) {
      CClassFactory *pFactory = new (std::nothrow) CClassFactory(&g_Templates[i]);
      if (!pFactory) {
        return E_OUTOFMEMORY;
      }
      return pFactory->QueryInterface(riid, ppv);
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  // Factories are counted objects too, so an outstanding one also keeps the module loaded.
  return (CBaseObject::ObjectsActive() == 0 && !CClassFactory::IsLocked()) ? S_OK : S_FALSE;
}
