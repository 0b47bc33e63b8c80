// The carried output: decoded bytes, input bytes or silence that do not fit
// one output sample follow in more, within the Receive that made them or,
// for what the library decodes after the last input, within EndOfStream.
#include "AudioDecodeFilter.h"

#include <evcode.h>
#include <string.h>

#include "ZeltTrace.h"

HRESULT CAudioDecodeFilter::Receive(IMediaSample *pSample) {
  CZeltTraceInstance tag(m_dwInstance);
  m_cbCarry = 0;
  const HRESULT hr = CTransformFilter::Receive(pSample);
  if (hr != S_OK) {
    m_cbCarry = 0;  // nothing more goes out after a failed delivery
    return hr;
  }
  return DeliverCarry();
}

// Neither the converted bytes nor an input sample are bounded by the output
// buffer (the library can be ahead of its input, ACM output and upstream
// samples can be larger): what does not fit is carried, not cut.
void CAudioDecodeFilter::FillOutput(EOutput eKind, IMediaSample *pOut, BYTE *pbOut,
                                    const BYTE *pbData, LONG cbData) {
  const LONG cbOut = pOut->GetSize();
  LONG cbCopy = cbData < cbOut ? cbData : cbOut;
  if (cbCopy < 0) {
    cbCopy = 0;
  }
  if (pbData) {
    memcpy(pbOut, pbData, static_cast<size_t>(cbCopy));
  } else {
    memset(pbOut, 0, static_cast<size_t>(cbCopy));
  }
  pOut->SetActualDataLength(cbCopy);
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  m_timeline.Stamp(cbCopy, &tStart, &tStop);
  pOut->SetTime(&tStart, &tStop);
  m_eOutput = eKind;
  PublishOutput(cbCopy);
  m_pbCarry = pbData ? pbData + cbCopy : nullptr;
  m_cbCarry = cbData > cbCopy ? cbData - cbCopy : 0;
}

HRESULT CAudioDecodeFilter::DeliverCarry() {
  const LONG cbCarried = m_cbCarry;
  LONG cSamples = 0;
  HRESULT hr = S_OK;
  while (m_cbCarry > 0 && hr == S_OK) {
    IMediaSample *pOut = nullptr;
    hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
    if (FAILED(hr)) {
      break;
    }
    hr = DeliverContinuation(pOut);
    pOut->Release();
    cSamples += hr == S_OK ? 1 : 0;
  }
  if (cbCarried > 0) {
    ZELT_TRACE("carried output: %ld bytes, %ld more samples delivered, result 0x%08lX", cbCarried,
               cSamples, static_cast<unsigned long>(hr));
  }
  m_pbCarry = nullptr;
  m_cbCarry = 0;
  return hr;
}

HRESULT CAudioDecodeFilter::DeliverContinuation(IMediaSample *pOut) {
  if (pOut->GetSize() <= 0) {
    return E_FAIL;
  }
  BYTE *pbOut = nullptr;
  pOut->GetPointer(&pbOut);
  FillOutput(m_eOutput, pOut, pbOut, m_pbCarry, m_cbCarry);
  pOut->SetSyncPoint(TRUE);
  return m_pOutput->Deliver(pOut);
}

// A failure here has no Receive to return it to: as for any streaming
// error, the graph is told (EC_ERRORABORT), and the caller still passes the
// end of stream on. S_FALSE, downstream wanting no more, is no error.
HRESULT CAudioDecodeFilter::DeliverDrained(const BYTE *pbData, LONG cbData) {
  m_eOutput = EOutput::kPcm;
  m_pbCarry = pbData;
  m_cbCarry = cbData;
  const HRESULT hr = DeliverCarry();
  if (FAILED(hr)) {
    ZELT_TRACE("end of stream: %ld drained bytes not delivered (0x%08lX), the stream aborts",
               cbData, static_cast<unsigned long>(hr));
    NotifyEvent(EC_ERRORABORT, hr, 0);
  }
  return hr;
}
