// COwnerLockProbe: what the tests and the bench see of a COwnerLock that no
// call shows: its owner and depth (so that a test can tell that a nested
// take or a foreign Unlock left them right) and its critical section (how
// often it was entered, and the bench's attribution of lock calls).
// Read-only; the lock names it its friend.
#ifndef ZELT_TESTS_OWNERLOCKPROBE_H
#define ZELT_TESTS_OWNERLOCKPROBE_H

#include "COwnerLock.h"

class COwnerLockProbe {
public:
  static DWORD Owner(const COwnerLock &lock) { return lock.m_dwOwner; }
  static LONG Depth(const COwnerLock &lock) { return lock.m_nDepth; }
  static const CRITICAL_SECTION &Section(const COwnerLock &lock) { return lock.m_cs; }
};

#endif
