/*
 * Hands out library ports first fit from one process-wide table, whose slim lock also guards the
 * bindings kept beside the claims.
 */
#include "PortTable.h"

namespace {

struct CPortEntry {
  bool m_bHeld;  // by a converter of this process
  CPortBinding m_binding;
};

// Statically initialised and never torn down: a converter destroyed during
// static destruction can still return its port.
SRWLOCK g_srwPortLock = SRWLOCK_INIT;
CPortEntry g_aPorts[CPortTable::kLastPort + 1];
LONG g_cClaims = 0;

}  // namespace

// Slim locks are not recursive: a thread holding a CLock must not call ClaimFrom, Return or
// ClaimsMade.
CPortTable::CLock::CLock(Access access) : m_access(access) {
  if (m_access == kWrite) {
    AcquireSRWLockExclusive(&g_srwPortLock);
  } else {
    AcquireSRWLockShared(&g_srwPortLock);
  }
}

CPortTable::CLock::~CLock() {
  if (m_access == kWrite) {
    ReleaseSRWLockExclusive(&g_srwPortLock);
  } else {
    ReleaseSRWLockShared(&g_srwPortLock);
  }
}

CPortBinding &CPortTable::CLock::Binding(LONG nPort) const { return g_aPorts[nPort].m_binding; }

// A start below kFirstPort is raised to it, so ClaimFrom(0) tries 64 first; the claim stands until
// Return.
LONG CPortTable::ClaimFrom(LONG nFrom) {
  CLock lock(CLock::kWrite);
  for (LONG nPort = nFrom > kFirstPort ? nFrom : kFirstPort; nPort <= kLastPort; ++nPort) {
    if (!g_aPorts[nPort].m_bHeld) {
      g_aPorts[nPort].m_bHeld = true;
      ++g_cClaims;
      return nPort;
    }
  }
  return 0;
}

// Ignores numbers outside the claimable range, such as ClaimFrom's 0 for none.
void CPortTable::Return(LONG nPort) {
  if (nPort < kFirstPort || nPort > kLastPort) {
    return;
  }
  CLock lock(CLock::kWrite);
  g_aPorts[nPort].m_bHeld = false;
}

LONG CPortTable::ClaimsMade() {
  CLock lock(CLock::kRead);
  return g_cClaims;
}
