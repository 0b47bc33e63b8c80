// The filter's status: what its threads publish as they go, and the reading
// of it (IZeltDecoderStatus) with what is read live: the port, the host and
// the converter's counts. Nothing here waits for a lock of the order in
// AudioDecodeFilter.h.
#include "AudioDecodeFilter.h"

#include <string.h>

#include "HostProcess.h"
#include "LibraryIdentity.h"

namespace {

const LONGLONG kMsPerSecond = 1000;

ZeltDecoderMode ModeOf(BOOL bConnected, BOOL bDecoderReady, bool bVendor) {
  if (!bConnected) return ZELT_MODE_NOT_CONNECTED;
  if (!bDecoderReady) return ZELT_MODE_PASS_THROUGH;
  return bVendor ? ZELT_MODE_VENDOR : ZELT_MODE_ACM;
}

}  // namespace

STDMETHODIMP CAudioDecodeFilter::GetStatus(ZeltDecoderStatus *pStatus) {
  if (!pStatus) {
    return E_POINTER;
  }
  if (pStatus->cbSize != sizeof(ZeltDecoderStatus)) {
    return E_INVALIDARG;
  }
  m_status.Read(pStatus);
  const LONG nPort = m_converter.Port();
  pStatus->nPort = pStatus->dwMode == ZELT_MODE_VENDOR && nPort >= CAudioConverter::kFirstPort
                       ? nPort
                       : ZELT_STATUS_NO_PORT;
  pStatus->dwHostProcessId = CurrentHostProcess();
  const LibraryIdentity &library = VendorLibraryIdentity();
  memcpy(pStatus->szLibraryPath, library.szPath, sizeof(pStatus->szLibraryPath));
  memcpy(pStatus->szLibraryVersion, library.szVersion, sizeof(pStatus->szLibraryVersion));
  const DWORD nAvgBytesPerSec = pStatus->wfxOutput.nAvgBytesPerSec;
  pStatus->msSilence = nAvgBytesPerSec ? pStatus->cbSilence * kMsPerSecond / nAvgBytesPerSec : 0;
  const ConverterCounts counts = m_converter.Counts();
  pStatus->cRefusedOffers = counts.cRefusedOffers;
  pStatus->cWaitsTimedOut = counts.cWaitsTimedOut;
  pStatus->cDrains = counts.cDrains;
  pStatus->msLongestDrain = counts.msLongestDrain;
  return S_OK;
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
void CAudioDecodeFilter::PublishStreamStart() {
  m_converter.ResetStats();
  CStatusBlock::CWrite status(&m_status);
  status->cInputSamples = 0;
  status->cbInput = 0;
  status->cbPcmDelivered = 0;
  status->cSilenceSamples = 0;
  status->cbSilence = 0;
  status->cbPassedThrough = 0;
  status->tOrigin = 0;
  status->tPosition = 0;
  status->bAnchored = FALSE;
}

// The counters below are written under the receive lock.
void CAudioDecodeFilter::PublishInput(LONG cbInput, bool bSilence) {
  CStatusBlock::CWrite status(&m_status);
  ++status->cInputSamples;
  status->cbInput += cbInput > 0 ? cbInput : 0;
  status->cSilenceSamples += bSilence ? 1 : 0;
}

void CAudioDecodeFilter::PublishOutput(LONG cbFilled) {
  CStatusBlock::CWrite status(&m_status);
  switch (m_eOutput) {
  case EOutput::kPcm:
    status->cbPcmDelivered += cbFilled;
    break;
  case EOutput::kSilence:
    status->cbSilence += cbFilled;
    break;
  case EOutput::kPassed:
    status->cbPassedThrough += cbFilled;
    break;
  }
  status->bAnchored = m_timeline.Anchored();
  status->tOrigin = m_timeline.Origin();
  status->tPosition = m_timeline.Position();
}
