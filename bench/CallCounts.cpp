/*
 * Keeps a table of call counts by module and kind of call, which hooks raise and the benchmark
 * reads as differences between two snapshots. PrepareCallCounts must run first, since the guard
 * needs its TLS slot to tell an outer heap call from a nested one.
 */
#include "CallCounts.h"

#include <stdlib.h>

#include <initializer_list>

namespace {

LONG g_counts[kMaxHookedModules][CALL_COUNT];

// The inside-a-counted-call flag lives in a TLS slot: compiler TLS may
// itself allocate on first use.
DWORD g_dwTlsInside = TLS_OUT_OF_INDEXES;

}  // namespace

void PrepareCallCounts() {
  // A repeated call keeps the slot it already has.
  if (g_dwTlsInside == TLS_OUT_OF_INDEXES) g_dwTlsInside = TlsAlloc();
}

void CountCall(const void *pCaller, HookedCall call) {
  InterlockedIncrement(&g_counts[ModuleOf(pCaller)][call]);
}

CHeapCallGuard::CHeapCallGuard(const void *pCaller, HookedCall call) {
  // TlsGetValue clears the last error on success, so it is saved before and put back after.
  const DWORD dwError = GetLastError();
  m_bOuter = TlsGetValue(g_dwTlsInside) == nullptr;
  if (m_bOuter) {
    CountCall(pCaller, call);
    TlsSetValue(g_dwTlsInside, reinterpret_cast<void *>(1));
  }
  SetLastError(dwError);
}

CHeapCallGuard::~CHeapCallGuard() {
  // A nested guard leaves the flag alone; the outer one is still active.
  if (m_bOuter) {
    const DWORD dwError = GetLastError();
    TlsSetValue(g_dwTlsInside, nullptr);
    SetLastError(dwError);
  }
}

void SnapshotCounts(CCallCounts *pCounts) {
  pCounts->m_cModules = PatchedModuleCount();
  for (int i = 0; i < kMaxHookedModules; ++i) {
    for (int c = 0; c < CALL_COUNT; ++c) {
      // Exchanging 0 for 0 changes nothing and serves as an atomic read.
      pCounts->m_n[i][c] = InterlockedCompareExchange(&g_counts[i][c], 0, 0);
    }
  }
}

bool HooksCountAllocations() {
  const int iSelf = ModuleOf(reinterpret_cast<const void *>(&HooksCountAllocations));
  CCallCounts before, after;
  SnapshotCounts(&before);
  // The volatile pointer keeps the compiler from dropping the unused malloc and free.
  void *volatile p = malloc(24);
  free(p);
  p = HeapAlloc(GetProcessHeap(), 0, 24);
  HeapFree(GetProcessHeap(), 0, p);
  SnapshotCounts(&after);
  // Exactly one of each is required, so a call counted twice fails the check as well.
  return CountBetween(before, after, iSelf, CALL_MALLOC) == 1 &&
         CountBetween(before, after, iSelf, CALL_HEAPALLOC) == 1;
}

LONG CountBetween(const CCallCounts &a, const CCallCounts &b, int iModule, HookedCall call) {
  return iModule < 0 ? 0 : b.m_n[iModule][call] - a.m_n[iModule][call];
}

LONG AllocationsBetween(const CCallCounts &a, const CCallCounts &b, int iModule) {
  LONG n = 0;
  for (HookedCall call :
       {CALL_HEAPALLOC, CALL_HEAPREALLOC, CALL_MALLOC, CALL_REALLOC, CALL_VIRTUALALLOC}) {
    n += CountBetween(a, b, iModule, call);
  }
  return n;
}
