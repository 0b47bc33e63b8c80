// The seven library functions of the 64-bit build, with VendorDecoder.h's
// declarations: each call is made by a ZeltVendorHost.exe on the real
// 32-bit library. A registration on a port bound on no host binds it on a
// host of the pool (HostPool.h): a new one for each of the first graphs
// of a process, so that they decode in parallel. No lock is held while a
// host starts or answers (BridgePorts.h lists the locks). A host is told
// to end once its last port has closed its stream, or failed to open it.
//
// Each port remembers the host it was bound on (its binding in the port
// table, converter/PortTable.h), so that a port of a host that has gone
// fails at once; until its owner closes it, such a port is refused to new
// registrations, as the library refuses a port whose stream is open.
#include "BridgePorts.h"

#include <string.h>

#include "BridgeChannel.h"
#include "ClientLink.h"
#include "Counter.h"
#include "HostPool.h"
#include "PortTable.h"
#include "VendorLibraryFile.h"
#include "VendorLibraryState.h"
#include "ZeltResults.h"
#include "ZeltTrace.h"

namespace {

// The table's lock is held for short reads and writes only (the readers
// look up every frame's port); links are retired and released with it free.
using CTable = CPortTable::CLock;

// A host that could not be started, or that took no registration, is not
// tried again for kHostRestartPauseMs; g_llLastStart: the counter then.
volatile LONG g_bLastStartFailed = FALSE;
volatile LONGLONG g_llLastStart = 0;
// Why the last new host could not serve: S_OK, or it did not start.
volatile LONG g_hrStart = S_OK;

bool InRange(LONG nPort) { return nPort >= 0 && nPort < VD_MAX_PORTS; }

// The host of one call on a port: the one it is bound on, referenced for
// the call. From inside a callback only VD_InputData on a port of that
// reader's own host goes through (the library refuses the rest there); it
// needs no reference, as the link outlives its reader.
class CCallLink {
public:
  CCallLink(LONG nCall, LONG nPort) : m_pLink(nullptr), m_bCounted(false) {
    CClientLink *pReader = CClientLink::ReaderLink();
    const CTable table(CTable::kRead);
    CClientLink *pLink = table.Binding(nPort).m_pLink;
    if (!pReader && pLink) {
      pLink->AddRef();
      m_pLink = pLink;
      m_bCounted = true;
    } else if (pReader && nCall == kCallInput && pLink == pReader) {
      m_pLink = pReader;
    }
  }
  ~CCallLink() {
    if (m_bCounted) {
      m_pLink->Release();
    }
  }
  CCallLink(const CCallLink &) = delete;
  CCallLink &operator=(const CCallLink &) = delete;

  CClientLink *Get() const { return m_pLink; }

private:
  CClientLink *m_pLink;
  bool m_bCounted;
};

BridgeRequest MakeRequest(LONG nCall, LONG nPort, DWORD dwArg) {
  BridgeRequest request = {};
  request.nCall = nCall;
  request.nPort = nPort;
  request.dwArg = dwArg;
  return request;
}

BOOL CallOn(CClientLink *pLink, const BridgeRequest &request, const BYTE *pInput,
            BridgeReply *pReply) {
  return pLink && pLink->Call(request, pInput, pReply) && pReply->bResult ? TRUE : FALSE;
}

BOOL SimpleCall(LONG nCall, LONG nPort, DWORD dwArg) {
  if (!InRange(nPort)) {
    return FALSE;
  }
  CCallLink link(nCall, nPort);
  BridgeReply reply = {};
  return CallOn(link.Get(), MakeRequest(nCall, nPort, dwArg), nullptr, &reply);
}

// A stop or close has returned once the frames the library delivered before
// it have been handed to their callbacks: none comes after it, as with the
// library itself. One that cannot know this (no answer, or frames not
// delivered within the call timeout) fails and gives the host up, and
// still returns only once no callback of the port runs.
BOOL StopCall(LONG nCall, LONG nPort, CClientLink *pLink) {
  BridgeReply reply = {};
  const bool bDelivered = pLink->Call(MakeRequest(nCall, nPort, 0), nullptr, &reply) &&
                          pLink->WaitDelivered(reply.dwRingWritten);
  if (!bDelivered) {
    pLink->Break("a stop or close did not end its frames");
    pLink->WaitCallbackLeft(nPort);
  }
  return bDelivered && reply.bResult ? TRUE : FALSE;
}

CClientLink *StartHost() {
  if (InterlockedCompareExchange(&g_bLastStartFailed, 0, 0) &&
      CounterNow() - InterlockedCompareExchange64(&g_llLastStart, 0, 0) <
          CounterFromMicroseconds(1000LL * kHostRestartPauseMs)) {
    return nullptr;
  }
  InterlockedExchange64(&g_llLastStart, CounterNow());
  CClientLink *pLink = CClientLink::Start();
  if (!pLink) {
    InterlockedExchange(&g_bLastStartFailed, TRUE);
    InterlockedExchange(&g_hrStart, ZELT_E_HOST_START);
  }
  return pLink;
}

// A link that has lost a port: retired when that was its last one.
void Dropped(CClientLink *pLink, bool bLast) {
  if (bLast) {
    pLink->Retire();
  }
  pLink->Release();
}

// Whether a registration may go ahead on the port, and on which host: the
// one it is bound on, or one of the pool (referenced, with the
// registration's port counted); null: a new one, to be started.
bool BeginBinding(LONG nPort, CClientLink **ppLink) {
  const CTable table(CTable::kWrite);
  CPortBinding &entry = table.Binding(nPort);
  CClientLink *pLink = entry.m_pLink;
  const bool bGone = pLink && pLink->Broken();
  const bool bFree = !entry.m_bBinding && !(bGone && entry.m_bOpen);
  if (bFree && pLink && !bGone) {
    pLink->AddRef();
    pLink->AddPort();
    *ppLink = pLink;
  } else if (bFree) {
    *ppLink = CHostPool::Choose();
  }
  entry.m_bBinding = entry.m_bBinding || bFree;
  return bFree;
}

CClientLink *StartPooledHost() {
  CClientLink *pLink = StartHost();
  const CTable table(CTable::kWrite);
  CHostPool::Started(pLink);
  return pLink;
}

// The registration on pLink has ended. When it was taken, the port is
// bound there with its new callback, and the entry keeps the
// registration's reference and port; the host it was bound on before
// loses it. Otherwise the registration's go.
void EndBinding(LONG nPort, CClientLink *pLink, bool bTaken, VD_DECODE_CALLBACK pfnCallback,
                void *pUser) {
  CClientLink *pLoser = pLink;
  bool bLast = false;
  {
    const CTable table(CTable::kWrite);
    CPortBinding &entry = table.Binding(nPort);
    entry.m_bBinding = false;
    if (bTaken && entry.m_pLink != pLink) {
      pLoser = entry.m_pLink;
      entry.m_pLink = pLink;
      entry.m_bOpen = false;
    }
    if (bTaken) {
      entry.m_pfnCallback = pfnCallback;
      entry.m_pUser = pUser;
    }
    bLast = pLoser && CHostPool::LosePort(pLoser);
  }
  if (pLoser) {
    Dropped(pLoser, bLast);
  }
}

void MarkOpen(LONG nPort, const CClientLink *pLink) {
  const CTable table(CTable::kWrite);
  CPortBinding &entry = table.Binding(nPort);
  if (entry.m_pLink == pLink) {
    entry.m_bOpen = true;
  }
}

// A port bound on pLink whose stream was open and has been closed (bOpen),
// or whose open failed, is bound no more: its frames are dropped from now
// on, and a callback of it that still runs is waited for. False when that
// callback did not leave in time.
bool Unbind(LONG nPort, CClientLink *pLink, bool bOpen) {
  bool bLast = false;
  {
    const CTable table(CTable::kWrite);
    CPortBinding &entry = table.Binding(nPort);
    if (entry.m_pLink != pLink || entry.m_bOpen != bOpen) {
      return true;
    }
    const bool bBinding = entry.m_bBinding;
    entry = CPortBinding();
    entry.m_bBinding = bBinding;
    bLast = CHostPool::LosePort(pLink);
  }
  const bool bLeft = pLink->WaitCallbackLeft(nPort);
  Dropped(pLink, bLast);
  return bLeft;
}

}  // namespace

bool BridgePortCallback(const CClientLink *pLink, LONG nPort, VD_DECODE_CALLBACK *ppfnCallback,
                        void **ppUser) {
  if (!InRange(nPort)) {
    return false;
  }
  const CTable table(CTable::kRead);
  const CPortBinding &entry = table.Binding(nPort);
  *ppfnCallback = entry.m_pfnCallback;
  *ppUser = entry.m_pUser;
  return entry.m_pLink == pLink;
}

// A new host that takes no registration fails as one that did not start.
BOOL WINAPI VD_SetDecodeCallback(LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  CClientLink *pLink = nullptr;
  if (!InRange(nPort) || CClientLink::ReaderLink() || !BeginBinding(nPort, &pLink)) {
    return FALSE;
  }
  const bool bNew = !pLink;
  if (bNew) {
    pLink = StartPooledHost();
  }
  BridgeReply reply = {};
  const bool bTaken =
      pLink &&
      pLink->Call(MakeRequest(kCallSetCallback, nPort, pfnCallback ? 1 : 0), nullptr, &reply) &&
      reply.bResult;
  if (bNew && pLink) {
    InterlockedExchange(&g_bLastStartFailed, bTaken ? FALSE : TRUE);
    HRESULT hrStart = S_OK;
    if (!bTaken && pLink->NeverAnswered()) {
      hrStart = pLink->EndReason();
      ZELT_TRACE("bridge: ZeltVendorHost.exe ended before its first answer (0x%08lX)",
                 static_cast<unsigned long>(hrStart));
    }
    InterlockedExchange(&g_hrStart, hrStart);
  }
  EndBinding(nPort, pLink, bTaken, pfnCallback, pUser);
  return bTaken ? TRUE : FALSE;
}

BOOL WINAPI VD_SetStreamOpenMode(LONG nPort, DWORD dwMode) {
  return SimpleCall(kCallSetMode, nPort, dwMode);
}

// Headers longer than a request carries are refused here; the library
// takes only 40-byte ones.
BOOL WINAPI VD_OpenStream(LONG nPort, const BYTE *pHeader, DWORD cbHeader, DWORD cbBufferSize) {
  if (!InRange(nPort) || cbHeader > kcbBridgeHeader || (!pHeader && cbHeader)) {
    return FALSE;
  }
  CCallLink link(kCallOpen, nPort);
  BridgeRequest request = MakeRequest(kCallOpen, nPort, cbBufferSize);
  request.cbHeader = cbHeader;
  if (cbHeader) {
    memcpy(request.abHeader, pHeader, cbHeader);
  }
  BridgeReply reply = {};
  if (!CallOn(link.Get(), request, nullptr, &reply)) {
    // The registration's binding goes: the host quits with its last port.
    if (link.Get()) {
      Unbind(nPort, link.Get(), false);
    }
    return FALSE;
  }
  MarkOpen(nPort, link.Get());
  return TRUE;
}

BOOL WINAPI VD_Play(LONG nPort, DWORD dwReserved) {
  return SimpleCall(kCallPlay, nPort, dwReserved);
}

// More bytes than the input area holds are refused, as by a library whose
// queue has no room: the converter offers at most a quarter of its queue.
BOOL WINAPI VD_InputData(LONG nPort, const BYTE *pData, DWORD cbData) {
  if (!InRange(nPort) || (!pData && cbData)) {
    return FALSE;
  }
  if (cbData > kcbBridgeInput) {
    ZELT_TRACE("bridge: port %ld: %lu input bytes refused (at most %lu cross at once)", nPort,
               cbData, kcbBridgeInput);
    return FALSE;
  }
  CCallLink link(kCallInput, nPort);
  BridgeRequest request = MakeRequest(kCallInput, nPort, 0);
  request.cbData = cbData;
  BridgeReply reply = {};
  return CallOn(link.Get(), request, pData, &reply);
}

BOOL WINAPI VD_Stop(LONG nPort) {
  if (!InRange(nPort)) {
    return FALSE;
  }
  CCallLink link(kCallStop, nPort);
  CClientLink *pLink = link.Get();
  return pLink ? StopCall(kCallStop, nPort, pLink) : FALSE;
}

BOOL WINAPI VD_CloseStream(LONG nPort) {
  if (!InRange(nPort)) {
    return FALSE;
  }
  CCallLink link(kCallClose, nPort);
  CClientLink *pLink = link.Get();
  if (!pLink) {
    return FALSE;
  }
  const BOOL bClosed = StopCall(kCallClose, nPort, pLink);
  return Unbind(nPort, pLink, true) ? bClosed : FALSE;
}

// A port bound on a host that has gone has lost its library; with no port
// bound, the last host's start says whether there is a library at all.
HRESULT VendorLibraryProblem(LONG nPort) {
  bool bGone = false;
  if (InRange(nPort)) {
    const CTable table(CTable::kRead);
    const CClientLink *pLink = table.Binding(nPort).m_pLink;
    bGone = pLink && pLink->Broken();
  }
  return bGone ? ZELT_E_HOST_GONE : InterlockedCompareExchange(&g_hrStart, 0, 0);
}

// The file and the host beside this module; the host checks the file again
// and loads it when the first filter binds.
HRESULT VendorLibraryCheck() {
  const std::wstring folder = ModuleFolderOf(nullptr);
  if (folder.empty()) {
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  const HRESULT hr = CheckVendorLibraryFile((folder + ZELT_VENDOR_LIBRARY_NAME).c_str(), nullptr);
  if (FAILED(hr)) {
    return hr;
  }
  const DWORD dwAttributes = GetFileAttributesW((folder + ZELT_VENDOR_HOST_EXE).c_str());
  return dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
             ? ZELT_E_NO_HOST
             : S_OK;
}
