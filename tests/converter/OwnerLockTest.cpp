// COwnerLock with real threads: re-entrancy, depth, exclusion, foreign Unlock.
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "OwnerLockProbe.h"

namespace {

// Checks who owns a COwnerLock, how deep it is held and whether it keeps other threads out.
// COwnerLockProbe reads the lock's inner state, while CContender tries to take the lock from a
// second thread. Waits of 200 ms show that the contender is kept out, and waits of kWaitMs give it
// ample time to get in. The tests for an Unlock by a thread without the lock differ between
// release and debug builds.
const DWORD kWaitMs = 5000;

// A second thread that takes the lock on request and reports when it has it.
class CContender {
public:
  // The thread starts at once but waits for Start before it touches the lock. The events are
  // auto-reset and stay set until a wait takes them, so a signal sent early is not lost.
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
    // Both events are set so that the thread runs through even if Start was never called. The test
    // must have given up the lock by now, or the join would hang.
    SetEvent(m_hGo);
    SetEvent(m_hRelease);
    m_thread.join();
    CloseHandle(m_hGo);
    CloseHandle(m_hHave);
    CloseHandle(m_hRelease);
  }
  void Start() { SetEvent(m_hGo); }
  // A true result consumes the event, so a second call would time out although the thread still
  // has the lock.
  bool HasLockWithin(DWORD dwMs) { return WaitForSingleObject(m_hHave, dwMs) == WAIT_OBJECT_0; }

private:
  HANDLE m_hGo;
  HANDLE m_hHave;
  HANDLE m_hRelease;
  // Declared last, so that the events exist before the thread that waits on them starts.
  std::thread m_thread;
};

void RunOnOtherThread(const std::function<void()> &fn) { std::thread(fn).join(); }

TEST(ConverterLockTest, NewLockIsFree) {
  COwnerLock lock;
  EXPECT_EQ(0u, COwnerLockProbe::Owner(lock));
  EXPECT_EQ(0, COwnerLockProbe::Depth(lock));
}

TEST(ConverterLockTest, NestedLockEntersCriticalSectionOnce) {
  COwnerLock lock;
  lock.Lock();
  lock.Lock();
  EXPECT_EQ(GetCurrentThreadId(), COwnerLockProbe::Owner(lock));
  EXPECT_EQ(2, COwnerLockProbe::Depth(lock));
  // Two takes give depth 2 but a recursion count of 1: nested takes are counted by the lock
  // itself, not by the critical section.
  EXPECT_EQ(1, COwnerLockProbe::Section(lock).RecursionCount);
  lock.Unlock();
  EXPECT_EQ(GetCurrentThreadId(), COwnerLockProbe::Owner(lock));
  EXPECT_EQ(1, COwnerLockProbe::Depth(lock));
  EXPECT_EQ(1, COwnerLockProbe::Section(lock).RecursionCount);
  lock.Unlock();
  EXPECT_EQ(0u, COwnerLockProbe::Owner(lock));
  EXPECT_EQ(0, COwnerLockProbe::Depth(lock));
  EXPECT_EQ(0, COwnerLockProbe::Section(lock).RecursionCount);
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

#ifdef NDEBUG
// A release build ignores an Unlock by a thread that does not hold the
// lock, whether another thread holds it or nobody does.
TEST(ConverterLockTest, ForeignUnlockChangesNothing) {
  COwnerLock lock;
  lock.Lock();
  lock.Lock();
  // Leaves a depth of 1, so a foreign Unlock that wrongly counted would free the lock and let the
  // contender in.
  lock.Unlock();
  RunOnOtherThread([&lock] { lock.Unlock(); });
  EXPECT_EQ(GetCurrentThreadId(), COwnerLockProbe::Owner(lock));
  EXPECT_EQ(1, COwnerLockProbe::Depth(lock));
  CContender other(lock);
  other.Start();
  EXPECT_FALSE(other.HasLockWithin(200));
  lock.Unlock();
  EXPECT_TRUE(other.HasLockWithin(kWaitMs));
}

TEST(ConverterLockTest, UnlockOfFreeLockChangesNothing) {
  COwnerLock lock;
  lock.Unlock();
  EXPECT_EQ(0u, COwnerLockProbe::Owner(lock));
  EXPECT_EQ(0, COwnerLockProbe::Depth(lock));
  lock.Lock();
  EXPECT_EQ(1, COwnerLockProbe::Depth(lock));
  lock.Unlock();
}
#else
// A debug build stops at an Unlock by a thread that does not hold the lock.
TEST(ConverterLockDeathTest, ForeignUnlockStops) {
  COwnerLock lock;
  lock.Lock();
  // The statement dies in a child process, so this process still holds its lock and unlocks it
  // below.
  EXPECT_DEATH(RunOnOtherThread([&lock] { lock.Unlock(); }), "does not hold the lock");
  EXPECT_DEATH(RunOnOtherThread([] {
                 COwnerLock unheld;
                 unheld.Unlock();
               }),
               "does not hold the lock");
  lock.Unlock();
}
#endif

TEST(ConverterLockTest, GuardHoldsForItsScopeAndIgnoresNull) {
  COwnerLock lock;
  {
    COwnerLockGuard guard(&lock);
    COwnerLockGuard nested(&lock);
    COwnerLockGuard none(nullptr);
    EXPECT_EQ(2, COwnerLockProbe::Depth(lock));
  }
  EXPECT_EQ(0u, COwnerLockProbe::Owner(lock));
  EXPECT_EQ(0, COwnerLockProbe::Depth(lock));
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
      // Reading and writing are separate steps with an occasional yield between them, so without
      // exclusion the other thread's increments would be overwritten. Two threads of 20000 rounds
      // must give exactly 40000.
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
  EXPECT_EQ(0, COwnerLockProbe::Depth(lock));
}

}  // namespace
