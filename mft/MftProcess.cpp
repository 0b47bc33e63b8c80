// The transform's processing: an input goes to the library at once and what
// Convert returns waits here for ProcessOutput; a drain message lets what
// the library still decodes follow; a flush leaves nothing of the old stream.
#include "AudioDecoderMft.h"

#include <mferror.h>
#include <string.h>

#include "DecoderStatus.h"
#include "ZeltTrace.h"

// The client's messages may come in any number or none: a source reader
// sends only a drain at the end, a session the streaming notifications too.
STDMETHODIMP CAudioDecoderMft::ProcessMessage(MFT_MESSAGE_TYPE eMessage, ULONG_PTR /*ulParam*/) {
  CZeltTraceInstance tag(m_dwInstance);
  switch (eMessage) {
  case MFT_MESSAGE_COMMAND_FLUSH:
    // A ProcessInput waiting for the library returns before the lock is had.
    m_converter.Interrupt();
    {
      CAutoLock lock(&m_csTransform);
      Flush();
    }
    return S_OK;
  case MFT_MESSAGE_COMMAND_DRAIN: {
    CAutoLock lock(&m_csTransform);
    m_bDrainPending = m_pInputType != nullptr;
    return S_OK;
  }
  case MFT_MESSAGE_NOTIFY_START_OF_STREAM: {
    CAutoLock lock(&m_csTransform);
    StartStreamStatus(&m_status, &m_converter);
    return S_OK;
  }
  case MFT_MESSAGE_SET_D3D_MANAGER:  // PCM in system memory only
  case MFT_MESSAGE_COMMAND_MARKER:   // for asynchronous transforms
    return E_NOTIMPL;
  default:
    return S_OK;
  }
}

void CAudioDecoderMft::Flush() {
  m_pbCarry = nullptr;
  m_cbCarry = 0;
  m_bDrainPending = FALSE;
  const LONG cbDiscarded = m_converter.Discard();
  ZELT_TRACE("MFT flush: %ld decoded bytes and the library's queued input discarded", cbDiscarded);
  m_converter.Resume();
  m_timeline.Restart(m_wfxOut.nAvgBytesPerSec);
}

STDMETHODIMP CAudioDecoderMft::ProcessInput(DWORD dwInputStreamID, IMFSample *pSample,
                                            DWORD dwFlags) {
  if (dwInputStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (!pSample) return E_POINTER;
  if (dwFlags != 0) return E_INVALIDARG;
  CZeltTraceInstance tag(m_dwInstance);
  CAutoLock lock(&m_csTransform);
  if (!TypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (OutputPending()) return MF_E_NOTACCEPTING;
  TakeInputTimes(pSample);
  return ConvertInput(pSample);
}

// As the filter's transform: only an input with both a time and a duration
// places the timeline, both moved by the time shift when positive.
void CAudioDecoderMft::TakeInputTimes(IMFSample *pSample) {
  LONGLONG tStart = 0;
  LONGLONG tDuration = 0;
  if (FAILED(pSample->GetSampleTime(&tStart)) || FAILED(pSample->GetSampleDuration(&tDuration))) {
    return;
  }
  LONGLONG tStop = tStart + tDuration;
  if (tStart > 0 && tStop > 0) {
    tStart -= kTimeShift;
    tStop -= kTimeShift;
  }
  const UINT32 bDiscontinuity = MFGetAttributeUINT32(pSample, MFSampleExtension_Discontinuity, 0);
  m_timeline.OnTimedInput(tStart, tStop, bDiscontinuity != 0);
}

HRESULT CAudioDecoderMft::ConvertInput(IMFSample *pSample) {
  IMFMediaBuffer *pBuffer = nullptr;
  HRESULT hr = pSample->ConvertToContiguousBuffer(&pBuffer);
  BYTE *pbIn = nullptr;
  DWORD cbIn = 0;
  if (SUCCEEDED(hr)) hr = pBuffer->Lock(&pbIn, nullptr, &cbIn);
  if (FAILED(hr)) {
    if (pBuffer) pBuffer->Release();
    return hr;
  }
  LONG cbConverted = 0;
  const BYTE *pbConverted =
      m_converter.Convert(pbIn, static_cast<LONG>(cbIn), &cbConverted, nullptr);
  pBuffer->Unlock();
  pBuffer->Release();
  if (!pbConverted) {
    // A library that has failed ends the stream with its reason: a
    // synchronous transform has no other way to tell its client.
    const HRESULT hrLibrary = m_converter.LibraryFailure();
    if (FAILED(hrLibrary)) {
      ZELT_TRACE("MFT input refused: the library failed (0x%08lX)",
                 static_cast<unsigned long>(hrLibrary));
      return hrLibrary;
    }
    const LONG cbSilence = SilenceLength(pSample);
    ZELT_TRACE("MFT silence: %ld bytes for an input of %lu bytes that gave no PCM in time",
               cbSilence, cbIn);
    CarryBytes(nullptr, cbSilence);
    CountStatusInput(&m_status, static_cast<LONG>(cbIn), true);
    return S_OK;
  }
  CarryBytes(pbConverted, cbConverted);
  CountStatusInput(&m_status, static_cast<LONG>(cbIn), false);
  return S_OK;
}

// As long as the input lasts (one library frame when it does not say), in
// whole sample frames, at most what the converter could ever have gathered.
LONG CAudioDecoderMft::SilenceLength(IMFSample *pSample) const {
  LONGLONG tSpan = 0;
  if (FAILED(pSample->GetSampleDuration(&tSpan)) || tSpan < 0)
    tSpan = CStreamTimeline::kUntimedInputSpan;
  LONGLONG cb = CStreamTimeline::BytesIn(tSpan, m_wfxOut.nAvgBytesPerSec);
  if (cb > CAudioConverter::kcbAccumLimit) cb = CAudioConverter::kcbAccumLimit;
  const LONG cbFrame = m_wfxOut.nBlockAlign;
  return static_cast<LONG>(cbFrame > 1 ? cb - cb % cbFrame : cb);
}

void CAudioDecoderMft::CarryBytes(const BYTE *pbData, LONG cbData) {
  m_pbCarry = pbData;
  m_cbCarry = cbData > 0 ? cbData : 0;
}

STDMETHODIMP CAudioDecoderMft::ProcessOutput(DWORD /*dwFlags*/, DWORD cOutputBufferCount,
                                             MFT_OUTPUT_DATA_BUFFER *pOutputSamples,
                                             DWORD *pdwStatus) {
  if (!pOutputSamples || !pdwStatus) return E_POINTER;
  if (cOutputBufferCount != 1) return E_INVALIDARG;
  CZeltTraceInstance tag(m_dwInstance);
  CAutoLock lock(&m_csTransform);
  *pdwStatus = 0;
  pOutputSamples[0].dwStatus = 0;
  pOutputSamples[0].pEvents = nullptr;
  if (!TypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (m_cbCarry == 0 && m_bDrainPending) {
    m_bDrainPending = FALSE;
    LONG cbDrained = 0;
    const BYTE *pbDrained = m_converter.Drain(&cbDrained);
    ZELT_TRACE("MFT drain: %ld bytes", pbDrained ? cbDrained : 0L);
    CarryBytes(pbDrained, pbDrained ? cbDrained : 0);
  }
  if (m_cbCarry == 0) return MF_E_TRANSFORM_NEED_MORE_INPUT;
  IMFSample *&pSample = pOutputSamples[0].pSample;
  const HRESULT hr = pSample ? FillSample(pSample) : MakeSample(&pSample);
  if (SUCCEEDED(hr) && OutputPending()) {
    pOutputSamples[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_INCOMPLETE;
  }
  return hr;
}

// A sample of the transform's own holds everything waiting.
HRESULT CAudioDecoderMft::MakeSample(IMFSample **ppSample) {
  IMFMediaBuffer *pBuffer = nullptr;
  IMFSample *pSample = nullptr;
  HRESULT hr = m_pMf->pfnCreateMemoryBuffer(static_cast<DWORD>(m_cbCarry), &pBuffer);
  if (SUCCEEDED(hr)) hr = m_pMf->pfnCreateSample(&pSample);
  if (SUCCEEDED(hr)) hr = pSample->AddBuffer(pBuffer);
  if (SUCCEEDED(hr)) hr = FillSample(pSample);
  if (pBuffer) pBuffer->Release();
  if (FAILED(hr)) {
    if (pSample) pSample->Release();
    return hr;
  }
  *ppSample = pSample;
  return S_OK;
}

// What fits the sample's buffer, in whole sample frames unless the rest is
// smaller, stamped where its bytes lie on the timeline.
HRESULT CAudioDecoderMft::FillSample(IMFSample *pSample) {
  IMFMediaBuffer *pBuffer = nullptr;
  HRESULT hr = pSample->GetBufferByIndex(0, &pBuffer);
  BYTE *pbOut = nullptr;
  DWORD cbMax = 0;
  if (SUCCEEDED(hr)) hr = pBuffer->Lock(&pbOut, &cbMax, nullptr);
  if (FAILED(hr)) {
    if (pBuffer) pBuffer->Release();
    return hr;
  }
  LONG cbCopy = m_cbCarry < static_cast<LONG>(cbMax) ? m_cbCarry : static_cast<LONG>(cbMax);
  if (cbCopy < m_cbCarry && cbCopy >= m_wfxOut.nBlockAlign && m_wfxOut.nBlockAlign > 0) {
    cbCopy -= cbCopy % m_wfxOut.nBlockAlign;
  }
  if (m_pbCarry) {
    memcpy(pbOut, m_pbCarry, static_cast<size_t>(cbCopy));
  } else {
    memset(pbOut, 0, static_cast<size_t>(cbCopy));
  }
  pBuffer->Unlock();
  hr = cbCopy > 0 ? pBuffer->SetCurrentLength(static_cast<DWORD>(cbCopy)) : MF_E_BUFFERTOOSMALL;
  pBuffer->Release();
  if (FAILED(hr)) return hr;
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  m_timeline.Stamp(cbCopy, &tStart, &tStop);
  pSample->SetSampleTime(tStart);
  pSample->SetSampleDuration(tStop - tStart);
  CountStatusOutput(&m_status,
                    m_pbCarry ? &ZeltDecoderStatus::cbPcmDelivered : &ZeltDecoderStatus::cbSilence,
                    cbCopy, m_timeline);
  m_pbCarry = m_pbCarry ? m_pbCarry + cbCopy : nullptr;
  m_cbCarry -= cbCopy;
  return S_OK;
}
