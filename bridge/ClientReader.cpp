// The link's reader thread: it hands every frame the host has written to
// the callback of its port, in ring order, and frees the ring as it goes.
// Frames are delivered from the ring itself, without a copy.
#include "ClientLink.h"

#include "BridgePorts.h"
#include "BridgeSignal.h"
#include "FrameRecord.h"
#include "ZeltTrace.h"

namespace {
// How long a stop or close waits for the frames before it.
const DWORD kDeliveryTimeoutMs = 2000;

thread_local CClientLink *t_pReaderLink = nullptr;

DWORD LoadPos(volatile LONG *p) { return static_cast<DWORD>(InterlockedCompareExchange(p, 0, 0)); }
}  // namespace

CClientLink *CClientLink::ReaderLink() { return t_pReaderLink; }

// The reader keeps the module loaded until it has left the module's code.
DWORD WINAPI CClientLink::ReaderProc(void *pv) {
  CClientLink *pLink = static_cast<CClientLink *>(pv);
  HMODULE hModule = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(&CClientLink::ReaderProc), &hModule);
  t_pReaderLink = pLink;
  pLink->ReadFrames();
  t_pReaderLink = nullptr;
  if (hModule) {
    FreeLibraryAndExitThread(hModule, 0);
  }
  return 0;
}

// Until the link ends, the host's process ends or a record is malformed.
// The frames the host wrote before it ended are still delivered.
void CClientLink::ReadFrames() {
  BridgeChannel *pChannel = m_channel.View();
  DWORD dwRead = LoadPos(&pChannel->nRingRead);
  volatile LONG *pbQuit = &m_bQuitReader;
  for (;;) {
    const BridgeWaitResult result =
        BridgeWait([pChannel, dwRead,
                    pbQuit] { return LoadPos(&pChannel->nRingWritten) != dwRead || *pbQuit; },
                   &pChannel->bReaderSleeping, m_channel.FramesEvent(), m_channel.Host(), INFINITE);
    if (m_bQuitReader || !DeliverWritten()) {
      break;
    }
    dwRead = LoadPos(&pChannel->nRingRead);
    if (result == kBridgeAborted) {
      m_channel.Break("its process has ended");
      break;
    }
  }
  AcquireSRWLockExclusive(&m_srwDelivered);
  InterlockedExchange(&m_bReaderDone, TRUE);
  ReleaseSRWLockExclusive(&m_srwDelivered);
  WakeAllConditionVariable(&m_cvDelivered);
}

// Everything published so far; false on a malformed record.
bool CClientLink::DeliverWritten() {
  BridgeChannel *pChannel = m_channel.View();
  const DWORD dwWritten = LoadPos(&pChannel->nRingWritten);
  DWORD dwRead = LoadPos(&pChannel->nRingRead);
  while (dwRead != dwWritten) {
    if (BridgeRingTailTooShort(dwRead)) {
      dwRead += kcbBridgeRing - (dwRead & (kcbBridgeRing - 1));
      continue;
    }
    BYTE *pAt = pChannel->abRing + (dwRead & (kcbBridgeRing - 1));
    // A copy of the header: the host cannot change what was checked.
    BridgeFrameRecord record;
    memcpy(&record, pAt, sizeof(record));
    const DWORD cbToEnd = kcbBridgeRing - (dwRead & (kcbBridgeRing - 1));
    if (const char *pszWhy = BridgeCheckRecord(record, dwWritten - dwRead, cbToEnd)) {
      ZELT_TRACE("bridge: refused a malformed frame record at ring position %lu: %s", dwRead,
                 pszWhy);
      m_channel.Break("it wrote a malformed frame record");
      return false;
    }
    if (record.nKind == kRecordFrame) {
      Deliver(record, pAt + sizeof(record));
    }
    dwRead += record.cbRecord;
    MarkDelivered(dwRead);
  }
  MarkDelivered(dwRead);
  return true;
}

void CClientLink::Deliver(const BridgeFrameRecord &record, BYTE *pBytes) {
  VD_DECODE_CALLBACK pfnCallback = nullptr;
  void *pUser = nullptr;
  if (!BridgePortCallback(this, record.nPort, &pfnCallback, &pUser) || !pfnCallback) {
    return;
  }
  DecoderFrameInfo info = record.info;
  pfnCallback(record.nPort, (record.dwFlags & kFrameHasBuffer) ? pBytes : nullptr, record.cbFrame,
              (record.dwFlags & kFrameHasInfo) ? &info : nullptr, pUser, record.dwReserved);
}

// The ring space goes back to the host, and a stop waiting for these
// frames may return.
void CClientLink::MarkDelivered(DWORD dwRead) {
  BridgeChannel *pChannel = m_channel.View();
  InterlockedExchange(&pChannel->nRingRead, static_cast<LONG>(dwRead));
  BridgeWake(&pChannel->bWriterWaiting, m_channel.SpaceEvent());
  if (LoadPos(&m_nDelivered) != dwRead) {
    AcquireSRWLockExclusive(&m_srwDelivered);
    InterlockedExchange(&m_nDelivered, static_cast<LONG>(dwRead));
    ReleaseSRWLockExclusive(&m_srwDelivered);
    WakeAllConditionVariable(&m_cvDelivered);
  }
}

void CClientLink::WaitDelivered(DWORD dwRingPos) {
  const DWORD dwStart = GetTickCount();
  AcquireSRWLockExclusive(&m_srwDelivered);
  for (;;) {
    const DWORD dwSpent = GetTickCount() - dwStart;
    if (static_cast<LONG>(LoadPos(&m_nDelivered) - dwRingPos) >= 0 || m_bReaderDone ||
        dwSpent >= kDeliveryTimeoutMs) {
      break;
    }
    SleepConditionVariableSRW(&m_cvDelivered, &m_srwDelivered, kDeliveryTimeoutMs - dwSpent, 0);
  }
  ReleaseSRWLockExclusive(&m_srwDelivered);
}

void CClientLink::WaitAllDelivered() { WaitDelivered(LoadPos(&m_channel.View()->nRingWritten)); }
