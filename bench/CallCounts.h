// Per-module call counts: heap and synchronisation calls, each counted for
// the module that made it (by the hook's return address).
//
// Heap blocks are counted where code asks for them: a malloc of our code is
// counted once, as a malloc of that module, not again as the heap block that
// msvcrt takes for it.
#ifndef ZELT_BENCH_CALLCOUNTS_H
#define ZELT_BENCH_CALLCOUNTS_H

#include <windows.h>

#include "ImportPatch.h"

enum HookedCall {
  CALL_HEAPALLOC,    // RtlAllocateHeap / HeapAlloc, LocalAlloc, GlobalAlloc
  CALL_HEAPREALLOC,  // RtlReAllocateHeap / HeapReAlloc
  CALL_HEAPFREE,     // RtlFreeHeap / HeapFree
  CALL_MALLOC,       // msvcrt malloc, calloc (operator new lands here)
  CALL_REALLOC,      // msvcrt realloc
  CALL_FREE,         // msvcrt free
  CALL_VIRTUALALLOC,
  CALL_SETEVENT,
  CALL_WAIT,         // WaitForSingleObject(Ex)
  CALL_WAITTIMEOUT,  // ... that returned WAIT_TIMEOUT
  CALL_ENTERCS,      // EnterCriticalSection
  CALL_RELEASESEM,   // ReleaseSemaphore
  CALL_VDINPUT,      // VD_InputData
  CALL_VDREFUSED,    // ... that the library refused (its queue was full)
  CALL_COUNT
};

struct CCallCounts {
  LONG m_n[kMaxHookedModules][CALL_COUNT];
  int m_cModules;
};

// Before the first hook runs.
void PrepareCallCounts();
void CountCall(const void *pCaller, HookedCall call);

// Counts a heap call once: a heap call made inside another counted one
// (HeapAlloc inside malloc) is not counted again. The caller's last error
// is kept.
class CHeapCallGuard {
public:
  CHeapCallGuard(const void *pCaller, HookedCall call);
  ~CHeapCallGuard();
  CHeapCallGuard(const CHeapCallGuard &) = delete;
  CHeapCallGuard &operator=(const CHeapCallGuard &) = delete;

private:
  bool m_bOuter;
};

void SnapshotCounts(CCallCounts *pCounts);
// TRUE when a malloc and a HeapAlloc of this program are seen by the hooks.
bool HooksCountAllocations();

// Blocks asked for by module iModule (heap, malloc, realloc, virtual) between
// two snapshots.
LONG AllocationsBetween(const CCallCounts &a, const CCallCounts &b, int iModule);
LONG CountBetween(const CCallCounts &a, const CCallCounts &b, int iModule, HookedCall call);

#endif
