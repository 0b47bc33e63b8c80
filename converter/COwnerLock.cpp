#include "COwnerLock.h"

#include <assert.h>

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
  // An unlock by a thread that does not hold the lock is a caller's fault:
  // a debug build stops there. A release build returns without touching
  // the owner's hold, as it always has: releasing it would let the
  // library's thread into the buffer while the owner still works on it.
  const bool bOwner = m_dwOwner == GetCurrentThreadId();
  assert(bOwner && "COwnerLock::Unlock by a thread that does not hold the lock");
  if (!bOwner) {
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
