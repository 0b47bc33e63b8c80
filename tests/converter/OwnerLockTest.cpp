// COwnerLock with real threads: re-entrancy, depth, exclusion, foreign Unlock.
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "COwnerLock.h"

namespace {

const DWORD kWaitMs = 5000;

// A second thread that takes the lock on request and reports when it has it.
class CContender {
public:
  explicit CContender(COwnerLock &lock)
      : m_hGo(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        m_hHave(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        m_hRelease(CreateEventA(nullptr, FALSE, FALSE, nullptr)), m_thread([this, &lock] {
          WaitForSingleObject(m_hGo, kWaitMs);
          lock.Lock();
          SetEvent(m_hHave);
          WaitForSingleObject(m_hRelease, kWaitMs);
          lock.Unlock();
        }) {}
  ~CContender() {
    SetEvent(m_hGo);
    SetEvent(m_hRelease);
    m_thread.join();
    CloseHandle(m_hGo);
    CloseHandle(m_hHave);
    CloseHandle(m_hRelease);
  }
  void Start() { SetEvent(m_hGo); }
  bool HasLockWithin(DWORD dwMs) { return WaitForSingleObject(m_hHave, dwMs) == WAIT_OBJECT_0; }

private:
  HANDLE m_hGo;
  HANDLE m_hHave;
  HANDLE m_hRelease;
  std::thread m_thread;
};

void RunOnOtherThread(const std::function<void()> &fn) { std::thread(fn).join(); }

TEST(ConverterLockTest, NewLockIsFree) {
  COwnerLock lock;
  EXPECT_EQ(0u, lock.m_dwOwner);
  EXPECT_EQ(0, lock.m_nDepth);
}

TEST(ConverterLockTest, NestedLockEntersCriticalSectionOnce) {
  COwnerLock lock;
  lock.Lock();
  lock.Lock();
  EXPECT_EQ(GetCurrentThreadId(), lock.m_dwOwner);
  EXPECT_EQ(2, lock.m_nDepth);
  EXPECT_EQ(1, lock.m_cs.RecursionCount);
  lock.Unlock();
  EXPECT_EQ(GetCurrentThreadId(), lock.m_dwOwner);
  EXPECT_EQ(1, lock.m_nDepth);
  EXPECT_EQ(1, lock.m_cs.RecursionCount);
  lock.Unlock();
  EXPECT_EQ(0u, lock.m_dwOwner);
  EXPECT_EQ(0, lock.m_nDepth);
  EXPECT_EQ(0, lock.m_cs.RecursionCount);
}

TEST(ConverterLockTest, OtherThreadWaitsUntilLastUnlock) {
  COwnerLock lock;
  lock.Lock();
  lock.Lock();
  CContender other(lock);
  other.Start();
  EXPECT_FALSE(other.HasLockWithin(200));
  lock.Unlock();
  EXPECT_FALSE(other.HasLockWithin(200));
  lock.Unlock();
  EXPECT_TRUE(other.HasLockWithin(kWaitMs));
}

TEST(ConverterLockTest, ForeignUnlockChangesNothing) {
  COwnerLock lock;
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  RunOnOtherThread([&lock] { lock.Unlock(); });
  EXPECT_EQ(GetCurrentThreadId(), lock.m_dwOwner);
  EXPECT_EQ(1, lock.m_nDepth);
  CContender other(lock);
  other.Start();
  EXPECT_FALSE(other.HasLockWithin(200));
  lock.Unlock();
  EXPECT_TRUE(other.HasLockWithin(kWaitMs));
}

TEST(ConverterLockTest, UnlockOfFreeLockChangesNothing) {
  COwnerLock lock;
  lock.Unlock();
  EXPECT_EQ(0u, lock.m_dwOwner);
  EXPECT_EQ(0, lock.m_nDepth);
  lock.Lock();
  EXPECT_EQ(1, lock.m_nDepth);
  lock.Unlock();
}

TEST(ConverterLockTest, GuardHoldsForItsScopeAndIgnoresNull) {
  COwnerLock lock;
  {
    COwnerLockGuard guard(&lock);
    COwnerLockGuard nested(&lock);
    COwnerLockGuard none(nullptr);
    EXPECT_EQ(2, lock.m_nDepth);
  }
  EXPECT_EQ(0u, lock.m_dwOwner);
  EXPECT_EQ(0, lock.m_nDepth);
}

// Two threads incrementing under the lock, each with a nested take, must not
// lose an update.
TEST(ConverterLockTest, ExcludesOtherThreads) {
  COwnerLock lock;
  volatile LONG nCount = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      COwnerLockGuard guard(&lock);
      COwnerLockGuard nested(&lock);
      const LONG n = nCount;
      if (i % 1000 == 0) {
        Sleep(0);
      }
      nCount = n + 1;
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(40000, nCount);
  EXPECT_EQ(0, lock.m_nDepth);
}

}  // namespace
