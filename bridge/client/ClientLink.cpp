// Lifetime and calls of a link to one host.
#include "ClientLink.h"

#include <new>

#include "HostProcess.h"
#include "ZeltResults.h"
#include "ZeltTrace.h"

CClientLink::CClientLink()
    : m_cRef(1), m_cPorts(0), m_hReader(nullptr), m_bQuitReader(FALSE),
      m_srwDelivered(SRWLOCK_INIT), m_cvDelivered(CONDITION_VARIABLE_INIT), m_nDelivered(0),
      m_bReaderDone(FALSE), m_nInCallback(-1), m_cWaiters(0) {}

CClientLink *CClientLink::Start() {
  CClientLink *pLink = new (std::nothrow) CClientLink();
  if (!pLink) {
    return nullptr;
  }
  if (pLink->m_channel.Start()) {
    pLink->m_hReader = CreateThread(nullptr, 0, ReaderProc, pLink, 0, nullptr);
    if (pLink->m_hReader) {
      // Its own id in the line: hosts of other graphs may start meanwhile.
      const DWORD dwHost = GetProcessId(pLink->m_channel.Host());
      NoteHostProcess(dwHost);
      ZELT_TRACE("bridge: ZeltVendorHost.exe started, pid %lu", dwHost);
      return pLink;
    }
    pLink->m_channel.Break("no reader thread for its frames");
  }
  pLink->Release();
  return nullptr;
}

// The reader ends first: it reads this object and the channel's view.
CClientLink::~CClientLink() {
  if (m_hReader) {
    ForgetHostProcess(GetProcessId(m_channel.Host()));
    CloseHandle(m_hReader);
  }
}

bool CClientLink::StopReader() {
  if (!m_hReader) {
    return true;
  }
  InterlockedExchange(&m_bQuitReader, TRUE);
  SetEvent(m_channel.FramesEvent());
  return WaitForSingleObject(m_hReader, kReaderExitMs) == WAIT_OBJECT_0;
}

HRESULT CClientLink::EndReason() const {
  DWORD dwExit = 0;
  const HANDLE hHost = m_channel.Host();
  if (hHost && WaitForSingleObject(hHost, 0) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(hHost, &dwExit) && FAILED(static_cast<HRESULT>(dwExit))) {
    return static_cast<HRESULT>(dwExit);
  }
  return ZELT_E_HOST_START;
}

void CClientLink::AddRef() { InterlockedIncrement(&m_cRef); }

// A reader held in a callback that never returns keeps the link: it is
// left to it rather than freed under it.
void CClientLink::Release() {
  if (InterlockedDecrement(&m_cRef) != 0) {
    return;
  }
  if (StopReader()) {
    delete this;
  } else {
    ZELT_TRACE("bridge: the frame reader did not end; its link is left to it");
  }
}

bool CClientLink::Call(const BridgeRequest &request, const BYTE *pInput, BridgeReply *pReply) {
  if (!m_channel.Call(request, pInput, pReply)) {
    return false;
  }
  if (pReply->nStatus != kReplyDone) {
    ZELT_TRACE("bridge: the host refused call %ld on port %ld as malformed", request.nCall,
               request.nPort);
    return false;
  }
  return true;
}

void CClientLink::Retire() {
  m_channel.ExpectEnd();
  BridgeRequest request = {};
  request.nCall = kCallQuit;
  BridgeReply reply = {};
  m_channel.Call(request, nullptr, &reply);
}
