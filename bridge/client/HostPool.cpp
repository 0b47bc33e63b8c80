#include "HostPool.h"

CClientLink *CHostPool::s_apHosts[kMaxHosts] = {};
int CHostPool::s_cStarting = 0;

// A host that has been given up leaves the pool at once (its ports keep it
// until their owners close them), so that it takes no new port and its
// place goes to a new host.
CClientLink *CHostPool::Choose() {
  CClientLink *pBest = nullptr;
  int cLive = 0;
  for (CClientLink *&pHost : s_apHosts) {
    if (pHost && pHost->Broken()) {
      pHost = nullptr;
    }
    if (pHost) {
      ++cLive;
      if (!pBest || pHost->Ports() < pBest->Ports()) {
        pBest = pHost;
      }
    }
  }
  if (!pBest || cLive + s_cStarting < kMaxHosts) {
    ++s_cStarting;
    return nullptr;
  }
  pBest->AddRef();
  pBest->AddPort();
  return pBest;
}

void CHostPool::Started(CClientLink *pLink) {
  --s_cStarting;
  if (!pLink) {
    return;
  }
  pLink->AddPort();
  for (CClientLink *&pHost : s_apHosts) {
    if (!pHost || pHost->Broken()) {
      pHost = pLink;
      return;
    }
  }
  // All places taken by hosts that broke since Choose: this one serves
  // its port outside the pool.
}

bool CHostPool::LosePort(CClientLink *pLink) {
  if (pLink->RemovePort() != 0) {
    return false;
  }
  for (CClientLink *&pHost : s_apHosts) {
    if (pHost == pLink) {
      pHost = nullptr;
    }
  }
  return true;
}
