// The transform's media types: vendor audio in with its rate and channels
// (and the format's extra bytes as MF_MT_USER_DATA), 16-bit PCM out at the
// same rate and channels. Setting an input type opens the converter, so a
// library that cannot be bound refuses the type.
#include "AudioDecoderMft.h"

#include <mferror.h>
#include <vector>

#include "ZeltTrace.h"
#include "ZeltUids.h"

namespace {

// A value that the type must carry (bRequired) or may carry, equal to nWant.
bool Agrees(IMFMediaType *pType, REFGUID key, UINT32 nWant, bool bRequired) {
  UINT32 nValue = 0;
  if (FAILED(pType->GetUINT32(key, &nValue))) return !bRequired;
  return nValue == nWant;
}

bool IsAudioOf(IMFMediaType *pType, REFGUID subtype) {
  GUID major = GUID_NULL;
  GUID minor = GUID_NULL;
  return SUCCEEDED(pType->GetGUID(MF_MT_MAJOR_TYPE, &major)) &&
         SUCCEEDED(pType->GetGUID(MF_MT_SUBTYPE, &minor)) &&
         IsEqualGUID(major, MFMediaType_Audio) && IsEqualGUID(minor, subtype);
}

UINT32 ValueOr(IMFMediaType *pType, REFGUID key, UINT32 nDefault) {
  UINT32 nValue = 0;
  return SUCCEEDED(pType->GetUINT32(key, &nValue)) ? nValue : nDefault;
}

// The WAVEFORMATEX (with its extra bytes) that a vendor type describes, as
// the filter gets it from a DirectShow connection; empty when the type has
// no rate or channels, or they do not fit the record.
std::vector<BYTE> VendorFormatOf(IMFMediaType *pType) {
  const UINT32 nRate = ValueOr(pType, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
  const UINT32 nChannels = ValueOr(pType, MF_MT_AUDIO_NUM_CHANNELS, 0);
  UINT32 cbExtra = 0;
  if (FAILED(pType->GetBlobSize(MF_MT_USER_DATA, &cbExtra))) cbExtra = 0;
  if (nRate == 0 || nChannels == 0 || nChannels > 0xFFFF || cbExtra > 0xFFFF) return {};
  std::vector<BYTE> format(sizeof(WAVEFORMATEX) + cbExtra);
  WAVEFORMATEX *pwfx = reinterpret_cast<WAVEFORMATEX *>(format.data());
  pwfx->wFormatTag = WAVE_FORMAT_VENDOR;
  pwfx->nChannels = static_cast<WORD>(nChannels);
  pwfx->nSamplesPerSec = nRate;
  pwfx->nAvgBytesPerSec = ValueOr(pType, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, nRate * nChannels);
  pwfx->nBlockAlign = static_cast<WORD>(ValueOr(pType, MF_MT_AUDIO_BLOCK_ALIGNMENT, nChannels));
  pwfx->wBitsPerSample = static_cast<WORD>(ValueOr(pType, MF_MT_AUDIO_BITS_PER_SAMPLE, 8));
  pwfx->cbSize = static_cast<WORD>(cbExtra);
  if (cbExtra > 0 && FAILED(pType->GetBlob(MF_MT_USER_DATA, format.data() + sizeof(WAVEFORMATEX),
                                           cbExtra, nullptr))) {
    return {};
  }
  return format;
}

}  // namespace

STDMETHODIMP CAudioDecoderMft::GetInputAvailableType(DWORD dwInputStreamID, DWORD dwTypeIndex,
                                                     IMFMediaType **ppType) {
  if (!ppType) return E_POINTER;
  if (dwInputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (dwTypeIndex > 0) return MF_E_NO_MORE_TYPES;
  IMFMediaType *pType = nullptr;
  HRESULT hr = m_pMf->pfnCreateMediaType(&pType);
  if (SUCCEEDED(hr)) hr = pType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  if (SUCCEEDED(hr)) hr = pType->SetGUID(MF_MT_SUBTYPE, MEDIASUBTYPE_VendorAudio);
  if (FAILED(hr)) {
    if (pType) pType->Release();
    return hr;
  }
  *ppType = pType;
  return S_OK;
}

STDMETHODIMP CAudioDecoderMft::GetOutputAvailableType(DWORD dwOutputStreamID, DWORD dwTypeIndex,
                                                      IMFMediaType **ppType) {
  if (!ppType) return E_POINTER;
  if (dwOutputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  CAutoLock lock(&m_csTransform);
  if (!m_pInputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (dwTypeIndex > 0) return MF_E_NO_MORE_TYPES;
  return MakeOutputType(ppType);
}

HRESULT CAudioDecoderMft::MakeOutputType(IMFMediaType **ppType) const {
  IMFMediaType *pType = nullptr;
  HRESULT hr = m_pMf->pfnCreateMediaType(&pType);
  if (SUCCEEDED(hr))
    hr = m_pMf->pfnInitMediaTypeFromWaveFormatEx(pType, &m_wfxOut, sizeof(m_wfxOut));
  if (SUCCEEDED(hr)) hr = pType->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
  if (FAILED(hr)) {
    if (pType) pType->Release();
    return hr;
  }
  *ppType = pType;
  return S_OK;
}

// A null type clears the input type and with it the output's. A type
// changes nothing while output of the current one is still to come.
STDMETHODIMP CAudioDecoderMft::SetInputType(DWORD dwInputStreamID, IMFMediaType *pType,
                                            DWORD dwFlags) {
  if (dwInputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (dwFlags & ~MFT_SET_TYPE_TEST_ONLY) return E_INVALIDARG;
  const bool bTestOnly = (dwFlags & MFT_SET_TYPE_TEST_ONLY) != 0;
  CZeltTraceInstance tag(m_dwInstance);
  CAutoLock lock(&m_csTransform);
  if (OutputPending()) return MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING;
  if (!pType) {
    if (!bTestOnly) ClearTypes();
    return S_OK;
  }
  if (!IsAudioOf(pType, MEDIASUBTYPE_VendorAudio) || VendorFormatOf(pType).empty()) {
    return MF_E_INVALIDMEDIATYPE;
  }
  // Chosen: a test only checks the type; the library is bound when the
  // type is set, so that probing clients take no library port.
  return bTestOnly ? S_OK : OpenConverter(pType);
}

HRESULT CAudioDecoderMft::OpenConverter(IMFMediaType *pType) {
  ClearTypes();
  const std::vector<BYTE> format = VendorFormatOf(pType);
  const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(format.data());
  const int nOpen = m_converter.Open(pwfx, static_cast<LONG>(format.size()), nullptr);
  if (nOpen != CONVERTER_OK) {
    // The reason the library could not be bound, so that the pipeline
    // reports it has no decoder; a failure of the converter's own, E_FAIL.
    const HRESULT hrLibrary = m_converter.LibraryFailure();
    const HRESULT hr = FAILED(hrLibrary) ? hrLibrary : E_FAIL;
    ZELT_TRACE(
        "MFT input type tag 0x%04X, %lu Hz, %u channels: converter Open %d, type refused "
        "(0x%08lX)",
        pwfx->wFormatTag, pwfx->nSamplesPerSec, pwfx->nChannels, nOpen,
        static_cast<unsigned long>(hr));
    m_converter.Close();
    return hr;
  }
  ZELT_TRACE("MFT input type tag 0x%04X, %lu Hz, %u channels: converter open", pwfx->wFormatTag,
             pwfx->nSamplesPerSec, pwfx->nChannels);
  // The library's PCM: 16 bits at the input's rate and channels, its byte
  // rate the one that those make (the filter keeps its fixed 32000, the same
  // for the 16 kHz mono streams the library makes).
  m_wfxOut = CAudioConverter::PcmFormatFor(*pwfx);
  m_wfxOut.nAvgBytesPerSec = m_wfxOut.nSamplesPerSec * m_wfxOut.nBlockAlign;
  m_wfxOut.cbSize = 0;
  const HRESULT hr = CopyType(pType, &m_pInputType);
  if (FAILED(hr)) {
    m_converter.Close();
    return hr;
  }
  m_timeline.Restart(m_wfxOut.nAvgBytesPerSec);
  PublishTypes(pwfx);
  return S_OK;
}

STDMETHODIMP CAudioDecoderMft::SetOutputType(DWORD dwOutputStreamID, IMFMediaType *pType,
                                             DWORD dwFlags) {
  if (dwOutputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (dwFlags & ~MFT_SET_TYPE_TEST_ONLY) return E_INVALIDARG;
  const bool bTestOnly = (dwFlags & MFT_SET_TYPE_TEST_ONLY) != 0;
  CZeltTraceInstance tag(m_dwInstance);
  CAutoLock lock(&m_csTransform);
  if (OutputPending()) return MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING;
  if (!pType) {
    if (!bTestOnly && m_pOutputType) {
      m_pOutputType->Release();
      m_pOutputType = nullptr;
    }
    return S_OK;
  }
  if (!m_pInputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  const bool bAgrees =
      IsAudioOf(pType, MFAudioFormat_PCM) &&
      Agrees(pType, MF_MT_AUDIO_SAMPLES_PER_SECOND, m_wfxOut.nSamplesPerSec, true) &&
      Agrees(pType, MF_MT_AUDIO_NUM_CHANNELS, m_wfxOut.nChannels, true) &&
      Agrees(pType, MF_MT_AUDIO_BITS_PER_SAMPLE, m_wfxOut.wBitsPerSample, true) &&
      Agrees(pType, MF_MT_AUDIO_BLOCK_ALIGNMENT, m_wfxOut.nBlockAlign, false) &&
      Agrees(pType, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, m_wfxOut.nAvgBytesPerSec, false);
  if (!bAgrees) return MF_E_INVALIDMEDIATYPE;
  if (bTestOnly) return S_OK;
  if (m_pOutputType) {
    m_pOutputType->Release();
    m_pOutputType = nullptr;
  }
  return MakeOutputType(&m_pOutputType);
}

STDMETHODIMP CAudioDecoderMft::GetInputCurrentType(DWORD dwInputStreamID, IMFMediaType **ppType) {
  if (!ppType) return E_POINTER;
  if (dwInputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  CAutoLock lock(&m_csTransform);
  return m_pInputType ? CopyType(m_pInputType, ppType) : MF_E_TRANSFORM_TYPE_NOT_SET;
}

STDMETHODIMP CAudioDecoderMft::GetOutputCurrentType(DWORD dwOutputStreamID, IMFMediaType **ppType) {
  if (!ppType) return E_POINTER;
  if (dwOutputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  CAutoLock lock(&m_csTransform);
  return m_pOutputType ? CopyType(m_pOutputType, ppType) : MF_E_TRANSFORM_TYPE_NOT_SET;
}

// Copies, so that a client changing the type it was given or set changes
// nothing here.
HRESULT CAudioDecoderMft::CopyType(IMFMediaType *pType, IMFMediaType **ppCopy) const {
  IMFMediaType *pCopy = nullptr;
  HRESULT hr = m_pMf->pfnCreateMediaType(&pCopy);
  if (SUCCEEDED(hr)) hr = pType->CopyAllItems(pCopy);
  if (FAILED(hr)) {
    if (pCopy) pCopy->Release();
    return hr;
  }
  *ppCopy = pCopy;
  return S_OK;
}

// The library stream goes with the input type.
void CAudioDecoderMft::ClearTypes() {
  if (m_pInputType) m_pInputType->Release();
  if (m_pOutputType) m_pOutputType->Release();
  m_pInputType = nullptr;
  m_pOutputType = nullptr;
  m_converter.Close();
  PublishTypes(nullptr);
}
