#include "HostFrames.h"

#include <string.h>

#include "BridgeSignal.h"
#include "FrameRecord.h"
#include "HostFault.h"
#include "ZeltTrace.h"

CHostFrames::CHostFrames(BridgeChannel *pChannel, HANDLE hFramesEvent, HANDLE hSpaceEvent)
    : m_pChannel(pChannel), m_hFramesEvent(hFramesEvent), m_hSpaceEvent(hSpaceEvent),
      m_dwWritten(static_cast<DWORD>(pChannel->nRingWritten)) {
  InitializeCriticalSection(&m_csWriter);
}

CHostFrames::~CHostFrames() { DeleteCriticalSection(&m_csWriter); }

void CALLBACK CHostFrames::DecodeCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                          DecoderFrameInfo *pFrameInfo, void *pUser,
                                          DWORD dwReserved) {
  if (pUser) {
    static_cast<CHostFrames *>(pUser)->Put(nPort, pBuffer, cbBuffer, pFrameInfo, dwReserved);
  }
}

DWORD CHostFrames::Written() const {
  return static_cast<DWORD>(InterlockedCompareExchange(&m_pChannel->nRingWritten, 0, 0));
}

// What the library passes goes on as it is, a missing buffer or frame
// information included; only a frame larger than the ring carries is
// dropped, with a trace line.
void CHostFrames::Put(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                      const DecoderFrameInfo *pFrameInfo, DWORD dwReserved) {
  const bool bBytes = pBuffer && cbBuffer >= 0;
  if (bBytes && cbBuffer > kcbBridgeMaxFrame) {
    ZELT_TRACE("port %ld: frame of %ld bytes dropped (at most %ld cross)", nPort, cbBuffer,
               kcbBridgeMaxFrame);
    return;
  }
  const DWORD cbRecord = bBytes ? BridgeRecordSize(cbBuffer) : sizeof(BridgeFrameRecord);
  EnterCriticalSection(&m_csWriter);
  const DWORD dwBefore = m_dwWritten;
  const DWORD cbToEnd = kcbBridgeRing - (m_dwWritten & (kcbBridgeRing - 1));
  const DWORD cbSkip = cbToEnd < cbRecord ? cbToEnd : 0;
  WaitForSpace(cbRecord + cbSkip);
  if (cbSkip) {
    PutPad(cbSkip);
  }
  BYTE *pAt = m_pChannel->abRing + (m_dwWritten & (kcbBridgeRing - 1));
  BridgeFrameRecord record = {};
  record.cbRecord = cbRecord;
  record.nKind = kRecordFrame;
  record.nPort = nPort;
  record.cbFrame = cbBuffer;
  record.dwFlags = (bBytes ? kFrameHasBuffer : 0) | (pFrameInfo ? kFrameHasInfo : 0);
  record.dwReserved = dwReserved;
  if (pFrameInfo) {
    record.info = *pFrameInfo;
  }
  memcpy(pAt, &record, sizeof(record));
  if (bBytes && cbBuffer > 0) {
    memcpy(pAt + sizeof(record), pBuffer, static_cast<size_t>(cbBuffer));
  }
  m_dwWritten += cbRecord;
  InterlockedExchange(&m_pChannel->nRingWritten,
                      static_cast<LONG>(BridgeFaultPublished(nPort, dwBefore, m_dwWritten)));
  BridgeWake(&m_pChannel->bReaderSleeping, m_hFramesEvent);
  LeaveCriticalSection(&m_csWriter);
}

// A tail too short for a header is skipped by both sides without a record.
void CHostFrames::PutPad(DWORD cbToEnd) {
  if (!BridgeRingTailTooShort(m_dwWritten)) {
    BridgeFrameRecord pad = {};
    pad.cbRecord = cbToEnd;
    pad.nKind = kRecordPad;
    memcpy(m_pChannel->abRing + (m_dwWritten & (kcbBridgeRing - 1)), &pad, sizeof(pad));
  }
  m_dwWritten += cbToEnd;
}

// The client's reader frees space as it delivers; a callback of the client
// holds it up at most a moment, as the ring holds many seconds of output.
// A client that frees none within the call timeout has hung, and this host
// ends rather than hold the library's thread (the client then meets a host
// that has gone). Should the client die meanwhile, the watcher ends it.
void CHostFrames::WaitForSpace(DWORD cbNeeded) {
  BridgeChannel *pChannel = m_pChannel;
  const DWORD dwWritten = m_dwWritten;
  const BridgeWaitResult result = BridgeWait(
      [pChannel, dwWritten, cbNeeded] {
        const DWORD dwRead =
            static_cast<DWORD>(InterlockedCompareExchange(&pChannel->nRingRead, 0, 0));
        return kcbBridgeRing - (dwWritten - dwRead) >= cbNeeded;
      },
      &pChannel->bWriterWaiting, m_hSpaceEvent, nullptr, kBridgeCallTimeoutMs);
  if (result != kBridgeReady) {
    ZELT_TRACE("the client freed no ring space within %lu ms; ending", kBridgeCallTimeoutMs);
    TerminateProcess(GetCurrentProcess(), kHostExitClientHung);
  }
}
