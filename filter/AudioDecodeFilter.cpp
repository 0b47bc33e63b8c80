// The filter object: creation, identity and setup data.
#include "AudioDecodeFilter.h"

#include <new>

#include "ZeltTrace.h"

CUnknown *WINAPI CAudioDecodeFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT *phr) {
  const HRESULT hr = CAudioConverter::CheckLibraryBeforeCreation();
  if (FAILED(hr)) {
    *phr = hr;
    return nullptr;
  }
  return new (std::nothrow) CAudioDecodeFilter(pUnk);
}

CAudioDecodeFilter::CAudioDecodeFilter(LPUNKNOWN pUnk)
    : CTransformFilter(nullptr, pUnk, CLSID_ZeltAudioDecoder), m_wfxOut(), m_converter(),
      m_bDecoderReady(FALSE), m_pbCarry(nullptr), m_cbCarry(0), m_timeline(), m_hrReported(S_OK),
      m_eOutput(EOutput::kPcm), m_dwInstance(ZeltNextInstance()), m_status() {
  CStatusBlock::CWrite status(&m_status);
  status->dwInstance = m_dwInstance;
}

STDMETHODIMP CAudioDecodeFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IZeltDecoderStatus)) {
    return GetInterface(static_cast<IZeltDecoderStatus *>(this), ppv);
  }
  if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
    return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
  }
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// m_converter's destructor closes it: the frame event is set, releasing a
// waiting Convert, and the library stream is stopped and closed.
// The converter closes the library's stream after this line: a host
// program that never frees the filter leaves that stream open.
CAudioDecodeFilter::~CAudioDecodeFilter() {
  CZeltTraceInstance tag(m_dwInstance);
  ZELT_TRACE("released");
}

// The module registers the filter; the object itself has nothing to register.
LPAMOVIESETUP_FILTER CAudioDecodeFilter::GetSetupData() { return nullptr; }
