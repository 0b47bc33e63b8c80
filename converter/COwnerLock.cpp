#include "COwnerLock.h"

COwnerLock::COwnerLock() : m_dwOwner(0), m_nDepth(0) { InitializeCriticalSection(&m_cs); }

COwnerLock::~COwnerLock() { DeleteCriticalSection(&m_cs); }

void COwnerLock::Lock() {
  const DWORD dwSelf = GetCurrentThreadId();
  if (m_dwOwner != dwSelf) {
    EnterCriticalSection(&m_cs);
    m_dwOwner = dwSelf;
  }
  ++m_nDepth;
}

void COwnerLock::Unlock() {
  // A thread that does not hold the lock must not disturb the owner.
  if (m_dwOwner != GetCurrentThreadId()) {
    return;
  }
  if (--m_nDepth == 0) {
    // Cleared before leaving, so the next owner never sees a stale id.
    m_dwOwner = 0;
    LeaveCriticalSection(&m_cs);
  }
}

COwnerLockGuard::COwnerLockGuard(COwnerLock *pLock) : m_pLock(pLock) {
  if (m_pLock) {
    m_pLock->Lock();
  }
}

COwnerLockGuard::~COwnerLockGuard() {
  if (m_pLock) {
    m_pLock->Unlock();
  }
}
