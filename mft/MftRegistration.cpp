// Registration with Media Foundation, through the functions found at run time.
#include "MftRegistration.h"

#include <mfapi.h>
#include <mftransform.h>

#include "MfRuntime.h"
#include "ZeltTrace.h"
#include "ZeltUids.h"

HRESULT RegisterDecoderMft(const WCHAR *pszName) {
  const CMfRuntime *pMf = CMfRuntime::Get();
  if (!pMf) {
    ZELT_TRACE("registration: Media Foundation absent, the MFT is not registered");
    return S_OK;
  }
  MFT_REGISTER_TYPE_INFO input = {MFMediaType_Audio, MEDIASUBTYPE_VendorAudio};
  MFT_REGISTER_TYPE_INFO output = {MFMediaType_Audio, MFAudioFormat_PCM};
  // MFTRegister takes the name as a non-const pointer; it only reads it.
  return pMf->pfnTRegister(CLSID_ZeltAudioDecoderMft, MFT_CATEGORY_AUDIO_DECODER,
                           const_cast<LPWSTR>(pszName), 0, 1, &input, 1, &output, nullptr);
}

HRESULT UnregisterDecoderMft() {
  const CMfRuntime *pMf = CMfRuntime::Get();
  if (pMf) pMf->pfnTUnregister(CLSID_ZeltAudioDecoderMft);
  return S_OK;
}
