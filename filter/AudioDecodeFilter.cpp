// The filter object: creation, identity and setup data.
#include "AudioDecodeFilter.h"

#include <new>

CUnknown *WINAPI CAudioDecodeFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT * /*phr*/) {
  return new (std::nothrow) CAudioDecodeFilter(pUnk);
}

CAudioDecodeFilter::CAudioDecodeFilter(LPUNKNOWN pUnk)
    : CTransformFilter(nullptr, pUnk, CLSID_ZeltAudioDecoder), m_wfxOut(), m_converter(),
      m_bDecoderReady(FALSE), m_pbCarry(nullptr), m_cbCarry(0), m_timeline(), m_hrReported(S_OK) {}

STDMETHODIMP CAudioDecodeFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// m_converter's destructor closes it: the frame event is set, releasing a
// waiting Convert, and the library stream is stopped and closed.
CAudioDecodeFilter::~CAudioDecodeFilter() = default;

// The module registers the filter; the object itself has nothing to register.
LPAMOVIESETUP_FILTER CAudioDecodeFilter::GetSetupData() { return nullptr; }
