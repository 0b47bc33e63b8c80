// Expectations that hold only on Wine: what Wine's own codecs, graph manager
// or peer filters do where Windows's may do otherwise. Elsewhere the test
// ends there as skipped, with the reason, so that a failure on Windows is
// the filter's and not a difference between the platforms.
#ifndef ZELT_TESTS_WINEONLY_H
#define ZELT_TESTS_WINEONLY_H

#include <windows.h>

#include <gtest/gtest.h>

// True in a process that runs on Wine, whose ntdll exports wine_get_version.
inline bool RunningOnWine() {
  static const bool bWine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return bWine;
}

// In a test body: what follows rests on the Wine fact that why names.
// Expectations before it count everywhere.
#define WINE_ONLY(why)                                                     \
  do {                                                                     \
    if (!RunningOnWine()) GTEST_SKIP() << "holds only on Wine: " << (why); \
  } while (0)

#endif
