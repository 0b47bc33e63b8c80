// The seven library functions of the 64-bit build, with VendorDecoder.h's
// declarations: each call is made by ZeltVendorHost.exe on the real 32-bit
// library. The host is started by the first registration of a callback and
// serves every port of the process; it is told to end when the last port
// bound on it closes its stream, and the next registration starts another.
//
// Each port remembers the host it was bound on, so that a port of a host
// that has gone fails at once instead of reaching the next host's port of
// that number; until its owner closes it, such a port is refused to new
// registrations, as the library refuses a port whose stream is open.
#include "BridgePorts.h"

#include <string.h>

#include "BridgeChannel.h"
#include "ClientLink.h"
#include "VendorLibraryFile.h"
#include "VendorLibraryState.h"
#include "ZeltResults.h"
#include "ZeltTrace.h"

namespace {

struct CPortEntry {
  CClientLink *m_pLink;  // counted; null while the port is bound on no host
  VD_DECODE_CALLBACK m_pfnCallback;
  void *m_pUser;
  bool m_bOpen;
};

// g_srwTable guards the table and the current host for short reads and
// writes (the reader looks up every frame's port); g_srwBinding is held
// across a registration and across a close, so that a port's binding and
// its stream in the library change together and no registration lands on
// a host being retired. Links are released with
// g_srwTable free: their end waits for their reader, which takes it.
SRWLOCK g_srwTable = SRWLOCK_INIT;
SRWLOCK g_srwBinding = SRWLOCK_INIT;
CPortEntry g_aPorts[VD_MAX_PORTS];
CClientLink *g_pCurrent = nullptr;

// Under g_srwBinding.
const DWORD kRestartPauseMs = 1000;
bool g_bLastStartFailed = false;
DWORD g_dwLastStart = 0;
// Why the last host could not serve: S_OK, or it did not start.
volatile LONG g_hrStart = S_OK;

bool InRange(LONG nPort) { return nPort >= 0 && nPort < VD_MAX_PORTS; }

class CBindingLock {
public:
  CBindingLock() { AcquireSRWLockExclusive(&g_srwBinding); }
  ~CBindingLock() { ReleaseSRWLockExclusive(&g_srwBinding); }
  CBindingLock(const CBindingLock &) = delete;
  CBindingLock &operator=(const CBindingLock &) = delete;
};

// The host of one call on a port: the one the port is bound on, else the
// current one; referenced for the call. From inside a callback only
// VD_InputData on a port of that reader's own host goes through (the
// library refuses the rest there); it needs no reference, as the link
// outlives its reader.
class CCallLink {
public:
  CCallLink(LONG nCall, LONG nPort) : m_pLink(nullptr), m_bCounted(false) {
    CClientLink *pReader = CClientLink::ReaderLink();
    AcquireSRWLockShared(&g_srwTable);
    CClientLink *pLink = g_aPorts[nPort].m_pLink ? g_aPorts[nPort].m_pLink : g_pCurrent;
    if (!pReader && pLink) {
      pLink->AddRef();
      m_pLink = pLink;
      m_bCounted = true;
    } else if (pReader && nCall == kCallInput && pLink == pReader) {
      m_pLink = pReader;
    }
    ReleaseSRWLockShared(&g_srwTable);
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
// library itself.
BOOL StopCall(LONG nCall, LONG nPort, CClientLink *pLink) {
  BridgeReply reply = {};
  const bool bAnswered = pLink->Call(MakeRequest(nCall, nPort, 0), nullptr, &reply);
  if (bAnswered) {
    pLink->WaitDelivered(reply.dwRingWritten);
  } else {
    pLink->WaitAllDelivered();
  }
  return bAnswered && reply.bResult ? TRUE : FALSE;
}

// Under g_srwBinding: the current host, or a new one when there is none or
// it has gone. The one it replaces is released. A host that could not be
// started, or ended before its first answer, is not tried again for a
// while: the converter's registration tries 101 ports in a row, and each
// would start a host that fails the same way.
CClientLink *CurrentHost() {
  if (g_pCurrent && !g_pCurrent->Broken()) {
    return g_pCurrent;
  }
  if (g_bLastStartFailed && GetTickCount() - g_dwLastStart < kRestartPauseMs) {
    return nullptr;
  }
  g_dwLastStart = GetTickCount();
  CClientLink *pNew = CClientLink::Start();
  g_bLastStartFailed = pNew == nullptr;
  InterlockedExchange(&g_hrStart, pNew ? S_OK : ZELT_E_HOST_START);
  AcquireSRWLockExclusive(&g_srwTable);
  CClientLink *pOld = g_pCurrent;
  g_pCurrent = pNew;
  ReleaseSRWLockExclusive(&g_srwTable);
  if (pOld) {
    pOld->Release();
  }
  return pNew;
}

// Under g_srwBinding: a port whose stream was open on a host that has gone
// stays taken until its owner closes it.
bool HeldElsewhere(LONG nPort, const CClientLink *pLink) {
  const CPortEntry &entry = g_aPorts[nPort];
  return entry.m_pLink && entry.m_pLink != pLink && entry.m_bOpen;
}

// Under g_srwBinding: the port is bound on pLink with its new callback.
void Bind(LONG nPort, CClientLink *pLink, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  AcquireSRWLockExclusive(&g_srwTable);
  CPortEntry &entry = g_aPorts[nPort];
  CClientLink *pOld = entry.m_pLink;
  if (pOld != pLink) {
    pLink->AddRef();
    pLink->AddPort();
    entry.m_pLink = pLink;
    entry.m_bOpen = false;
  } else {
    pOld = nullptr;
  }
  entry.m_pfnCallback = pfnCallback;
  entry.m_pUser = pUser;
  ReleaseSRWLockExclusive(&g_srwTable);
  if (pOld) {
    pOld->RemovePort();
    pOld->Release();
  }
}

void MarkOpen(LONG nPort, const CClientLink *pLink) {
  AcquireSRWLockExclusive(&g_srwTable);
  if (g_aPorts[nPort].m_pLink == pLink) {
    g_aPorts[nPort].m_bOpen = true;
  }
  ReleaseSRWLockExclusive(&g_srwTable);
}

// Under g_srwBinding: a port whose open stream on pLink has been closed is
// bound no more; the last such port of the current host retires it.
void Unbind(LONG nPort, CClientLink *pLink) {
  AcquireSRWLockExclusive(&g_srwTable);
  CPortEntry &entry = g_aPorts[nPort];
  if (entry.m_pLink != pLink || !entry.m_bOpen) {
    ReleaseSRWLockExclusive(&g_srwTable);
    return;
  }
  entry = CPortEntry();
  const bool bRetire = pLink->RemovePort() == 0 && pLink == g_pCurrent;
  if (bRetire) {
    g_pCurrent = nullptr;
  }
  ReleaseSRWLockExclusive(&g_srwTable);
  if (bRetire) {
    pLink->Retire();
    pLink->Release();
  }
  pLink->Release();
}

}  // namespace

bool BridgePortCallback(const CClientLink *pLink, LONG nPort, VD_DECODE_CALLBACK *ppfnCallback,
                        void **ppUser) {
  if (!InRange(nPort)) {
    return false;
  }
  AcquireSRWLockShared(&g_srwTable);
  const CPortEntry &entry = g_aPorts[nPort];
  const bool bBound = entry.m_pLink == pLink;
  *ppfnCallback = entry.m_pfnCallback;
  *ppUser = entry.m_pUser;
  ReleaseSRWLockShared(&g_srwTable);
  return bBound;
}

BOOL WINAPI VD_SetDecodeCallback(LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  if (!InRange(nPort) || CClientLink::ReaderLink()) {
    return FALSE;
  }
  CBindingLock binding;
  CClientLink *pLink = CurrentHost();
  if (!pLink || HeldElsewhere(nPort, pLink)) {
    return FALSE;
  }
  BridgeReply reply = {};
  const bool bAnswered =
      pLink->Call(MakeRequest(kCallSetCallback, nPort, pfnCallback ? 1 : 0), nullptr, &reply);
  if (!bAnswered && pLink->NeverAnswered()) {
    g_bLastStartFailed = true;
    const HRESULT hrEnd = pLink->EndReason();
    ZELT_TRACE("bridge: ZeltVendorHost.exe ended before its first answer (0x%08lX)",
               static_cast<unsigned long>(hrEnd));
    InterlockedExchange(&g_hrStart, hrEnd);
  }
  if (!bAnswered || !reply.bResult) {
    return FALSE;
  }
  Bind(nPort, pLink, pfnCallback, pUser);
  return TRUE;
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
  // A registration in between would find the port free in the library and
  // then lose its binding to this close.
  CBindingLock binding;
  const BOOL bResult = StopCall(kCallClose, nPort, pLink);
  Unbind(nPort, pLink);
  return bResult;
}

// A port bound on a host that has gone has lost its library; with no port
// bound, the last host's start says whether there is a library at all.
HRESULT VendorLibraryProblem(LONG nPort) {
  bool bGone = false;
  if (InRange(nPort)) {
    AcquireSRWLockShared(&g_srwTable);
    const CClientLink *pLink = g_aPorts[nPort].m_pLink;
    bGone = pLink && pLink->Broken();
    ReleaseSRWLockShared(&g_srwTable);
  }
  return bGone ? ZELT_E_HOST_GONE : InterlockedCompareExchange(&g_hrStart, 0, 0);
}

// The file and the host beside this module; the host checks the file again
// and loads it when the first filter binds.
HRESULT VendorLibraryCheck() {
  wchar_t szPath[MAX_PATH];
  if (!VendorLibraryBeside(nullptr, szPath, MAX_PATH)) {
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  const HRESULT hr = CheckVendorLibraryFile(szPath, nullptr);
  if (FAILED(hr)) {
    return hr;
  }
  wchar_t *pszName = wcsrchr(szPath, L'\\') + 1;
  const size_t cchHost = sizeof(ZELT_VENDOR_HOST_EXE) / sizeof(wchar_t);
  if (static_cast<size_t>(pszName - szPath) + cchHost > MAX_PATH) {
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  memcpy(pszName, ZELT_VENDOR_HOST_EXE, cchHost * sizeof(wchar_t));
  const DWORD dwAttributes = GetFileAttributesW(szPath);
  return dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
             ? ZELT_E_NO_HOST
             : S_OK;
}
