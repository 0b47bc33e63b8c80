// A test program returns from main only once the threads its own code
// started have ended. The exit runs the program's static destructors while
// other threads still run, so a thread left behind by a test (a converter's
// call thread that closes a stream given up once the stuck call returns, a
// fake library's delivery) could use what they destroy and crash the exit.
// Threads of Windows' own modules (COM's, the thread pool's) are not waited
// for: they never use the program's state; nor is the thread with which
// GoogleTest watches for the main thread's end.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <stdio.h>
#include <wchar.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Long enough for any call a test leaves stuck to come back (the fake
// library's hooks hold a call at most 20 s); a thread still running then
// is a fault of the test, reported.
const DWORD kWaitMs = 30000;

using NtQueryInformationThreadFn = NTSTATUS(NTAPI *)(HANDLE, THREADINFOCLASS, PVOID, ULONG, PULONG);

void *StartAddressOf(HANDLE hThread) {
  static const auto pfnQuery =
      reinterpret_cast<NtQueryInformationThreadFn>(reinterpret_cast<void *>(
          GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  void *pStart = nullptr;
  if (!pfnQuery ||
      pfnQuery(hThread, ThreadQuerySetWin32StartAddress, &pStart, sizeof pStart, nullptr) < 0) {
    return nullptr;
  }
  return pStart;
}

// The program's own modules are the ones outside the Windows folder; the C
// runtime's start routine is where its threads (std::thread's) begin.
bool InOurModule(void *pAddress) {
  HMODULE hModule = nullptr;
  if (!pAddress || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       static_cast<LPCWSTR>(pAddress), &hModule)) {
    return false;
  }
  if (hModule == GetModuleHandleW(L"msvcrt.dll") || hModule == GetModuleHandleW(L"ucrtbase.dll")) {
    return true;
  }
  wchar_t szModule[MAX_PATH] = L"";
  wchar_t szWindows[MAX_PATH] = L"";
  const UINT cchWindows = GetWindowsDirectoryW(szWindows, MAX_PATH);
  return GetModuleFileNameW(hModule, szModule, MAX_PATH) && cchWindows &&
         _wcsnicmp(szModule, szWindows, cchWindows) != 0;
}

// This process's threads but the calling one.
std::vector<DWORD> OtherThreadIds() {
  std::vector<DWORD> ids;
  const HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (hSnapshot == INVALID_HANDLE_VALUE) {
    return ids;
  }
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL bMore = Thread32First(hSnapshot, &entry); bMore;
       bMore = Thread32Next(hSnapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
        entry.th32ThreadID != GetCurrentThreadId()) {
      ids.push_back(entry.th32ThreadID);
    }
  }
  CloseHandle(hSnapshot);
  return ids;
}

HANDLE OpenToWait(DWORD dwThreadId) {
  return OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, dwThreadId);
}

// Handles (to wait on) of this process's other threads that started in
// its own code, but for those that start at pIgnored.
std::vector<HANDLE> OurOtherThreads(void *pIgnored) {
  std::vector<HANDLE> threads;
  for (DWORD dwThreadId : OtherThreadIds()) {
    const HANDLE hThread = OpenToWait(dwThreadId);
    void *pStart = hThread ? StartAddressOf(hThread) : nullptr;
    if (pStart != pIgnored && InOurModule(pStart) &&
        WaitForSingleObject(hThread, 0) == WAIT_TIMEOUT) {
      threads.push_back(hThread);
    } else if (hThread) {
      CloseHandle(hThread);
    }
  }
  return threads;
}

// Where the first thread that is not in before starts; Wine knows a new
// thread's start only once the thread runs.
void *StartOfNewThread(const std::vector<DWORD> &before) {
  for (DWORD dwThreadId : OtherThreadIds()) {
    if (std::find(before.begin(), before.end(), dwThreadId) != before.end()) {
      continue;
    }
    const HANDLE hThread = OpenToWait(dwThreadId);
    void *pStart = nullptr;
    for (int i = 0; hThread && i < 2000 && !(pStart = StartAddressOf(hThread)); ++i) {
      Sleep(1);
    }
    if (hThread) {
      CloseHandle(hThread);
    }
    return pStart;
  }
  return nullptr;
}

void CloseAll(const std::vector<HANDLE> &threads) {
  for (HANDLE hThread : threads) {
    CloseHandle(hThread);
  }
}

// Waits until none is left (an ending thread may start another); false,
// with those still running, when the time is up.
bool WaitForOurThreads(void *pIgnored, std::vector<HANDLE> *pLeft) {
  const ULONGLONG ullEnd = GetTickCount64() + kWaitMs;
  for (;;) {
    std::vector<HANDLE> threads = OurOtherThreads(pIgnored);
    bool bEnded = true;
    for (HANDLE hThread : threads) {
      const ULONGLONG ullNow = GetTickCount64();
      const DWORD dwLeft = ullEnd > ullNow ? static_cast<DWORD>(ullEnd - ullNow) : 0;
      if (WaitForSingleObject(hThread, dwLeft) == WAIT_OBJECT_0) {
        CloseHandle(hThread);
      } else {
        pLeft->push_back(hThread);
        bEnded = false;
      }
    }
    if (threads.empty() || !bEnded) {
      return bEnded;
    }
  }
}

class CThreadsAtExit : public ::testing::Environment {
public:
  // GoogleTest starts its watcher of a thread when the thread first keeps
  // a trace or a result of its own: the main thread's is started here, and
  // known by where it starts, before any test has a thread.
  void SetUp() override {
    const std::vector<DWORD> before = OtherThreadIds();
    { SCOPED_TRACE("watched"); }
    m_pWatcherStart = StartOfNewThread(before);
  }

  void TearDown() override {
    std::vector<HANDLE> left;
    if (WaitForOurThreads(m_pWatcherStart, &left)) {
      return;
    }
    for (HANDLE hThread : left) {
      ADD_FAILURE() << "thread " << GetThreadId(hThread) << " (started at "
                    << StartAddressOf(hThread) << ") still runs " << kWaitMs
                    << " ms after the last test";
    }
    CloseAll(left);
  }

private:
  void *m_pWatcherStart = nullptr;
};

::testing::Environment *const g_pThreadsAtExit =
    ::testing::AddGlobalTestEnvironment(new CThreadsAtExit);

}  // namespace
