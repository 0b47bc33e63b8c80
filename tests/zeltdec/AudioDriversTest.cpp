// LoadAudioDrivers, in a process of its own: once it has returned, threads
// that query the devices at the same instant (as the archive's graphs do
// when intelligent connect enumerates the MIDI renderers) only read the
// drivers it loaded. A winmm that loads them on the first query of any
// thread, without a lock, crashes this process if they are not loaded yet.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <vector>

#include "AudioDrivers.h"

namespace {

const int kcThreads = 8;
const DWORD kThreadsMs = 10000;

volatile LONG g_bGo = FALSE;

// Spins rather than waits, so that the queries start within the same
// microseconds.
DWORD WINAPI QueryAtOnce(void *) {
  while (!InterlockedCompareExchange(&g_bGo, 0, 0)) {
    YieldProcessor();
  }
  midiOutGetNumDevs();
  return 0;
}

TEST(AudioDriversTest, LoadedBeforeThreadsQueryTheDevicesAtOnce) {
  LoadAudioDrivers();
  // The MIDI mapper is one of the drivers that the first query loads.
  EXPECT_NE(nullptr, GetModuleHandleW(L"midimap.dll"));
  std::vector<HANDLE> threads;
  for (int i = 0; i < kcThreads; ++i) {
    const HANDLE hThread = CreateThread(nullptr, 0, QueryAtOnce, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    threads.push_back(hThread);
  }
  Sleep(50);  // all of them spinning
  InterlockedExchange(&g_bGo, TRUE);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(kcThreads, threads.data(), TRUE, kThreadsMs));
  for (HANDLE hThread : threads) {
    CloseHandle(hThread);
  }
}

}  // namespace
