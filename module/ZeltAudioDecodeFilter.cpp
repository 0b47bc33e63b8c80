// The DLL: entry function, class table, setup data and self-registration of
// the ZeltAudioDecoder filter and of the same decoder as a Media Foundation
// transform.
#include "BaseClasses.h"
#include "Factory.h"

#include "AudioDecodeFilter.h"
#include "AudioDecoderMft.h"
#include "MftRegistration.h"
#include "StatusPage.h"
#include "VendorLibraryState.h"
#include "ZeltUids.h"

// One name for the class-table entry, the setup filter and the module's own
// mapper entry.
static const WCHAR g_wszFilterName[] = L"ZeltAudioDecoder";
// Instance name of the module's own entry in category CLSID_AVIDec.
static const WCHAR g_wszAviDecInstance[] = L"CLSID_ZeltAudioDecoder";
// The property page's class: a server key of its own, no mapper entry.
static const WCHAR g_wszPageName[] = L"ZeltAudioDecoder Status Page";

// REGFILTERPINS names its pin with a non-const pointer; the mapper only reads it.
static WCHAR g_wszPinInput[] = L"Input";
static WCHAR g_wszPinOutput[] = L"Output";

static const AMOVIESETUP_MEDIATYPE g_sudInputType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_VendorAudio};
static const AMOVIESETUP_MEDIATYPE g_sudOutputType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};

// The connects-to filter must point at CLSID_NULL, never be null: the
// registration through the older IFilterMapper reads the GUID through it.
static const AMOVIESETUP_PIN g_rgSudPins[] = {
    {g_wszPinInput, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudInputType},
    {g_wszPinOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &g_sudOutputType},
};

static const AMOVIESETUP_FILTER g_sudAudioDecoder = {
    &CLSID_ZeltAudioDecoder, g_wszFilterName, MERIT_UNLIKELY, ARRAYSIZE(g_rgSudPins), g_rgSudPins};

CFactoryTemplate g_Templates[] = {
    {g_wszFilterName, &CLSID_ZeltAudioDecoder, CAudioDecodeFilter::CreateInstance, nullptr,
     &g_sudAudioDecoder},
    // No setup data: the transform is found through Media Foundation's own
    // registry, not the filter mapper.
    {g_wszFilterName, &CLSID_ZeltAudioDecoderMft, CAudioDecoderMft::CreateInstance, nullptr,
     nullptr},
    {g_wszPageName, &CLSID_ZeltStatusPage, CStatusPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = ARRAYSIZE(g_Templates);

// The framework's registration finds the module file through the handle that
// DllEntryPoint records at process attach.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved) {
  return DllEntryPoint(hInstance, dwReason, pvReserved);
}

// The framework's step (server keys and the default-category entry), then
// the mapper for the module's own step. Nothing of the module's own is done
// when the framework's step fails.
static HRESULT FrameworkStepThenMapper(BOOL bRegister, IFilterMapper2 **ppMapper) {
  const HRESULT hr = AMovieDllRegisterServer2(bRegister);
  if (FAILED(hr)) {
    return hr;
  }
  return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          reinterpret_cast<void **>(ppMapper));
}

// Besides the framework's default-category entry (merit MERIT_UNLIKELY), the
// filter is filed under CLSID_AVIDec with MERIT_PREFERRED; then the
// transform goes into Media Foundation's registry, where it is present.
STDAPI DllRegisterServer() {
  // A filter that could make no filter is not registered.
  HRESULT hr = VendorLibraryCheck();
  if (FAILED(hr)) {
    return hr;
  }
  IFilterMapper2 *pMapper = nullptr;
  hr = FrameworkStepThenMapper(TRUE, &pMapper);
  if (FAILED(hr)) {
    return hr;
  }
  REGFILTER2 rf2 = {};
  rf2.dwVersion = 1;
  rf2.dwMerit = MERIT_PREFERRED;
  rf2.cPins = ARRAYSIZE(g_rgSudPins);
  rf2.rgPins = g_rgSudPins;
  hr = pMapper->RegisterFilter(CLSID_ZeltAudioDecoder, g_wszFilterName, nullptr, &CLSID_AVIDec,
                               g_wszAviDecInstance, &rf2);
  pMapper->Release();
  return FAILED(hr) ? hr : RegisterDecoderMft(g_wszFilterName);
}

STDAPI DllUnregisterServer() {
  IFilterMapper2 *pMapper = nullptr;
  const HRESULT hr = FrameworkStepThenMapper(FALSE, &pMapper);
  if (FAILED(hr)) {
    return hr;
  }
  // Name the instance that registration wrote: without it the mapper would
  // look for the class id in string form and leave the CLSID_AVIDec entry
  // behind. A missing entry is no failure of unregistration.
  pMapper->UnregisterFilter(&CLSID_AVIDec, g_wszAviDecInstance, CLSID_ZeltAudioDecoder);
  pMapper->Release();
  return UnregisterDecoderMft();
}
