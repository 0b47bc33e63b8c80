// The transform made by its creation function, for the tests that link it.
#include "AudioDecoderMft.h"
#include "MftTestSupport.h"

ComPtr<IMFTransform> NewMft() {
  HRESULT hr = S_OK;
  CUnknown *pObject = CAudioDecoderMft::CreateInstance(nullptr, &hr);
  ComPtr<IMFTransform> pMft;
  if (pObject) {
    pObject->NonDelegatingQueryInterface(IID_IMFTransform,
                                         reinterpret_cast<void **>(pMft.GetAddressOf()));
  }
  return pMft;
}
