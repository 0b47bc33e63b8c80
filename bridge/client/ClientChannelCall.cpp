// The request slot from the client's side, and the channel's end.
#include "ClientChannel.h"

#include <string.h>

#include "BridgeSignal.h"
#include "ZeltTrace.h"

namespace {
void CloseIf(HANDLE h) {
  if (h) {
    CloseHandle(h);
  }
}
}  // namespace

CClientChannel::CClientChannel()
    : m_hSection(nullptr), m_pView(nullptr), m_hRequestEvent(nullptr), m_hReplyEvent(nullptr),
      m_hFramesEvent(nullptr), m_hSpaceEvent(nullptr), m_hHost(nullptr), m_bBroken(FALSE),
      m_bEndExpected(FALSE), m_bAnswered(false) {
  InitializeCriticalSection(&m_csCall);
}

CClientChannel::~CClientChannel() {
  // The host goes first, while its channel still exists. One whose end is expected gets up to
  // kHostExitMs to leave by itself; with a wait of 0, any other still running is terminated at
  // once.
  if (m_hHost) {
    if (WaitForSingleObject(m_hHost, m_bEndExpected ? kHostExitMs : 0) != WAIT_OBJECT_0) {
      TerminateProcess(m_hHost, 1);
    }
    CloseHandle(m_hHost);
  }
  if (m_pView) {
    UnmapViewOfFile(m_pView);
  }
  CloseIf(m_hSection);
  CloseIf(m_hRequestEvent);
  CloseIf(m_hReplyEvent);
  CloseIf(m_hFramesEvent);
  CloseIf(m_hSpaceEvent);
  DeleteCriticalSection(&m_csCall);
}

bool CClientChannel::Broken() const {
  // Exchanging 0 for 0 changes nothing: it is an atomic read with a full barrier.
  return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_bBroken), 0, 0) != 0;
}

void CClientChannel::ExpectEnd() { InterlockedExchange(&m_bEndExpected, TRUE); }

// The host is ended, so that nothing it might still write is read.
void CClientChannel::Break(const char *pszWhy) {
  // The exchange returns the old value, so of several callers just the first traces and
  // terminates.
  if (!InterlockedExchange(&m_bBroken, TRUE)) {
    if (!m_bEndExpected) {
      ZELT_TRACE("bridge: ZeltVendorHost.exe given up: %s", pszWhy);
    }
    if (m_hHost) {
      TerminateProcess(m_hHost, 1);
    }
  }
}

bool CClientChannel::Call(const BridgeRequest &request, const BYTE *pInput, BridgeReply *pReply) {
  EnterCriticalSection(&m_csCall);
  bool bAnswered = false;
  // Tested under the lock: a caller that queued behind a call that broke the channel fails here
  // without posting.
  if (!Broken() && m_hHost) {
    m_pView->request = request;
    if (pInput && request.cbData) {
      memcpy(m_pView->abInput, pInput,
             request.cbData < kcbBridgeInput ? request.cbData : kcbBridgeInput);
    }
    // Raised only after the request and its input are in place, as the new number publishes them.
    // If it goes from 6 to 7, WaitReply waits until nReplySeq is 7.
    const LONG nSeq = InterlockedIncrement(&m_pView->nRequestSeq);
    BridgeWake(&m_pView->bHostSleeping, m_hRequestEvent);
    bAnswered = WaitReply(nSeq);
    // Copied before the lock is released, since the next call reuses the slot.
    if (bAnswered) {
      *pReply = m_pView->reply;
      m_bAnswered = true;
    }
  }
  LeaveCriticalSection(&m_csCall);
  return bAnswered;
}

bool CClientChannel::WaitReply(LONG nSeq) {
  BridgeChannel *pView = m_pView;
  const BridgeWaitResult result = BridgeWait(
      [pView, nSeq] { return InterlockedCompareExchange(&pView->nReplySeq, 0, 0) == nSeq; },
      &pView->bClientWaiting, m_hReplyEvent, m_hHost, kBridgeCallTimeoutMs);
  if (result == kBridgeReady) {
    return true;
  }
  // A timeout also ends the channel, so a late reply cannot meet a later request in the slot.
  Break(result == kBridgeAborted ? "its process has ended" : "it did not answer a call");
  return false;
}
