// Waiting for a free sample, for the framework's allocator and the
// runtime's: a GetBuffer blocked on an empty pool is woken by a sample's
// Release and by Decommit, and eight threads sharing a pool of two for a
// bounded time neither lose nor double a buffer.
#include <string.h>
#include <vector>
#include "core_AllocatorSupport.h"

namespace {

const DWORD kWaitMs = 5000;          // bounds every wait
const DWORD kBlockedMs = 100;        // a GetBuffer still waiting after this is blocked
const double kWokenWithinMs = 25.0;  // from the Release or Decommit to GetBuffer's return
const DWORD kHammerMs = 300;

double Milliseconds(LONGLONG llTicks) {
  LARGE_INTEGER liFrequency;
  QueryPerformanceFrequency(&liFrequency);
  return 1000.0 * static_cast<double>(llTicks) / static_cast<double>(liFrequency.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER li;
  QueryPerformanceCounter(&li);
  return li.QuadPart;
}

// One GetBuffer on a thread of its own. Should it never return, the
// destructor decommits the allocator so that the test ends.
class CGetBufferThread {
public:
  explicit CGetBufferThread(IMemAllocator *pAlloc)
      : m_pAlloc(pAlloc), m_hThread(CreateThread(nullptr, 0, Proc, this, 0, nullptr)) {}
  ~CGetBufferThread() {
    if (!m_hThread) return;
    if (!Finished(0)) m_pAlloc->Decommit();
    WaitForSingleObject(m_hThread, kWaitMs);
    CloseHandle(m_hThread);
    if (m_pSample) m_pSample->Release();
  }
  CGetBufferThread(const CGetBufferThread &) = delete;
  CGetBufferThread &operator=(const CGetBufferThread &) = delete;

  bool Started() const { return m_hThread != nullptr; }
  bool Finished(DWORD dwMs) const { return WaitForSingleObject(m_hThread, dwMs) == WAIT_OBJECT_0; }

  HRESULT m_hr = E_PENDING;
  IMediaSample *m_pSample = nullptr;
  LONGLONG m_llReturned = 0;

private:
  static DWORD WINAPI Proc(void *pv) {
    CGetBufferThread *pThis = static_cast<CGetBufferThread *>(pv);
    pThis->m_hr = pThis->m_pAlloc->GetBuffer(&pThis->m_pSample, nullptr, nullptr, 0);
    pThis->m_llReturned = Now();
    return 0;
  }

  IMemAllocator *const m_pAlloc;
  const HANDLE m_hThread;
};

class AllocatorWaitTest : public AllocatorTestBase,
                          public ::testing::WithParamInterface<const AllocatorImpl *> {
protected:
  const AllocatorImpl &Impl() const override { return *GetParam(); }
};

TEST_P(AllocatorWaitTest, WaitOnAnEmptyPoolEndsWithARelease) {
  ASSERT_EQ(CommitPool(m_pAlloc.Get(), 1, 64), S_OK);
  ComPtr<IMediaSample> pHeld = GetSample(m_pAlloc.Get());
  ASSERT_TRUE(pHeld);
  IMediaSample *const pHeldRaw = pHeld.Get();
  CGetBufferThread waiter(m_pAlloc.Get());
  ASSERT_TRUE(waiter.Started());
  ASSERT_FALSE(waiter.Finished(kBlockedMs));
  const LONGLONG llReleased = Now();
  pHeld.Reset();
  ASSERT_TRUE(waiter.Finished(kWaitMs));
  EXPECT_EQ(waiter.m_hr, S_OK);
  EXPECT_EQ(waiter.m_pSample, pHeldRaw);
  EXPECT_LT(Milliseconds(waiter.m_llReturned - llReleased), kWokenWithinMs);
}

TEST_P(AllocatorWaitTest, WaitOnAnEmptyPoolEndsWithDecommit) {
  ASSERT_EQ(CommitPool(m_pAlloc.Get(), 1, 64), S_OK);
  ComPtr<IMediaSample> pHeld = GetSample(m_pAlloc.Get());
  ASSERT_TRUE(pHeld);
  CGetBufferThread waiter(m_pAlloc.Get());
  ASSERT_TRUE(waiter.Started());
  ASSERT_FALSE(waiter.Finished(kBlockedMs));
  const LONGLONG llDecommitted = Now();
  ASSERT_EQ(m_pAlloc->Decommit(), S_OK);
  ASSERT_TRUE(waiter.Finished(kWaitMs));
  // Documented as "an error"; Wine's allocator answers VFW_E_TIMEOUT.
  EXPECT_TRUE(FAILED(waiter.m_hr));
  if (GetParam() == &kOurAllocator) {
    EXPECT_EQ(waiter.m_hr, VFW_E_NOT_COMMITTED);
  }
  EXPECT_EQ(waiter.m_pSample, nullptr);
  EXPECT_LT(Milliseconds(waiter.m_llReturned - llDecommitted), kWokenWithinMs);
}

// What the hammering threads share: the pool's two buffers and what each
// thread saw.
struct CHammer {
  IMemAllocator *m_pAlloc;
  BYTE *m_apb[2];
  volatile LONG m_acHolders[2];
  volatile LONG m_bStop;
  volatile LONG m_cRounds;
  volatile LONG m_cDoubled;  // a buffer held by two threads at once
  volatile LONG m_cUnknown;  // a buffer that is not one of the two
  volatile LONG m_cFailed;   // a GetBuffer that failed

  // One round: take a buffer, hold it alone for a moment, give it back.
  bool Round() {
    IMediaSample *pSample = nullptr;
    if (FAILED(m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0))) {
      InterlockedIncrement(&m_cFailed);
      return false;
    }
    const int i = SamplePointer(pSample) == m_apb[0]   ? 0
                  : SamplePointer(pSample) == m_apb[1] ? 1
                                                       : -1;
    if (i < 0) {
      InterlockedIncrement(&m_cUnknown);
    } else {
      const DWORD dwMe = GetCurrentThreadId();
      if (InterlockedIncrement(&m_acHolders[i]) != 1) InterlockedIncrement(&m_cDoubled);
      memcpy(m_apb[i], &dwMe, sizeof(dwMe));
      SwitchToThread();
      if (memcmp(m_apb[i], &dwMe, sizeof(dwMe)) != 0) InterlockedIncrement(&m_cDoubled);
      InterlockedDecrement(&m_acHolders[i]);
    }
    pSample->Release();
    InterlockedIncrement(&m_cRounds);
    return true;
  }
  static DWORD WINAPI Proc(void *pv) {
    CHammer *pThis = static_cast<CHammer *>(pv);
    while (!pThis->m_bStop && pThis->Round()) {
    }
    return 0;
  }
};

TEST_P(AllocatorWaitTest, EightThreadsOnAPoolOfTwoNeitherLoseNorDoubleABuffer) {
  ASSERT_EQ(CommitPool(m_pAlloc.Get(), 2, 64), S_OK);
  CHammer hammer = {m_pAlloc.Get(), {}, {}, FALSE, 0, 0, 0, 0};
  {
    ComPtr<IMediaSample> p0 = GetSample(m_pAlloc.Get()), p1 = GetSample(m_pAlloc.Get());
    ASSERT_TRUE(p0 && p1);
    hammer.m_apb[0] = SamplePointer(p0.Get());
    hammer.m_apb[1] = SamplePointer(p1.Get());
  }
  std::vector<HANDLE> threads;
  for (int i = 0; i < 8; ++i) {
    const HANDLE hThread = CreateThread(nullptr, 0, CHammer::Proc, &hammer, 0, nullptr);
    if (hThread) threads.push_back(hThread);
  }
  Sleep(kHammerMs);
  InterlockedExchange(&hammer.m_bStop, TRUE);
  const DWORD dwDone =
      WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, kWaitMs);
  if (dwDone != WAIT_OBJECT_0) {
    m_pAlloc->Decommit();  // frees a thread stuck in GetBuffer
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, kWaitMs);
  }
  for (HANDLE hThread : threads) CloseHandle(hThread);
  ASSERT_EQ(threads.size(), 8u);
  EXPECT_EQ(dwDone, WAIT_OBJECT_0) << "a thread was still waiting for a buffer";
  EXPECT_EQ(hammer.m_cDoubled, 0);
  EXPECT_EQ(hammer.m_cUnknown, 0);
  EXPECT_EQ(hammer.m_cFailed, 0);
  EXPECT_GT(hammer.m_cRounds, 100);
  // Both buffers are back, and no third appeared.
  ComPtr<IMediaSample> p0 = GetSample(m_pAlloc.Get(), AM_GBF_NOWAIT);
  ComPtr<IMediaSample> p1 = GetSample(m_pAlloc.Get(), AM_GBF_NOWAIT);
  ASSERT_TRUE(p0 && p1);
  EXPECT_NE(SamplePointer(p0.Get()), SamplePointer(p1.Get()));
  EXPECT_FALSE(GetSample(m_pAlloc.Get(), AM_GBF_NOWAIT));
}

INSTANTIATE_TEST_SUITE_P(Allocators, AllocatorWaitTest,
                         ::testing::Values(&kOurAllocator, &kRuntimeAllocator), AllocatorName);

}  // namespace
