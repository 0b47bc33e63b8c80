// The filter's status: what its threads publish as they go, and the reading
// of it (IZeltDecoderStatus) with what is read live: the port, the host and
// the converter's counts. Nothing here waits for a lock of the order in
// AudioDecodeFilter.h.
#include "AudioDecodeFilter.h"

#include <string.h>

#include "DecoderStatus.h"

namespace {

ZeltDecoderMode ModeOf(BOOL bConnected, BOOL bDecoderReady, bool bVendor) {
  if (!bConnected) return ZELT_MODE_NOT_CONNECTED;
  if (!bDecoderReady) return ZELT_MODE_PASS_THROUGH;
  return bVendor ? ZELT_MODE_VENDOR : ZELT_MODE_ACM;
}

}  // namespace

STDMETHODIMP CAudioDecodeFilter::GetStatus(ZeltDecoderStatus *pStatus) {
  return ReadDecoderStatus(m_status, m_converter, pStatus);
}

STDMETHODIMP CAudioDecodeFilter::GetPages(CAUUID *pPages) {
  if (!pPages) {
    return E_POINTER;
  }
  pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pPages->pElems) {
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->cElems = 1;
  pPages->pElems[0] = CLSID_ZeltStatusPage;
  return S_OK;
}

// On the connecting thread, under the filter lock: the mode and both
// formats of the connection now made or broken.
void CAudioDecodeFilter::PublishConnection(BOOL bConnected) {
  WAVEFORMATEX wfxIn = {};
  const CMediaType &mt = m_pInput->CurrentMediaType();
  if (bConnected && mt.Format() && mt.FormatLength() >= sizeof(WAVEFORMATEX)) {
    memcpy(&wfxIn, mt.Format(), sizeof(wfxIn));
  }
  const WAVEFORMATEX wfxOut = bConnected ? OutputFormat() : WAVEFORMATEX{};
  const ZeltDecoderMode eMode = ModeOf(bConnected, DecoderReady(), m_converter.VendorMode());
  CStatusBlock::CWrite status(&m_status);
  status->dwMode = eMode;
  status->wfxInput = wfxIn;
  status->wfxOutput = wfxOut;
}

// While nothing streams (the pause from stopped).
void CAudioDecodeFilter::PublishStreamStart() { StartStreamStatus(&m_status, &m_converter); }

// The counters below are written under the receive lock.
void CAudioDecodeFilter::PublishInput(LONG cbInput, bool bSilence) {
  CountStatusInput(&m_status, cbInput, bSilence);
}

void CAudioDecodeFilter::PublishOutput(LONG cbFilled) {
  LONGLONG ZeltDecoderStatus::*pcbCounter = &ZeltDecoderStatus::cbPcmDelivered;
  if (m_eOutput == EOutput::kSilence) pcbCounter = &ZeltDecoderStatus::cbSilence;
  if (m_eOutput == EOutput::kPassed) pcbCounter = &ZeltDecoderStatus::cbPassedThrough;
  CountStatusOutput(&m_status, pcbCounter, cbFilled, m_timeline);
}
