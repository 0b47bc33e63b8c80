// The profile's observer of hooked calls: while one is set, each
// synchronisation call (in the modules with synchronisation hooks), each
// VD_InputData and each ACM stream call is timed and reported to it, on the
// calling thread, with the calling module, the handle or lock it was made
// on (null for the others) and the counter readings around the call.
#ifndef ZELT_BENCH_CALLOBSERVER_H
#define ZELT_BENCH_CALLOBSERVER_H

#include <windows.h>

#include "BenchSupport.h"
#include "ImportPatch.h"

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
PFN_CALLOBSERVER CallObserver();

// In a hook: runs call(); with an observer set, reports its span (keeping
// the caller's last error, which the observer's bookkeeping must not change).
template <class F>
auto Observed(ObservedCall kind, const void *pCaller, const void *pObject, F call)
    -> decltype(call()) {
  const PFN_CALLOBSERVER pfn = CallObserver();
  if (!pfn) return call();
  const LONGLONG llStart = CounterNow();
  auto result = call();
  const LONGLONG llEnd = CounterNow();
  const DWORD dwError = GetLastError();
  pfn(kind, ModuleOf(pCaller), pObject, llStart, llEnd);
  SetLastError(dwError);
  return result;
}

#endif
