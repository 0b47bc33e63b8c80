// Lifetime and calls of a link to one host.
#include "ClientLink.h"

#include <new>

#include "BridgeSignal.h"
#include "ZeltTrace.h"

namespace {
// A library call returns at once (VD_Stop joins a decode thread that ends
// within a frame): a host that does not answer within this has hung and is
// given up, so that no caller waits longer.
const DWORD kReplyTimeoutMs = 2000;
// How long a retired host is given to end by itself.
const DWORD kHostExitMs = 1000;
// How long the reader is waited for at the end (its callbacks are short).
const DWORD kReaderExitMs = 5000;

void CloseIf(HANDLE h) {
  if (h) {
    CloseHandle(h);
  }
}
}  // namespace

CClientLink::CClientLink()
    : m_cRef(1), m_cPorts(0), m_hSection(nullptr), m_pChannel(nullptr), m_hRequestEvent(nullptr),
      m_hReplyEvent(nullptr), m_hFramesEvent(nullptr), m_hSpaceEvent(nullptr), m_hHost(nullptr),
      m_hReader(nullptr), m_dwReaderId(0), m_bBroken(FALSE), m_bRetired(FALSE),
      m_bQuitReader(FALSE), m_srwDelivered(SRWLOCK_INIT), m_cvDelivered(CONDITION_VARIABLE_INIT),
      m_nDelivered(0), m_bReaderDone(FALSE) {
  InitializeCriticalSection(&m_csCall);
}

CClientLink *CClientLink::Start() {
  CClientLink *pLink = new (std::nothrow) CClientLink();
  if (pLink && !pLink->Create()) {
    pLink->Release();
    pLink = nullptr;
  }
  return pLink;
}

// The reader ends first (it reads the view); a host still running then is
// one the client gave up or retired, and is made to end.
CClientLink::~CClientLink() {
  if (m_hReader) {
    InterlockedExchange(&m_bQuitReader, TRUE);
    SetEvent(m_hFramesEvent);
    if (WaitForSingleObject(m_hReader, kReaderExitMs) != WAIT_OBJECT_0) {
      // A callback that never returns: the view stays mapped for it.
      ZELT_TRACE("bridge: the frame reader did not end; its channel is left mapped");
      m_pChannel = nullptr;
    }
    CloseHandle(m_hReader);
  }
  if (m_hHost) {
    if (WaitForSingleObject(m_hHost, kHostExitMs) != WAIT_OBJECT_0) {
      TerminateProcess(m_hHost, 1);
    }
    CloseHandle(m_hHost);
  }
  if (m_pChannel) {
    UnmapViewOfFile(m_pChannel);
  }
  CloseIf(m_hSection);
  CloseIf(m_hRequestEvent);
  CloseIf(m_hReplyEvent);
  CloseIf(m_hFramesEvent);
  CloseIf(m_hSpaceEvent);
  DeleteCriticalSection(&m_csCall);
}

void CClientLink::AddRef() { InterlockedIncrement(&m_cRef); }

void CClientLink::Release() {
  if (InterlockedDecrement(&m_cRef) == 0) {
    delete this;
  }
}

bool CClientLink::Broken() const {
  return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_bBroken), 0, 0) != 0;
}

// The host is ended, so that nothing it might still write is read: the
// reader sees its process end and stops.
void CClientLink::Break(const char *pszWhy) {
  if (!InterlockedExchange(&m_bBroken, TRUE)) {
    if (!m_bRetired) {
      ZELT_TRACE("bridge: ZeltVendorHost.exe given up: %s", pszWhy);
    }
    TerminateProcess(m_hHost, 1);
  }
}

bool CClientLink::Call(const BridgeRequest &request, const BYTE *pInput, BridgeReply *pReply) {
  if (request.cbData > kcbBridgeInput || request.cbHeader > kcbBridgeHeader) {
    return false;
  }
  EnterCriticalSection(&m_csCall);
  bool bAnswered = false;
  if (!Broken()) {
    m_pChannel->request = request;
    if (request.cbData) {
      memcpy(m_pChannel->abInput, pInput, request.cbData);
    }
    const LONG nSeq = InterlockedIncrement(&m_pChannel->nRequestSeq);
    BridgeWake(&m_pChannel->bHostSleeping, m_hRequestEvent);
    bAnswered = WaitReply(nSeq);
    if (bAnswered) {
      *pReply = m_pChannel->reply;
    }
  }
  LeaveCriticalSection(&m_csCall);
  if (bAnswered && pReply->nStatus != kReplyDone) {
    ZELT_TRACE("bridge: the host refused call %ld on port %ld as malformed", request.nCall,
               request.nPort);
    bAnswered = false;
  }
  return bAnswered;
}

bool CClientLink::WaitReply(LONG nSeq) {
  BridgeChannel *pChannel = m_pChannel;
  const BridgeWaitResult result = BridgeWait(
      [pChannel, nSeq] { return InterlockedCompareExchange(&pChannel->nReplySeq, 0, 0) == nSeq; },
      &pChannel->bClientWaiting, m_hReplyEvent, m_hHost, kReplyTimeoutMs);
  if (result == kBridgeReady) {
    return true;
  }
  Break(result == kBridgeAborted ? "its process has ended" : "it did not answer a call");
  return false;
}

void CClientLink::Retire() {
  InterlockedExchange(&m_bRetired, TRUE);
  BridgeRequest request = {};
  request.nCall = kCallQuit;
  BridgeReply reply = {};
  Call(request, nullptr, &reply);
}
