// The hand-off trace (converter harness only): while it runs, the harness's
// own VD_InputData calls and its synchronisation calls on the traced event
// and lock are timed, and the decode callback registered through
// VD_SetDecodeCallback is wrapped. The hooks hand those calls here.
#ifndef ZELT_BENCH_HANDOFFTRACE_H
#define ZELT_BENCH_HANDOFFTRACE_H

#include <windows.h>

#include "VendorDecoder.h"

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
  CSpanList m_inputCall;     // VD_InputData call
  CSpanList m_inputToFrame;  // VD_InputData return -> first callback of that input
  CSpanList m_callback;      // decode callback, whole (lock, copy; SetEvent when Convert waits)
  CSpanList m_holdCallback;  // accumulation lock held by the callback
  // SetEvent on the frame event, made by the callback after it has left the
  // lock, only while Convert waits.
  CSpanList m_setEvent;
  CSpanList m_waitCall;         // WaitForSingleObject on the frame event
  CSpanList m_setToWake;        // last SetEvent before the wait ended -> wait return
  CSpanList m_holdConvert;      // accumulation lock held by Convert (copy)
  CSpanList m_lockWaitConvert;  // Convert waiting to get the lock
  CSpanList m_lockWaitCallback;
  LONG m_cTimeouts;
  LONG m_cFrames;
};

void StartHandoffTrace(CHandoffTrace *pTrace, DWORD dwConvertThread);
void StopHandoffTrace();
// Called by the harness between Open and the first Convert: the event and
// lock exist only after Open.
void SetHandoffTraceTargets(HANDLE hFrameEvent, CRITICAL_SECTION *pcsAccum);

// For the hooks: each makes the call through pfn, timing it into the trace
// when it is one the trace follows.
typedef BOOL(WINAPI *PFN_EVENT)(HANDLE);
typedef DWORD(WINAPI *PFN_WAIT)(HANDLE, DWORD);
typedef void(WINAPI *PFN_CS)(CRITICAL_SECTION *);
typedef BOOL(WINAPI *PFN_VDINPUT)(LONG, const BYTE *, DWORD);
typedef BOOL(WINAPI *PFN_VDSETCB)(LONG, VD_DECODE_CALLBACK, void *);
BOOL TracedSetEvent(PFN_EVENT pfn, HANDLE h);
DWORD TracedWait(PFN_WAIT pfn, HANDLE h, DWORD dwMs);
void TracedWaitEnded(HANDLE h, DWORD dwResult);  // after every wait, timed or not
void TracedEnterCs(PFN_CS pfn, CRITICAL_SECTION *pcs);
void TracedLeaveCs(PFN_CS pfn, CRITICAL_SECTION *pcs);
BOOL TracedInput(PFN_VDINPUT pfn, LONG nPort, const BYTE *pData, DWORD cbData);
BOOL TracedSetCallback(PFN_VDSETCB pfn, LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser);

#endif
