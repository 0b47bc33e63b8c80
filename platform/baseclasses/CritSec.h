// Critical section and its scope guard.
#ifndef ZELT_BASECLASSES_CRITSEC_H
#define ZELT_BASECLASSES_CRITSEC_H

#include <windows.h>

// Wraps a Windows critical section, which the owning thread may enter again, and a guard that
// holds it for a scope. The guard keeps only a pointer, so the section must be non-null and
// outlive it.
class CCritSec {
public:
  CCritSec() { InitializeCriticalSection(&m_cs); }
  ~CCritSec() { DeleteCriticalSection(&m_cs); }
  CCritSec(const CCritSec &) = delete;
  CCritSec &operator=(const CCritSec &) = delete;

  void Lock() { EnterCriticalSection(&m_cs); }
  void Unlock() { LeaveCriticalSection(&m_cs); }

private:
  CRITICAL_SECTION m_cs;
};

class CAutoLock {
public:
  explicit CAutoLock(CCritSec *plock) : m_pLock(plock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock &) = delete;
  CAutoLock &operator=(const CAutoLock &) = delete;

private:
  CCritSec *m_pLock;
};

#endif
