// The per-sample path of CTransformFilter: an output sample carrying the
// input's properties, Transform, and delivery, drop or failure.
#include <stddef.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include "ReceiveMarks.h"
#include "TransformPins.h"

// The writable head of AM_SAMPLE2_PROPERTIES: everything before the
// stream id (the buffer fields that follow belong to the sample).
static const DWORD kWritableProps = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);

// Through IMediaSample2: the input's type-specific flags, its sample flags
// but the type-changed flag (the output keeps its own), and its times.
static HRESULT CopyProps2(IMediaSample2 *pOut2, const AM_SAMPLE2_PROPERTIES &in) {
  AM_SAMPLE2_PROPERTIES out = {};
  HRESULT hr = pOut2->GetProperties(kWritableProps, reinterpret_cast<BYTE *>(&out));
  if (FAILED(hr)) {
    return hr;
  }
  out.cbData = kWritableProps;
  out.dwTypeSpecificFlags = in.dwTypeSpecificFlags;
  out.dwSampleFlags = (out.dwSampleFlags & AM_SAMPLE_TYPECHANGED) |
                      (in.dwSampleFlags & ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED));
  out.tStart = in.tStart;
  out.tStop = in.tStop;
  return pOut2->SetProperties(kWritableProps, reinterpret_cast<const BYTE *>(&out));
}

// Through IMediaSample alone: times, sync point, discontinuity, media times.
static void CopyProps(IMediaSample *pIn, IMediaSample *pOut, const AM_SAMPLE2_PROPERTIES &in) {
  if (in.dwSampleFlags & AM_SAMPLE_TIMEVALID) {
    REFERENCE_TIME tStart = in.tStart;
    REFERENCE_TIME tStop = in.tStop;
    pOut->SetTime(&tStart, (in.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &tStop : nullptr);
  }
  if (in.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) {
    pOut->SetSyncPoint(TRUE);
  }
  if (in.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
    pOut->SetDiscontinuity(TRUE);
  }
  LONGLONG llStart = 0;
  LONGLONG llEnd = 0;
  if (pIn->GetMediaTime(&llStart, &llEnd) == S_OK) {
    pOut->SetMediaTime(&llStart, &llEnd);
  }
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample *pSample,
                                                 IMediaSample **ppOutSample) {
  const AM_SAMPLE2_PROPERTIES &in = m_pInput->SampleProps();
  DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(in.dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) {
    dwFlags |= AM_GBF_NOTASYNCPOINT;
  }
  REFERENCE_TIME tStart = in.tStart;
  REFERENCE_TIME tStop = in.tStop;
  const BOOL bTimes = (in.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  const BOOL bStop = bTimes && (in.dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  IMediaSample *pOut = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, bTimes ? &tStart : nullptr,
                                            bStop ? &tStop : nullptr, dwFlags);
  if (FAILED(hr)) {
    return hr;
  }
  RECEIVE_MARK(RECEIVE_MARK_BUFFER);
  IMediaSample2 *pOut2 = nullptr;
  if (SUCCEEDED(pOut->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(&pOut2)))) {
    hr = CopyProps2(pOut2, in);
    pOut2->Release();
  } else {
    CopyProps(pSample, pOut, in);
  }
  if (FAILED(hr)) {
    pOut->Release();
    return hr;
  }
  if (in.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
    m_bSampleSkipped = FALSE;
  }
  RECEIVE_MARK(RECEIVE_MARK_OUTPROPS);
  *ppOutSample = pOut;
  return S_OK;
}

HRESULT CTransformFilter::DeliverTransformed(HRESULT hrTransform, IMediaSample *pOutSample) {
  if (hrTransform == S_OK) {
    m_bSampleSkipped = FALSE;
    return m_pOutput->Deliver(pOutSample);
  }
  if (hrTransform != S_FALSE) {
    return hrTransform;
  }
  m_bSampleSkipped = TRUE;
  if (!m_bQualityChanged) {
    m_bQualityChanged = TRUE;
    NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
  }
  return S_OK;
}

// Runs on the upstream streaming thread with the receive lock held, after
// the input pin's checks.
HRESULT CTransformFilter::Receive(IMediaSample *pSample) {
  if (m_pInput->SampleProps().dwStreamId != AM_STREAM_MEDIA) {
    return m_pOutput->Deliver(pSample);
  }
  IMediaSample *pOutSample = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
  if (FAILED(hr)) {
    return hr;
  }
  const HRESULT hrTransform = Transform(pSample, pOutSample);
  RECEIVE_MARK(RECEIVE_MARK_TRANSFORM);
  hr = DeliverTransformed(hrTransform, pOutSample);
  RECEIVE_MARK(RECEIVE_MARK_DELIVER);
  pOutSample->Release();
  RECEIVE_MARK(RECEIVE_MARK_RELEASE);
  return hr;
}
