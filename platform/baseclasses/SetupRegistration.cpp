// Filing one setup filter with the filter mapper. Apart from the module's
// registration, so that a filter's IAMovieSetup does not need a class table.
#include "Setup.h"
#include "RegistrationUtil.h"
#include <uuids.h>

namespace {

// The entry in the default category under the default instance name; any
// earlier entry is removed first so that a changed setup replaces it.
HRESULT FileWithMapper2(IFilterMapper2 *pMapper, const AMOVIESETUP_FILTER &setup, BOOL bRegister) {
  const HRESULT hr = NotFoundIsSuccess(
      pMapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup.clsID));
  if (!bRegister) {
    return hr;
  }
  REGFILTER2 rf2 = {};
  rf2.dwVersion = 1;
  rf2.dwMerit = setup.dwMerit;
  rf2.cPins = setup.nPins;
  rf2.rgPins = setup.lpPin;
  return pMapper->RegisterFilter(*setup.clsID, setup.strName, nullptr,
                                 &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
}

const CLSID &OrNullClsid(const CLSID *pclsid) { return pclsid ? *pclsid : CLSID_NULL; }

HRESULT RegisterPinWithMapper(IFilterMapper *pMapper, REFCLSID clsid, const AMOVIESETUP_PIN &pin) {
  HRESULT hr =
      pMapper->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                           OrNullClsid(pin.clsConnectsToFilter), pin.strConnectsToPin);
  for (UINT i = 0; SUCCEEDED(hr) && i < pin.nMediaTypes; i++) {
    const AMOVIESETUP_MEDIATYPE &mt = pin.lpMediaType[i];
    hr = pMapper->RegisterPinType(clsid, pin.strName, OrNullClsid(mt.clsMajorType),
                                  OrNullClsid(mt.clsMinorType));
  }
  return hr;
}

// The older mapper knows no categories: one entry per class, pins and
// their types added one call at a time.
HRESULT FileWithMapper(IFilterMapper *pMapper, const AMOVIESETUP_FILTER &setup, BOOL bRegister) {
  const CLSID &clsid = *setup.clsID;
  HRESULT hr = NotFoundIsSuccess(pMapper->UnregisterFilter(clsid));
  if (!bRegister) {
    return hr;
  }
  hr = pMapper->RegisterFilter(clsid, setup.strName, setup.dwMerit);
  for (UINT i = 0; SUCCEEDED(hr) && i < setup.nPins; i++) {
    hr = RegisterPinWithMapper(pMapper, clsid, setup.lpPin[i]);
  }
  if (FAILED(hr)) {
    pMapper->UnregisterFilter(clsid);  // leave no entry with half its pins
  }
  return hr;
}

}  // namespace

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER *psetupdata, BOOL bRegister) {
  if (!psetupdata) {
    return E_POINTER;
  }
  IFilterMapper2 *pMapper2 = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void **>(&pMapper2));
  if (SUCCEEDED(hr)) {
    hr = FileWithMapper2(pMapper2, *psetupdata, bRegister);
    pMapper2->Release();
    return hr;
  }
  IFilterMapper *pMapper = nullptr;
  hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                        reinterpret_cast<void **>(&pMapper));
  if (SUCCEEDED(hr)) {
    hr = FileWithMapper(pMapper, *psetupdata, bRegister);
    pMapper->Release();
  }
  return hr;
}
