// The link's reader thread: it hands every frame the host has written to
// the callback of its port, in ring order, and frees the ring as it goes.
// Frames are delivered from the ring itself, without a copy. The read
// position is the reader's own: the view's copy only tells the host how
// much space it has, and every position the host writes is checked
// against it before anything is read.
#include "ClientLink.h"

#include "BridgePorts.h"
#include "BridgeSignal.h"
#include "FrameRecord.h"
#include "ZeltTrace.h"

namespace {
thread_local CClientLink *t_pReaderLink = nullptr;

DWORD LoadPos(volatile LONG *p) { return static_cast<DWORD>(InterlockedCompareExchange(p, 0, 0)); }

// A written position the host may have published after dwRead: never
// behind it, never more than the ring ahead.
bool PlausibleWritten(DWORD dwWritten, DWORD dwRead) { return dwWritten - dwRead <= kcbBridgeRing; }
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

// Until the link ends, the host's process ends or a record or position is
// impossible. The frames the host wrote before it ended are still
// delivered; none after the client gave the host up.
void CClientLink::ReadFrames() {
  BridgeChannel *pChannel = m_channel.View();
  DWORD dwRead = 0;  // the channel starts zeroed
  volatile LONG *pbQuit = &m_bQuitReader;
  for (;;) {
    const BridgeWaitResult result =
        BridgeWait([pChannel, dwRead,
                    pbQuit] { return LoadPos(&pChannel->nRingWritten) != dwRead || *pbQuit; },
                   &pChannel->bReaderSleeping, m_channel.FramesEvent(), m_channel.Host(), INFINITE);
    if (m_bQuitReader || !DeliverWritten(&dwRead)) {
      break;
    }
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

// Everything published so far; false on an impossible position or a
// malformed record, or once the link is broken.
bool CClientLink::DeliverWritten(DWORD *pdwRead) {
  BridgeChannel *pChannel = m_channel.View();
  const DWORD dwWritten = LoadPos(&pChannel->nRingWritten);
  DWORD dwRead = *pdwRead;
  if (!PlausibleWritten(dwWritten, dwRead)) {
    ZELT_TRACE("bridge: refused ring position %lu written after read position %lu", dwWritten,
               dwRead);
    m_channel.Break("it wrote an impossible ring position");
    return false;
  }
  while (dwRead != dwWritten && !m_channel.Broken()) {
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
  *pdwRead = dwRead;
  MarkDelivered(dwRead);
  return !m_channel.Broken();
}

// The port is marked as in its callback before the link is looked at, and
// the table is read under its lock: a stop that breaks the link or a close
// that unbinds the port, and then waits for the mark, sees this callback.
void CClientLink::Deliver(const BridgeFrameRecord &record, BYTE *pBytes) {
  VD_DECODE_CALLBACK pfnCallback = nullptr;
  void *pUser = nullptr;
  InterlockedExchange(&m_nInCallback, record.nPort);
  if (BridgePortCallback(this, record.nPort, &pfnCallback, &pUser) && pfnCallback &&
      !m_channel.Broken()) {
    DecoderFrameInfo info = record.info;
    pfnCallback(record.nPort, (record.dwFlags & kFrameHasBuffer) ? pBytes : nullptr, record.cbFrame,
                (record.dwFlags & kFrameHasInfo) ? &info : nullptr, pUser, record.dwReserved);
  }
}

// The ring space goes back to the host, and a stop waiting for these
// frames (or a close waiting for the callback to leave) may return. A
// waiter counts itself under m_srwDelivered before it looks, and this
// takes the lock before it wakes: no wake is lost, and a frame that
// nobody waits for costs no lock.
void CClientLink::MarkDelivered(DWORD dwRead) {
  BridgeChannel *pChannel = m_channel.View();
  InterlockedExchange(&pChannel->nRingRead, static_cast<LONG>(dwRead));
  BridgeWake(&pChannel->bWriterWaiting, m_channel.SpaceEvent());
  InterlockedExchange(&m_nDelivered, static_cast<LONG>(dwRead));
  InterlockedExchange(&m_nInCallback, -1);
  if (InterlockedCompareExchange(&m_cWaiters, 0, 0)) {
    AcquireSRWLockExclusive(&m_srwDelivered);
    ReleaseSRWLockExclusive(&m_srwDelivered);
    WakeAllConditionVariable(&m_cvDelivered);
  }
}

// Under m_srwDelivered, until done() holds, the reader has ended or dwMs
// have passed; whether done() held.
template <class Done> bool CClientLink::WaitDelivery(Done done, DWORD dwMs) {
  const CDeadline deadline = CDeadline::AfterMs(dwMs);
  AcquireSRWLockExclusive(&m_srwDelivered);
  InterlockedIncrement(&m_cWaiters);
  bool bDone = done();
  for (;;) {
    if (bDone || m_bReaderDone || deadline.Passed()) {
      break;
    }
    SleepConditionVariableSRW(&m_cvDelivered, &m_srwDelivered, deadline.MsLeft(), 0);
    bDone = done();
  }
  InterlockedDecrement(&m_cWaiters);
  ReleaseSRWLockExclusive(&m_srwDelivered);
  return bDone;
}

bool CClientLink::WaitDelivered(DWORD dwRingPos) {
  // The host publishes its frames before it answers.
  const DWORD dwWritten = LoadPos(&m_channel.View()->nRingWritten);
  if (static_cast<LONG>(dwRingPos - dwWritten) > 0) {
    ZELT_TRACE("bridge: refused ring position %lu for a stop (written %lu)", dwRingPos, dwWritten);
    m_channel.Break("it gave an impossible ring position");
    return false;
  }
  volatile LONG *pnDelivered = &m_nDelivered;
  if (WaitDelivery([pnDelivered,
                    dwRingPos] { return static_cast<LONG>(LoadPos(pnDelivered) - dwRingPos) >= 0; },
                   kBridgeCallTimeoutMs)) {
    return true;
  }
  m_channel.Break(m_bReaderDone ? "its frames ended before the stop's"
                                : "its frames were not delivered within the call timeout");
  return false;
}

bool CClientLink::WaitCallbackLeft(LONG nPort) {
  volatile LONG *pnInCallback = &m_nInCallback;
  if (WaitDelivery([pnInCallback, nPort] { return *pnInCallback != nPort; }, kReaderExitMs) ||
      m_bReaderDone) {
    return true;
  }
  ZELT_TRACE("bridge: port %ld: its callback did not return within %lu ms", nPort, kReaderExitMs);
  return false;
}
