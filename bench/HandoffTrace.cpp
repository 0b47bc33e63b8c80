/*
 * Times the calls behind one converter's hand-off from the decode thread to Convert. The hooks
 * pass their calls here; the functions forward them and, while g_pTrace is set, add the spans of
 * the traced ones to the matching lists. StartHandoffTrace comes first, then
 * SetHandoffTraceTargets once the event and lock exist, and StopHandoffTrace at the end. The state
 * is one set of globals, so one trace can run at a time.
 */
#include "HandoffTrace.h"

#include "BenchSupport.h"

namespace {

CHandoffTrace *volatile g_pTrace = nullptr;
DWORD g_dwConvertThread = 0;
HANDLE volatile g_hTraceEvent = nullptr;
const CRITICAL_SECTION *volatile g_pcsTrace = nullptr;
volatile LONGLONG g_llInputStart = 0;
volatile LONG g_bFramePending = 0;
volatile LONGLONG g_llLastSet = 0;
LONGLONG g_allAcquired[2];  // per side: 0 Convert's thread, 1 the decode thread
VD_DECODE_CALLBACK g_pfnRealCallback = nullptr;

int Side() { return GetCurrentThreadId() == g_dwConvertThread ? 0 : 1; }

// The null test keeps a null handle from matching while no target is set.
bool Traced(HANDLE h) { return g_pTrace && h && h == g_hTraceEvent; }

// Times a traced call and adds the span to *pList (when a trace runs).
template <class F>
auto TimedCall(CSpanList CHandoffTrace::*pList, LONGLONG *pllStart, F call) -> decltype(call()) {
  // Read once, so a stop during the call cannot clear the pointer between the test and the use.
  CHandoffTrace *pTrace = g_pTrace;
  *pllStart = CounterNow();
  auto result = call();
  if (pTrace) (pTrace->*pList).Add(CounterNow() - *pllStart);
  return result;
}

void CALLBACK TraceCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer, DecoderFrameInfo *pInfo,
                            void *pUser, DWORD dwReserved) {
  CHandoffTrace *pTrace = g_pTrace;
  const LONGLONG llStart = CounterNow();
  // The exchange lets only the first callback after an input claim the flag. The compare-exchange
  // serves as an atomic 64-bit read, which a plain read is not in 32-bit code.
  if (pTrace && InterlockedExchange(&g_bFramePending, 0)) {
    pTrace->m_inputToFrame.Add(llStart - InterlockedCompareExchange64(&g_llInputStart, 0, 0));
  }
  g_pfnRealCallback(nPort, pBuffer, cbBuffer, pInfo, pUser, dwReserved);
  if (pTrace) {
    pTrace->m_callback.Add(CounterNow() - llStart);
    InterlockedIncrement(&pTrace->m_cFrames);
  }
}

}  // namespace

void StartHandoffTrace(CHandoffTrace *pTrace, DWORD dwConvertThread) {
  g_dwConvertThread = dwConvertThread;
  g_hTraceEvent = nullptr;
  g_pcsTrace = nullptr;
  InterlockedExchange(&g_bFramePending, 0);
  InterlockedExchange64(&g_llLastSet, 0);
  // Set last, so that hooks see the trace only once the rest is reset.
  g_pTrace = pTrace;
}

void SetHandoffTraceTargets(HANDLE hFrameEvent, const CRITICAL_SECTION *pcsAccum) {
  g_hTraceEvent = hFrameEvent;
  g_pcsTrace = pcsAccum;
}

void StopHandoffTrace() {
  g_pTrace = nullptr;
  g_hTraceEvent = nullptr;
  g_pcsTrace = nullptr;
}

BOOL TracedSetEvent(PFN_EVENT pfn, HANDLE h) {
  if (!Traced(h)) return pfn(h);
  LONGLONG llStart = 0;
  // Stamped before the call: the waiter may run before SetEvent returns.
  InterlockedExchange64(&g_llLastSet, CounterNow());
  return TimedCall(&CHandoffTrace::m_setEvent, &llStart, [&] { return pfn(h); });
}

DWORD TracedWait(PFN_WAIT pfn, HANDLE h, DWORD dwMs) {
  if (!Traced(h)) return pfn(h, dwMs);
  LONGLONG llStart = 0;
  return TimedCall(&CHandoffTrace::m_waitCall, &llStart, [&] { return pfn(h, dwMs); });
}

void TracedWaitEnded(HANDLE h, DWORD dwResult) {
  CHandoffTrace *pTrace = g_pTrace;
  if (!Traced(h) || !pTrace) return;
  // If the event was already set when the wait began, the span still runs from that earlier
  // SetEvent; with no SetEvent yet, none is added.
  if (dwResult == WAIT_TIMEOUT) {
    InterlockedIncrement(&pTrace->m_cTimeouts);
  } else if (const LONGLONG llSet = InterlockedCompareExchange64(&g_llLastSet, 0, 0)) {
    pTrace->m_setToWake.Add(CounterNow() - llSet);
  }
}

void TracedEnterCs(PFN_CS pfn, CRITICAL_SECTION *pcs) {
  CHandoffTrace *pTrace = g_pTrace;
  if (!pTrace || pcs != g_pcsTrace) {
    pfn(pcs);
    return;
  }
  const int iSide = Side();
  const LONGLONG llStart = CounterNow();
  pfn(pcs);
  g_allAcquired[iSide] = CounterNow();
  (iSide == 0 ? pTrace->m_lockWaitConvert : pTrace->m_lockWaitCallback)
      .Add(g_allAcquired[iSide] - llStart);
}

void TracedLeaveCs(PFN_CS pfn, CRITICAL_SECTION *pcs) {
  CHandoffTrace *pTrace = g_pTrace;
  if (pTrace && pcs == g_pcsTrace) {
    const int iSide = Side();
    (iSide == 0 ? pTrace->m_holdConvert : pTrace->m_holdCallback)
        .Add(CounterNow() - g_allAcquired[iSide]);
  }
  pfn(pcs);
}

// Any thread's: the 32-bit converter makes the call on its port's thread,
// and while a trace runs only the harness's converter makes calls.
BOOL TracedInput(PFN_VDINPUT pfn, LONG nPort, const BYTE *pData, DWORD cbData) {
  if (!g_pTrace) return pfn(nPort, pData, cbData);
  LONGLONG llStart = CounterNow();
  // The start time goes in before the flag: a callback that claims the flag may run before pfn
  // returns and must find this input's start.
  InterlockedExchange64(&g_llInputStart, llStart);
  InterlockedExchange(&g_bFramePending, 1);
  return TimedCall(&CHandoffTrace::m_inputCall, &llStart,
                   [&] { return pfn(nPort, pData, cbData); });
}

BOOL TracedSetCallback(PFN_VDSETCB pfn, LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  if (!g_pTrace || !pfnCallback) return pfn(nPort, pfnCallback, pUser);
  // Stored before registering, as a callback may come at once.
  g_pfnRealCallback = pfnCallback;
  return pfn(nPort, TraceCallback, pUser);
}
