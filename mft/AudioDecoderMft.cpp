// The transform object: creation, identity, its one stream each way and the
// optional parts of the interface it does without.
#include "AudioDecoderMft.h"

#include <mferror.h>
#include <new>

#include "ZeltTrace.h"
#include "ZeltUids.h"

// Builds the transform and answers the client's questions about its identity, streams and
// readiness; types and decoding are handled elsewhere in the class. CreateInstance first needs the
// Media Foundation table and then a usable vendor library, and puts the reason for either refusal
// in *phr. The table it found stays with the object as m_pMf for later creation calls. Answers
// that depend on types or waiting output are read under m_csTransform, while the fixed stream
// layout is answered without it.
CUnknown *WINAPI CAudioDecoderMft::CreateInstance(LPUNKNOWN pUnk, HRESULT *phr) {
  const CMfRuntime *pMf = CMfRuntime::Get();
  if (!pMf) {
    *phr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const HRESULT hr = CAudioConverter::CheckLibraryBeforeCreation();
  if (FAILED(hr)) {
    *phr = hr;
    return nullptr;
  }
  return new (std::nothrow) CAudioDecoderMft(pUnk, pMf);
}

CAudioDecoderMft::CAudioDecoderMft(LPUNKNOWN pUnk, const CMfRuntime *pMf)
    : CUnknown(L"ZeltAudioDecoder MFT", pUnk), m_pMf(pMf), m_csTransform(), m_converter(),
      m_timeline(), m_pInputType(nullptr), m_pOutputType(nullptr), m_pAttributes(nullptr),
      m_wfxOut(), m_pbCarry(nullptr), m_cbCarry(0), m_bDrainPending(FALSE),
      m_dwInstance(ZeltNextInstance()), m_status() {
  CStatusBlock::CWrite status(&m_status);
  status->dwInstance = m_dwInstance;
}

// m_converter's destructor stops and closes the library stream.
CAudioDecoderMft::~CAudioDecoderMft() {
  // Set before ClearTypes so that anything traced while the converter closes carries this
  // decoder's number. ClearTypes also publishes to m_status, so it has to run here in the body,
  // while the members still exist.
  CZeltTraceInstance tag(m_dwInstance);
  ClearTypes();
  if (m_pAttributes) m_pAttributes->Release();
}

// Each interface is a separate base with its own vtable, so the cast picks the pointer that
// matches riid. Whatever is not listed here goes to CUnknown.
STDMETHODIMP CAudioDecoderMft::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IMFTransform)) {
    return GetInterface(static_cast<IMFTransform *>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IZeltDecoderStatus)) {
    return GetInterface(static_cast<IZeltDecoderStatus *>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAudioDecoderMft::GetStreamLimits(DWORD *pdwInputMinimum, DWORD *pdwInputMaximum,
                                               DWORD *pdwOutputMinimum, DWORD *pdwOutputMaximum) {
  // All four pointers are checked before the first write, so a refused call changes nothing.
  if (!pdwInputMinimum || !pdwInputMaximum || !pdwOutputMinimum || !pdwOutputMaximum) {
    return E_POINTER;
  }
  *pdwInputMinimum = *pdwInputMaximum = *pdwOutputMinimum = *pdwOutputMaximum = 1;
  return S_OK;
}

STDMETHODIMP CAudioDecoderMft::GetStreamCount(DWORD *pcInputStreams, DWORD *pcOutputStreams) {
  if (!pcInputStreams || !pcOutputStreams) return E_POINTER;
  *pcInputStreams = *pcOutputStreams = 1;
  return S_OK;
}

// Fixed streams numbered from 0: the documented answer is E_NOTIMPL.
STDMETHODIMP CAudioDecoderMft::GetStreamIDs(DWORD, DWORD *, DWORD, DWORD *) { return E_NOTIMPL; }

// The value-initialised record has zero in every field: no flags, minimum size, lookahead or
// alignment are asked of the client's input samples.
STDMETHODIMP CAudioDecoderMft::GetInputStreamInfo(DWORD dwInputStreamID,
                                                  MFT_INPUT_STREAM_INFO *pStreamInfo) {
  if (!pStreamInfo) return E_POINTER;
  if (dwInputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  *pStreamInfo = MFT_INPUT_STREAM_INFO();
  return S_OK;
}

// Whole samples of a second's PCM in the client's buffers, or of everything
// decoded in one sample of the transform's own when the client gives none.
STDMETHODIMP CAudioDecoderMft::GetOutputStreamInfo(DWORD dwOutputStreamID,
                                                   MFT_OUTPUT_STREAM_INFO *pStreamInfo) {
  if (!pStreamInfo) return E_POINTER;
  if (dwOutputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  // OpenConverter replaces the input type and m_wfxOut under this lock, so the size is never
  // computed from a half-made change.
  CAutoLock lock(&m_csTransform);
  pStreamInfo->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES |
                         MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                         MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES;
  pStreamInfo->cbSize = OutputBufferSize();
  pStreamInfo->cbAlignment = 0;
  return S_OK;
}

// The caller holds m_csTransform. ClearTypes leaves m_wfxOut as it was, so m_pInputType decides
// whether the format counts. For 16 kHz mono, 16000 samples of 2 bytes give 32000. A smaller
// buffer also works, since FillSample leaves the rest for the next ProcessOutput.
DWORD CAudioDecoderMft::OutputBufferSize() const {
  return m_pInputType ? m_wfxOut.nAvgBytesPerSec : 0;
}

// Empty attributes: a synchronous transform that needs no unlocking and
// offers no hardware path.
STDMETHODIMP CAudioDecoderMft::GetAttributes(IMFAttributes **ppAttributes) {
  if (!ppAttributes) return E_POINTER;
  CAutoLock lock(&m_csTransform);
  // Created on first request and kept until the destructor; the AddRef below gives the caller a
  // reference of its own.
  if (!m_pAttributes) {
    const HRESULT hr = m_pMf->pfnCreateAttributes(&m_pAttributes, 0);
    if (FAILED(hr)) return hr;
  }
  m_pAttributes->AddRef();
  *ppAttributes = m_pAttributes;
  return S_OK;
}

STDMETHODIMP CAudioDecoderMft::GetInputStreamAttributes(DWORD, IMFAttributes **) {
  return E_NOTIMPL;
}
STDMETHODIMP CAudioDecoderMft::GetOutputStreamAttributes(DWORD, IMFAttributes **) {
  return E_NOTIMPL;
}
STDMETHODIMP CAudioDecoderMft::DeleteInputStream(DWORD) { return E_NOTIMPL; }
STDMETHODIMP CAudioDecoderMft::AddInputStreams(DWORD, DWORD *) { return E_NOTIMPL; }
STDMETHODIMP CAudioDecoderMft::SetOutputBounds(LONGLONG, LONGLONG) { return E_NOTIMPL; }
STDMETHODIMP CAudioDecoderMft::ProcessEvent(DWORD, IMFMediaEvent *) { return E_NOTIMPL; }

// Applies the same tests as ProcessInput, so the flag is set just when that call would not answer
// MF_E_NOTACCEPTING. A pending drain blocks input even with no bytes waiting, until ProcessOutput
// has run it.
STDMETHODIMP CAudioDecoderMft::GetInputStatus(DWORD dwInputStreamID, DWORD *pdwFlags) {
  if (!pdwFlags) return E_POINTER;
  if (dwInputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  CAutoLock lock(&m_csTransform);
  if (!TypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *pdwFlags = OutputPending() ? 0 : MFT_INPUT_STATUS_ACCEPT_DATA;
  return S_OK;
}

// Counts only bytes already carried. After a drain message this can be 0 although ProcessOutput
// still has output to give, because the amount is known only once that call runs Drain.
STDMETHODIMP CAudioDecoderMft::GetOutputStatus(DWORD *pdwFlags) {
  if (!pdwFlags) return E_POINTER;
  CAutoLock lock(&m_csTransform);
  if (!TypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *pdwFlags = m_cbCarry > 0 ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
  return S_OK;
}
