// Counting hooks for the benchmark: heap and synchronisation calls made by
// every loaded module, found by patching the modules' import address tables,
// and attributed to the module that made the call (by return address).
//
// Heap blocks are counted where code asks for them: a malloc of our code is
// counted once, as a malloc of that module, not again as the heap block that
// msvcrt takes for it.
#ifndef ZELT_BENCH_HOOKS_H
#define ZELT_BENCH_HOOKS_H

#include <windows.h>

enum HookedCall {
  CALL_HEAPALLOC,    // RtlAllocateHeap / HeapAlloc, LocalAlloc, GlobalAlloc
  CALL_HEAPREALLOC,  // RtlReAllocateHeap / HeapReAlloc
  CALL_HEAPFREE,     // RtlFreeHeap / HeapFree
  CALL_MALLOC,       // msvcrt malloc, calloc (operator new lands here)
  CALL_REALLOC,      // msvcrt realloc
  CALL_FREE,         // msvcrt free
  CALL_VIRTUALALLOC,
  CALL_SETEVENT,
  CALL_RESETEVENT,
  CALL_WAIT,         // WaitForSingleObject(Ex)
  CALL_WAITTIMEOUT,  // ... that returned WAIT_TIMEOUT
  CALL_ENTERCS,      // EnterCriticalSection
  CALL_RELEASESEM,   // ReleaseSemaphore
  CALL_VDINPUT,      // VD_InputData
  CALL_VDREFUSED,    // ... that the library refused (its queue was full)
  CALL_COUNT
};

const int kMaxHookedModules = 96;

struct CCallCounts {
  LONG m_n[kMaxHookedModules][CALL_COUNT];
  int m_cModules;
};

// Patches every module loaded now (again after more modules are loaded:
// modules already patched keep their hooks, and gain the synchronisation
// hooks when they are newly named). Heap calls are hooked in all modules;
// synchronisation calls only in the modules named in pszSyncModules
// (NUL-separated, double NUL at the end, lower case).
void InstallHooks(const char *pszSyncModules);

void SnapshotCounts(CCallCounts *pCounts);
// TRUE when a malloc and a HeapAlloc of this program are seen by the hooks.
bool HooksCountAllocations();
const char *HookedModuleName(int iModule);
int HookedModuleIndex(const char *pszName);  // -1 when not loaded

// Blocks asked for by module iModule (heap, malloc, realloc, virtual) between
// two snapshots.
LONG AllocationsBetween(const CCallCounts &a, const CCallCounts &b, int iModule);
LONG CountBetween(const CCallCounts &a, const CCallCounts &b, int iModule, HookedCall call);

// --- Timing of every hooked call (the graph profile) -----------------------
// While an observer is set, each synchronisation call (in the modules with
// synchronisation hooks), each VD_InputData and each ACM stream call is timed
// and reported to it, on the calling thread, with the calling module, the
// handle or lock it was made on (null for the others) and the counter
// readings around the call.
enum ObservedCall {
  OBS_SETEVENT,
  OBS_RESETEVENT,
  OBS_WAIT,
  OBS_RELEASESEM,
  OBS_ENTERCS,
  OBS_VDINPUT,
  OBS_ACM,
  OBS_COUNT
};
typedef void (*PFN_CALLOBSERVER)(ObservedCall call, int iModule, const void *pObject,
                                 LONGLONG llStart, LONGLONG llEnd);
void SetCallObserver(PFN_CALLOBSERVER pfnObserver);  // null: none

// --- Timing of the vendor hand-off (converter harness only) -------------
// While a trace is on, the harness's own imports of VD_InputData and of the
// synchronisation calls on the traced event and lock are timed, and the
// decode callback registered through VD_SetDecodeCallback is wrapped.
struct CHandoffTrace;
void StartHandoffTrace(CHandoffTrace *pTrace, DWORD dwConvertThread);
void StopHandoffTrace();
// Called by the harness between Open and the first Convert: the event and
// lock exist only after Open.
void SetHandoffTraceTargets(HANDLE hFrameEvent, const CRITICAL_SECTION *pcsAccum);

// Spans in counter ticks, appended while a trace runs (fixed capacity).
struct CSpanList {
  static const int kCapacity = 1 << 17;
  LONGLONG m_ll[kCapacity];
  int m_c;
  void Add(LONGLONG ll) {
    if (m_c < kCapacity) m_ll[m_c++] = ll;
  }
};

struct CHandoffTrace {
  CSpanList m_inputCall;        // VD_InputData call
  CSpanList m_inputToFrame;     // VD_InputData return -> first callback of that input
  CSpanList m_callback;         // decode callback, whole (lock, copy, SetEvent)
  CSpanList m_holdCallback;     // accumulation lock held by the callback
  CSpanList m_setEvent;         // SetEvent on the frame event (under the lock)
  CSpanList m_resetEvent;       // ResetEvent before the wait
  CSpanList m_waitCall;         // WaitForSingleObject on the frame event
  CSpanList m_setToWake;        // last SetEvent before the wait ended -> wait return
  CSpanList m_holdConvert;      // accumulation lock held by Convert (copy)
  CSpanList m_lockWaitConvert;  // Convert waiting to get the lock
  CSpanList m_lockWaitCallback;
  LONG m_cTimeouts;
  LONG m_cFrames;
};

#endif
