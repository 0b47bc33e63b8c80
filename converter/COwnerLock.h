// Recursive lock that remembers its owner, so that nested Lock/Unlock by the
// owning thread cost only a thread-id compare.
#ifndef ZELT_COWNERLOCK_H
#define ZELT_COWNERLOCK_H

#include <windows.h>

class COwnerLock {
public:
  COwnerLock();
  ~COwnerLock();
  COwnerLock(const COwnerLock &) = delete;
  COwnerLock &operator=(const COwnerLock &) = delete;

  void Lock();
  // Only by the thread that holds the lock: a debug build stops at any
  // other; a release build ignores it.
  void Unlock();

private:
  friend class COwnerLockProbe;  // read by tests and the bench (tests/support/OwnerLockProbe.h)

  CRITICAL_SECTION m_cs;
  // Read without m_cs: only the owner ever stores its own id here.
  volatile DWORD m_dwOwner;
  LONG m_nDepth;
};

// Holds a COwnerLock for a scope; a null lock makes it do nothing.
class COwnerLockGuard {
public:
  explicit COwnerLockGuard(COwnerLock *pLock);
  ~COwnerLockGuard();
  COwnerLockGuard(const COwnerLockGuard &) = delete;
  COwnerLockGuard &operator=(const COwnerLockGuard &) = delete;

private:
  COwnerLock *m_pLock;
};

#endif
