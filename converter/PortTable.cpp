#include "PortTable.h"

namespace {

const LONG kcBitsPerWord = 32;

// Statically initialised and never torn down: a converter destroyed during
// static destruction can still return its port.
SRWLOCK g_srwPortLock = SRWLOCK_INIT;
DWORD g_adwHeld[(CPortTable::kLastPort + kcBitsPerWord) / kcBitsPerWord];
LONG g_cClaims = 0;

class CPortLockGuard {
public:
  CPortLockGuard() { AcquireSRWLockExclusive(&g_srwPortLock); }
  ~CPortLockGuard() { ReleaseSRWLockExclusive(&g_srwPortLock); }
  CPortLockGuard(const CPortLockGuard &) = delete;
  CPortLockGuard &operator=(const CPortLockGuard &) = delete;
};

DWORD BitOf(LONG nPort) { return 1u << (nPort % kcBitsPerWord); }
DWORD &WordOf(LONG nPort) { return g_adwHeld[nPort / kcBitsPerWord]; }

}  // namespace

LONG CPortTable::ClaimFrom(LONG nFrom) {
  CPortLockGuard guard;
  for (LONG nPort = nFrom > kFirstPort ? nFrom : kFirstPort; nPort <= kLastPort; ++nPort) {
    if (!(WordOf(nPort) & BitOf(nPort))) {
      WordOf(nPort) |= BitOf(nPort);
      ++g_cClaims;
      return nPort;
    }
  }
  return 0;
}

void CPortTable::Return(LONG nPort) {
  if (nPort < kFirstPort || nPort > kLastPort) {
    return;
  }
  CPortLockGuard guard;
  WordOf(nPort) &= ~BitOf(nPort);
}

LONG CPortTable::ClaimsMade() {
  CPortLockGuard guard;
  return g_cClaims;
}
