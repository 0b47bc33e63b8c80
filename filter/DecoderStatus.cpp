/*
 * Completes a published status block with values read at the time of the call, and writes a
 * stream's counts into it. A reader's structure is filled from the block first; the live fields
 * are then laid over it, some derived from what the block gave. Each writing function changes the
 * block within one CStatusBlock::CWrite, which lasts until the function returns.
 */
#include "DecoderStatus.h"

#include <string.h>

#include "HostProcess.h"
#include "LibraryIdentity.h"

namespace {

const LONGLONG kMsPerSecond = 1000;
const WCHAR kszCut[] = L"...";

// A path longer than the status's field keeps its end, the file's name and
// the folders nearest it, after "...": cut at the field's end it would name
// another file.
void CopyPath(const std::wstring &path, WCHAR (&szField)[MAX_PATH]) {
  // With MAX_PATH at 260 the room is 259 characters, so a path of 300 keeps its last 256 after the
  // three dots. Neither copy brings a terminator; the zeroed field supplies it.
  const size_t cchRoom = ARRAYSIZE(szField) - 1;
  const size_t cchCut = ARRAYSIZE(kszCut) - 1;
  const bool bFits = path.size() <= cchRoom;
  const size_t cchTail = bFits ? path.size() : cchRoom - cchCut;
  WCHAR *pszTail = szField;
  memset(szField, 0, sizeof(szField));
  if (!bFits) {
    memcpy(szField, kszCut, cchCut * sizeof(WCHAR));
    pszTail += cchCut;
  }
  memcpy(pszTail, path.c_str() + path.size() - cchTail, cchTail * sizeof(WCHAR));
}

}  // namespace

HRESULT ReadDecoderStatus(const CStatusBlock &block, const CAudioConverter &converter,
                          ZeltDecoderStatus *pStatus) {
  if (!pStatus) {
    return E_POINTER;
  }
  if (pStatus->cbSize != sizeof(ZeltDecoderStatus)) {
    return E_INVALIDARG;
  }
  block.Read(pStatus);
  const LONG nPort = converter.Port();
  pStatus->nPort = pStatus->dwMode == ZELT_MODE_VENDOR && nPort >= CAudioConverter::kFirstPort
                       ? nPort
                       : ZELT_STATUS_NO_PORT;
  pStatus->dwHostProcessId = CurrentHostProcess();
  const LibraryIdentity &library = VendorLibraryIdentity();
  CopyPath(library.path, pStatus->szLibraryPath);
  memcpy(pStatus->szLibraryVersion, library.szVersion, sizeof(pStatus->szLibraryVersion));
  const DWORD nAvgBytesPerSec = pStatus->wfxOutput.nAvgBytesPerSec;
  // Multiplied before dividing, in 64 bits, to keep the fraction of a second: 88200 bytes at
  // 176400 bytes per second give 500 ms. A rate of 0, as without a connected input, gives 0.
  pStatus->msSilence = nAvgBytesPerSec ? pStatus->cbSilence * kMsPerSecond / nAvgBytesPerSec : 0;
  const ConverterCounts counts = converter.Counts();
  pStatus->cRefusedOffers = counts.cRefusedOffers;
  pStatus->cWaitsTimedOut = counts.cWaitsTimedOut;
  pStatus->cDrains = counts.cDrains;
  pStatus->msLongestDrain = counts.msLongestDrain;
  return S_OK;
}

// The instance number, mode and formats stay as they are: they belong to the filter and its
// connection, not to one stream.
void StartStreamStatus(CStatusBlock *pBlock, CAudioConverter *pConverter) {
  pConverter->ResetStats();
  CStatusBlock::CWrite status(pBlock);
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

void CountStatusInput(CStatusBlock *pBlock, LONG cbInput, bool bSilence) {
  CStatusBlock::CWrite status(pBlock);
  ++status->cInputSamples;
  // A negative length still counts as an input but adds no bytes.
  status->cbInput += cbInput > 0 ? cbInput : 0;
  status->cSilenceSamples += bSilence ? 1 : 0;
}

void CountStatusOutput(CStatusBlock *pBlock, LONGLONG ZeltDecoderStatus::*pcbCounter, LONG cbFilled,
                       const CStreamTimeline &timeline) {
  CStatusBlock::CWrite status(pBlock);
  (*status).*pcbCounter += cbFilled;
  status->bAnchored = timeline.Anchored();
  status->tOrigin = timeline.Origin();
  status->tPosition = timeline.Position();
}
