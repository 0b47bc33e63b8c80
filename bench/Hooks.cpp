// Import-table hooks: each hooked entry counts the call for the module it
// returns to, then calls the function the entry held before.
#include "Hooks.h"

#include <psapi.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <mmreg.h>
#include <msacm.h>

#include "VendorDecoder.h"

#ifdef _MSC_VER
#include <intrin.h>
#define CALLER_ADDRESS() _ReturnAddress()
#else
#define CALLER_ADDRESS() __builtin_return_address(0)
#endif

namespace {

// --- Modules ---------------------------------------------------------------

struct CModuleRange {
  ULONG_PTR m_uBase;
  ULONG_PTR m_uEnd;
  char m_szName[64];
  bool m_bSync;
};

// Entry 0 collects calls from code outside every module (and overflow).
CModuleRange g_modules[kMaxHookedModules] = {{0, 0, "(other)", false}};
volatile LONG g_cModules = 1;
LONG g_counts[kMaxHookedModules][CALL_COUNT];

int ModuleOf(const void *pAddress) {
  const ULONG_PTR u = reinterpret_cast<ULONG_PTR>(pAddress);
  const int c = g_cModules;
  for (int i = 1; i < c; ++i) {
    if (u >= g_modules[i].m_uBase && u < g_modules[i].m_uEnd) return i;
  }
  return 0;
}

void Count(const void *pCaller, HookedCall call) {
  InterlockedIncrement(&g_counts[ModuleOf(pCaller)][call]);
}

// --- Originals -----------------------------------------------------------

enum HookKind {
  K_HEAPALLOC,
  K_HEAPREALLOC,
  K_HEAPFREE,
  K_LOCALALLOC,
  K_GLOBALALLOC,
  K_VIRTUALALLOC,
  K_MALLOC,
  K_CALLOC,
  K_REALLOC,
  K_FREE,
  K_SETEVENT,
  K_RESETEVENT,
  K_WAIT,
  K_WAITEX,
  K_ENTERCS,
  K_LEAVECS,
  K_RELEASESEM,
  K_VDINPUT,
  K_VDSETCB,
  K_ACMPREPARE,
  K_ACMCONVERT,
  K_ACMUNPREPARE,
  K_COUNT
};
const int kcInstances = 3;  // ntdll, kernel32 and kernelbase may each export one
void *g_apOriginal[K_COUNT][kcInstances];

template <class F> F Original(HookKind kind, int n) {
  return reinterpret_cast<F>(g_apOriginal[kind][n]);
}

// A heap call made inside another counted one (HeapAlloc inside malloc) is
// not counted again. The flag lives in a TLS slot: compiler TLS may itself
// allocate on first use. The caller's last error is kept.
DWORD g_dwTlsInside = TLS_OUT_OF_INDEXES;

class CHeapCallGuard {
public:
  CHeapCallGuard(const void *pCaller, HookedCall call) {
    const DWORD dwError = GetLastError();
    m_bOuter = TlsGetValue(g_dwTlsInside) == nullptr;
    if (m_bOuter) {
      Count(pCaller, call);
      TlsSetValue(g_dwTlsInside, reinterpret_cast<void *>(1));
    }
    SetLastError(dwError);
  }
  ~CHeapCallGuard() {
    if (m_bOuter) {
      const DWORD dwError = GetLastError();
      TlsSetValue(g_dwTlsInside, nullptr);
      SetLastError(dwError);
    }
  }
  CHeapCallGuard(const CHeapCallGuard &) = delete;
  CHeapCallGuard &operator=(const CHeapCallGuard &) = delete;

private:
  bool m_bOuter;
};

// --- Hand-off trace state ------------------------------------------------

CHandoffTrace *volatile g_pTrace = nullptr;
DWORD g_dwConvertThread = 0;
HANDLE volatile g_hTraceEvent = nullptr;
const CRITICAL_SECTION *volatile g_pcsTrace = nullptr;
volatile LONGLONG g_llInputStart = 0;
volatile LONG g_bFramePending = 0;
volatile LONGLONG g_llLastSet = 0;
LONGLONG g_allAcquired[2];  // per side: 0 Convert's thread, 1 the decode thread
VD_DECODE_CALLBACK g_pfnRealCallback = nullptr;

LONGLONG Now() {
  LARGE_INTEGER li;
  QueryPerformanceCounter(&li);
  return li.QuadPart;
}

// --- Graph profile observer ------------------------------------------------

PFN_CALLOBSERVER volatile g_pfnObserver = nullptr;

// Runs call(); with an observer set, reports its span (keeping the caller's
// last error, which the observer's bookkeeping must not change).
template <class F>
auto Observed(ObservedCall kind, const void *pCaller, const void *pObject, F call)
    -> decltype(call()) {
  const PFN_CALLOBSERVER pfn = g_pfnObserver;
  if (!pfn) return call();
  const LONGLONG llStart = Now();
  auto result = call();
  const LONGLONG llEnd = Now();
  const DWORD dwError = GetLastError();
  pfn(kind, ModuleOf(pCaller), pObject, llStart, llEnd);
  SetLastError(dwError);
  return result;
}

int Side() { return GetCurrentThreadId() == g_dwConvertThread ? 0 : 1; }

bool Traced(HANDLE h) { return g_pTrace && h && h == g_hTraceEvent; }

void CALLBACK TraceCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer, DecoderFrameInfo *pInfo,
                            void *pUser, DWORD dwReserved) {
  CHandoffTrace *pTrace = g_pTrace;
  const LONGLONG llStart = Now();
  if (pTrace && InterlockedExchange(&g_bFramePending, 0)) {
    pTrace->m_inputToFrame.Add(llStart - InterlockedCompareExchange64(&g_llInputStart, 0, 0));
  }
  g_pfnRealCallback(nPort, pBuffer, cbBuffer, pInfo, pUser, dwReserved);
  if (pTrace) {
    pTrace->m_callback.Add(Now() - llStart);
    InterlockedIncrement(&pTrace->m_cFrames);
  }
}

// --- Hooks ---------------------------------------------------------------

typedef LPVOID(WINAPI *PFN_HEAPALLOC)(HANDLE, DWORD, SIZE_T);
typedef LPVOID(WINAPI *PFN_HEAPREALLOC)(HANDLE, DWORD, LPVOID, SIZE_T);
typedef BOOL(WINAPI *PFN_HEAPFREE)(HANDLE, DWORD, LPVOID);
typedef HLOCAL(WINAPI *PFN_LOCALALLOC)(UINT, SIZE_T);
typedef LPVOID(WINAPI *PFN_VIRTUALALLOC)(LPVOID, SIZE_T, DWORD, DWORD);
typedef void *(__cdecl *PFN_MALLOC)(size_t);
typedef void *(__cdecl *PFN_CALLOC)(size_t, size_t);
typedef void *(__cdecl *PFN_REALLOC)(void *, size_t);
typedef void(__cdecl *PFN_FREE)(void *);
typedef BOOL(WINAPI *PFN_EVENT)(HANDLE);
typedef DWORD(WINAPI *PFN_WAIT)(HANDLE, DWORD);
typedef DWORD(WINAPI *PFN_WAITEX)(HANDLE, DWORD, BOOL);
typedef void(WINAPI *PFN_CS)(CRITICAL_SECTION *);
typedef BOOL(WINAPI *PFN_RELEASESEM)(HANDLE, LONG, LPLONG);
typedef BOOL(WINAPI *PFN_VDINPUT)(LONG, const BYTE *, DWORD);
typedef MMRESULT(WINAPI *PFN_ACMSTREAM)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
typedef BOOL(WINAPI *PFN_VDSETCB)(LONG, VD_DECODE_CALLBACK, void *);

template <int N> LPVOID WINAPI HookHeapAlloc(HANDLE h, DWORD dw, SIZE_T cb) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_HEAPALLOC);
  return Original<PFN_HEAPALLOC>(K_HEAPALLOC, N)(h, dw, cb);
}
template <int N> LPVOID WINAPI HookHeapReAlloc(HANDLE h, DWORD dw, LPVOID p, SIZE_T cb) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_HEAPREALLOC);
  return Original<PFN_HEAPREALLOC>(K_HEAPREALLOC, N)(h, dw, p, cb);
}
template <int N> BOOL WINAPI HookHeapFree(HANDLE h, DWORD dw, LPVOID p) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_HEAPFREE);
  return Original<PFN_HEAPFREE>(K_HEAPFREE, N)(h, dw, p);
}
template <int N> HLOCAL WINAPI HookLocalAlloc(UINT u, SIZE_T cb) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_HEAPALLOC);
  return Original<PFN_LOCALALLOC>(K_LOCALALLOC, N)(u, cb);
}
template <int N> HLOCAL WINAPI HookGlobalAlloc(UINT u, SIZE_T cb) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_HEAPALLOC);
  return Original<PFN_LOCALALLOC>(K_GLOBALALLOC, N)(u, cb);
}
template <int N>
LPVOID WINAPI HookVirtualAlloc(LPVOID p, SIZE_T cb, DWORD dwType, DWORD dwProtect) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_VIRTUALALLOC);
  return Original<PFN_VIRTUALALLOC>(K_VIRTUALALLOC, N)(p, cb, dwType, dwProtect);
}
template <int N> void *__cdecl HookMalloc(size_t cb) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_MALLOC);
  return Original<PFN_MALLOC>(K_MALLOC, N)(cb);
}
template <int N> void *__cdecl HookCalloc(size_t c, size_t cb) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_MALLOC);
  return Original<PFN_CALLOC>(K_CALLOC, N)(c, cb);
}
template <int N> void *__cdecl HookRealloc(void *p, size_t cb) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_REALLOC);
  return Original<PFN_REALLOC>(K_REALLOC, N)(p, cb);
}
template <int N> void __cdecl HookFree(void *p) {
  CHeapCallGuard guard(CALLER_ADDRESS(), CALL_FREE);
  Original<PFN_FREE>(K_FREE, N)(p);
}

// Times a traced call and adds the span to *pList (when a trace runs).
template <class F>
auto TimedCall(CSpanList CHandoffTrace::*pList, LONGLONG *pllStart, F call) -> decltype(call()) {
  CHandoffTrace *pTrace = g_pTrace;
  *pllStart = Now();
  auto result = call();
  if (pTrace) (pTrace->*pList).Add(Now() - *pllStart);
  return result;
}

BOOL TracedSetEvent(PFN_EVENT pfn, HANDLE h) {
  if (!Traced(h)) return pfn(h);
  LONGLONG llStart = 0;
  // Stamped before the call: the waiter may run before SetEvent returns.
  InterlockedExchange64(&g_llLastSet, Now());
  return TimedCall(&CHandoffTrace::m_setEvent, &llStart, [&] { return pfn(h); });
}

template <int N> BOOL WINAPI HookSetEvent(HANDLE h) {
  const void *pCaller = CALLER_ADDRESS();
  Count(pCaller, CALL_SETEVENT);
  PFN_EVENT pfn = Original<PFN_EVENT>(K_SETEVENT, N);
  return Observed(OBS_SETEVENT, pCaller, h, [&] { return TracedSetEvent(pfn, h); });
}
template <int N> BOOL WINAPI HookResetEvent(HANDLE h) {
  const void *pCaller = CALLER_ADDRESS();
  Count(pCaller, CALL_RESETEVENT);
  PFN_EVENT pfn = Original<PFN_EVENT>(K_RESETEVENT, N);
  return Observed(OBS_RESETEVENT, pCaller, h, [&] {
    if (!Traced(h)) return pfn(h);
    LONGLONG llStart = 0;
    return TimedCall(&CHandoffTrace::m_resetEvent, &llStart, [&] { return pfn(h); });
  });
}
template <int N> BOOL WINAPI HookReleaseSemaphore(HANDLE h, LONG lCount, LPLONG plPrevious) {
  const void *pCaller = CALLER_ADDRESS();
  Count(pCaller, CALL_RELEASESEM);
  PFN_RELEASESEM pfn = Original<PFN_RELEASESEM>(K_RELEASESEM, N);
  return Observed(OBS_RELEASESEM, pCaller, h, [&] { return pfn(h, lCount, plPrevious); });
}

void AfterWait(const void *pCaller, HANDLE h, DWORD dwResult) {
  if (dwResult == WAIT_TIMEOUT) Count(pCaller, CALL_WAITTIMEOUT);
  CHandoffTrace *pTrace = g_pTrace;
  if (!Traced(h) || !pTrace) return;
  if (dwResult == WAIT_TIMEOUT) {
    InterlockedIncrement(&pTrace->m_cTimeouts);
  } else if (const LONGLONG llSet = InterlockedCompareExchange64(&g_llLastSet, 0, 0)) {
    pTrace->m_setToWake.Add(Now() - llSet);
  }
}

template <int N> DWORD WINAPI HookWait(HANDLE h, DWORD dwMs) {
  const void *pCaller = CALLER_ADDRESS();
  Count(pCaller, CALL_WAIT);
  PFN_WAIT pfn = Original<PFN_WAIT>(K_WAIT, N);
  LONGLONG llStart = 0;
  const DWORD dw = Observed(OBS_WAIT, pCaller, h, [&] {
    return Traced(h) ? TimedCall(&CHandoffTrace::m_waitCall, &llStart, [&] { return pfn(h, dwMs); })
                     : pfn(h, dwMs);
  });
  AfterWait(pCaller, h, dw);
  return dw;
}
template <int N> DWORD WINAPI HookWaitEx(HANDLE h, DWORD dwMs, BOOL bAlertable) {
  const void *pCaller = CALLER_ADDRESS();
  Count(pCaller, CALL_WAIT);
  PFN_WAITEX pfn = Original<PFN_WAITEX>(K_WAITEX, N);
  const DWORD dw = Observed(OBS_WAIT, pCaller, h, [&] { return pfn(h, dwMs, bAlertable); });
  AfterWait(pCaller, h, dw);
  return dw;
}

void TracedEnterCs(PFN_CS pfn, CRITICAL_SECTION *pcs) {
  CHandoffTrace *pTrace = g_pTrace;
  if (!pTrace || pcs != g_pcsTrace) {
    pfn(pcs);
    return;
  }
  const int iSide = Side();
  const LONGLONG llStart = Now();
  pfn(pcs);
  g_allAcquired[iSide] = Now();
  (iSide == 0 ? pTrace->m_lockWaitConvert : pTrace->m_lockWaitCallback)
      .Add(g_allAcquired[iSide] - llStart);
}

template <int N> void WINAPI HookEnterCs(CRITICAL_SECTION *pcs) {
  const void *pCaller = CALLER_ADDRESS();
  Count(pCaller, CALL_ENTERCS);
  PFN_CS pfn = Original<PFN_CS>(K_ENTERCS, N);
  Observed(OBS_ENTERCS, pCaller, pcs, [&] {
    TracedEnterCs(pfn, pcs);
    return 0;
  });
}
template <int N> void WINAPI HookLeaveCs(CRITICAL_SECTION *pcs) {
  CHandoffTrace *pTrace = g_pTrace;
  if (pTrace && pcs == g_pcsTrace) {
    const int iSide = Side();
    (iSide == 0 ? pTrace->m_holdConvert : pTrace->m_holdCallback).Add(Now() - g_allAcquired[iSide]);
  }
  Original<PFN_CS>(K_LEAVECS, N)(pcs);
}

BOOL TracedInput(PFN_VDINPUT pfn, LONG nPort, const BYTE *pData, DWORD cbData) {
  if (!g_pTrace || GetCurrentThreadId() != g_dwConvertThread) return pfn(nPort, pData, cbData);
  LONGLONG llStart = Now();
  InterlockedExchange64(&g_llInputStart, llStart);
  InterlockedExchange(&g_bFramePending, 1);
  return TimedCall(&CHandoffTrace::m_inputCall, &llStart,
                   [&] { return pfn(nPort, pData, cbData); });
}

template <int N> BOOL WINAPI HookVdInput(LONG nPort, const BYTE *pData, DWORD cbData) {
  const void *pCaller = CALLER_ADDRESS();
  Count(pCaller, CALL_VDINPUT);
  const BOOL bTaken = Observed(OBS_VDINPUT, pCaller, nullptr, [&] {
    return TracedInput(Original<PFN_VDINPUT>(K_VDINPUT, N), nPort, pData, cbData);
  });
  if (!bTaken) Count(pCaller, CALL_VDREFUSED);
  return bTaken;
}
template <int N>
BOOL WINAPI HookVdSetCallback(LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  PFN_VDSETCB pfn = Original<PFN_VDSETCB>(K_VDSETCB, N);
  if (!g_pTrace || !pfnCallback) return pfn(nPort, pfnCallback, pUser);
  g_pfnRealCallback = pfnCallback;
  return pfn(nPort, TraceCallback, pUser);
}
template <HookKind K>
MMRESULT WINAPI HookAcmStream(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD dwFlags) {
  PFN_ACMSTREAM pfn = Original<PFN_ACMSTREAM>(K, 0);
  return Observed(OBS_ACM, CALLER_ADDRESS(), nullptr, [&] { return pfn(has, pash, dwFlags); });
}

// --- The table of hooked imports -------------------------------------------

struct CExportName {
  const char *m_pszDll;
  const char *m_pszName;
};

struct CHookDef {
  HookKind m_kind;
  bool m_bSync;
  CExportName m_names[kcInstances];
  void *m_apHook[kcInstances];
};

#define HOOK_INSTANCES(f)                                             \
  {                                                                   \
    reinterpret_cast<void *>(&f<0>), reinterpret_cast<void *>(&f<1>), \
        reinterpret_cast<void *>(&f<2>)                               \
  }
#define KERNEL_NAMES(name)                                                 \
  {                                                                        \
    {"kernel32.dll", name}, {"kernelbase.dll", name}, { nullptr, nullptr } \
  }
#define ACM_HOOK(kind, name)                                                       \
  {                                                                                \
    kind, true, {{"msacm32.dll", name}, {nullptr, nullptr}, {nullptr, nullptr}}, { \
      reinterpret_cast<void *>(&HookAcmStream<kind>), nullptr, nullptr             \
    }                                                                              \
  }

const CHookDef kHookDefs[] = {
    {K_HEAPALLOC,
     false,
     {{"ntdll.dll", "RtlAllocateHeap"},
      {"kernel32.dll", "HeapAlloc"},
      {"kernelbase.dll", "HeapAlloc"}},
     HOOK_INSTANCES(HookHeapAlloc)},
    {K_HEAPREALLOC,
     false,
     {{"ntdll.dll", "RtlReAllocateHeap"},
      {"kernel32.dll", "HeapReAlloc"},
      {"kernelbase.dll", "HeapReAlloc"}},
     HOOK_INSTANCES(HookHeapReAlloc)},
    {K_HEAPFREE,
     false,
     {{"ntdll.dll", "RtlFreeHeap"}, {"kernel32.dll", "HeapFree"}, {"kernelbase.dll", "HeapFree"}},
     HOOK_INSTANCES(HookHeapFree)},
    {K_LOCALALLOC, false, KERNEL_NAMES("LocalAlloc"), HOOK_INSTANCES(HookLocalAlloc)},
    {K_GLOBALALLOC, false, KERNEL_NAMES("GlobalAlloc"), HOOK_INSTANCES(HookGlobalAlloc)},
    {K_VIRTUALALLOC, false, KERNEL_NAMES("VirtualAlloc"), HOOK_INSTANCES(HookVirtualAlloc)},
    {K_MALLOC,
     false,
     {{"msvcrt.dll", "malloc"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookMalloc)},
    {K_CALLOC,
     false,
     {{"msvcrt.dll", "calloc"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookCalloc)},
    {K_REALLOC,
     false,
     {{"msvcrt.dll", "realloc"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookRealloc)},
    {K_FREE,
     false,
     {{"msvcrt.dll", "free"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookFree)},
    {K_SETEVENT, true, KERNEL_NAMES("SetEvent"), HOOK_INSTANCES(HookSetEvent)},
    {K_RESETEVENT, true, KERNEL_NAMES("ResetEvent"), HOOK_INSTANCES(HookResetEvent)},
    {K_WAIT, true, KERNEL_NAMES("WaitForSingleObject"), HOOK_INSTANCES(HookWait)},
    {K_WAITEX, true, KERNEL_NAMES("WaitForSingleObjectEx"), HOOK_INSTANCES(HookWaitEx)},
    {K_ENTERCS,
     true,
     {{"ntdll.dll", "RtlEnterCriticalSection"},
      {"kernel32.dll", "EnterCriticalSection"},
      {"kernelbase.dll", "EnterCriticalSection"}},
     HOOK_INSTANCES(HookEnterCs)},
    {K_LEAVECS,
     true,
     {{"ntdll.dll", "RtlLeaveCriticalSection"},
      {"kernel32.dll", "LeaveCriticalSection"},
      {"kernelbase.dll", "LeaveCriticalSection"}},
     HOOK_INSTANCES(HookLeaveCs)},
    {K_RELEASESEM, true, KERNEL_NAMES("ReleaseSemaphore"), HOOK_INSTANCES(HookReleaseSemaphore)},
    {K_VDINPUT,
     true,
     {{"vendordecoder.dll", "VD_InputData"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookVdInput)},
    {K_VDSETCB,
     true,
     {{"vendordecoder.dll", "VD_SetDecodeCallback"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookVdSetCallback)},
    ACM_HOOK(K_ACMPREPARE, "acmStreamPrepareHeader"),
    ACM_HOOK(K_ACMCONVERT, "acmStreamConvert"),
    ACM_HOOK(K_ACMUNPREPARE, "acmStreamUnprepareHeader"),
};

struct CTarget {
  void *m_pOriginal;
  void *m_pHook;
  bool m_bSync;
};
CTarget g_targets[K_COUNT * kcInstances];
int g_cTargets = 0;

void AddTarget(HookKind kind, int n, void *pOriginal, void *pHook, bool bSync) {
  for (int i = 0; i < g_cTargets; ++i) {
    if (g_targets[i].m_pOriginal == pOriginal) return;  // a forwarder: hooked once
  }
  g_apOriginal[kind][n] = pOriginal;
  g_targets[g_cTargets++] = {pOriginal, pHook, bSync};
}

void ResolveTargets() {
  if (g_cTargets) return;
  for (const CHookDef &def : kHookDefs) {
    for (int n = 0; n < kcInstances; ++n) {
      const CExportName &name = def.m_names[n];
      if (!name.m_pszDll) continue;
      const HMODULE h = GetModuleHandleA(name.m_pszDll);
      void *p = h ? reinterpret_cast<void *>(GetProcAddress(h, name.m_pszName)) : nullptr;
      if (p) AddTarget(def.m_kind, n, p, def.m_apHook[n], def.m_bSync);
    }
  }
}

void PatchSlot(void **ppSlot, void *pHook) {
  DWORD dwOld = 0;
  if (!VirtualProtect(ppSlot, sizeof(void *), PAGE_READWRITE, &dwOld)) return;
  *ppSlot = pHook;
  VirtualProtect(ppSlot, sizeof(void *), dwOld, &dwOld);
}

void PatchImports(HMODULE hModule, bool bSync) {
  BYTE *pBase = reinterpret_cast<BYTE *>(hModule);
  const IMAGE_DOS_HEADER *pDos = reinterpret_cast<const IMAGE_DOS_HEADER *>(pBase);
  if (pDos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const IMAGE_NT_HEADERS *pNt = reinterpret_cast<const IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress || !dir.Size) return;
  for (const IMAGE_IMPORT_DESCRIPTOR *pImport =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(pBase + dir.VirtualAddress);
       pImport->Name; ++pImport) {
    void **ppSlot = reinterpret_cast<void **>(pBase + pImport->FirstThunk);
    for (; *ppSlot; ++ppSlot) {
      for (int i = 0; i < g_cTargets; ++i) {
        if (*ppSlot == g_targets[i].m_pOriginal && (bSync || !g_targets[i].m_bSync)) {
          PatchSlot(ppSlot, g_targets[i].m_pHook);
          break;
        }
      }
    }
  }
}

bool InList(const char *pszList, const char *pszName) {
  for (const char *p = pszList; p && *p; p += strlen(p) + 1) {
    if (lstrcmpiA(p, pszName) == 0) return true;
  }
  return false;
}

int KnownIndex(ULONG_PTR uBase) {
  for (int i = 1; i < g_cModules; ++i) {
    if (g_modules[i].m_uBase == uBase) return i;
  }
  return -1;
}

}  // namespace

void InstallHooks(const char *pszSyncModules) {
  if (g_dwTlsInside == TLS_OUT_OF_INDEXES) g_dwTlsInside = TlsAlloc();
  ResolveTargets();
  HMODULE ahModules[kMaxHookedModules];
  DWORD cbNeeded = 0;
  if (!K32EnumProcessModules(GetCurrentProcess(), ahModules, sizeof(ahModules), &cbNeeded)) return;
  const DWORD cModules = cbNeeded / sizeof(HMODULE) < kMaxHookedModules ? cbNeeded / sizeof(HMODULE)
                                                                        : kMaxHookedModules;
  for (DWORD i = 0; i < cModules && g_cModules < kMaxHookedModules; ++i) {
    MODULEINFO info = {};
    K32GetModuleInformation(GetCurrentProcess(), ahModules[i], &info, sizeof(info));
    const ULONG_PTR uBase = reinterpret_cast<ULONG_PTR>(info.lpBaseOfDll);
    if (!uBase) continue;
    const int iKnown = KnownIndex(uBase);
    if (iKnown > 0) {
      CModuleRange &known = g_modules[iKnown];
      if (!known.m_bSync && InList(pszSyncModules, known.m_szName)) {
        known.m_bSync = true;
        PatchImports(ahModules[i], true);  // the heap slots hook nothing twice
      }
      continue;
    }
    CModuleRange &range = g_modules[g_cModules];
    range.m_uBase = uBase;
    range.m_uEnd = uBase + info.SizeOfImage;
    K32GetModuleBaseNameA(GetCurrentProcess(), ahModules[i], range.m_szName,
                          sizeof(range.m_szName));
    range.m_bSync = InList(pszSyncModules, range.m_szName);
    PatchImports(ahModules[i], range.m_bSync);
    InterlockedIncrement(&g_cModules);  // published once the entry is complete
  }
}

void SnapshotCounts(CCallCounts *pCounts) {
  pCounts->m_cModules = g_cModules;
  for (int i = 0; i < kMaxHookedModules; ++i) {
    for (int c = 0; c < CALL_COUNT; ++c) {
      pCounts->m_n[i][c] = InterlockedCompareExchange(&g_counts[i][c], 0, 0);
    }
  }
}

bool HooksCountAllocations() {
  const int iSelf = ModuleOf(reinterpret_cast<const void *>(&HooksCountAllocations));
  CCallCounts before, after;
  SnapshotCounts(&before);
  void *volatile p = malloc(24);
  free(p);
  p = HeapAlloc(GetProcessHeap(), 0, 24);
  HeapFree(GetProcessHeap(), 0, p);
  SnapshotCounts(&after);
  return CountBetween(before, after, iSelf, CALL_MALLOC) == 1 &&
         CountBetween(before, after, iSelf, CALL_HEAPALLOC) == 1;
}

const char *HookedModuleName(int iModule) {
  return iModule >= 0 && iModule < g_cModules ? g_modules[iModule].m_szName : "?";
}

int HookedModuleIndex(const char *pszName) {
  for (int i = 1; i < g_cModules; ++i) {
    if (lstrcmpiA(g_modules[i].m_szName, pszName) == 0) return i;
  }
  return -1;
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

void StartHandoffTrace(CHandoffTrace *pTrace, DWORD dwConvertThread) {
  g_dwConvertThread = dwConvertThread;
  g_hTraceEvent = nullptr;
  g_pcsTrace = nullptr;
  InterlockedExchange(&g_bFramePending, 0);
  InterlockedExchange64(&g_llLastSet, 0);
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

void SetCallObserver(PFN_CALLOBSERVER pfnObserver) { g_pfnObserver = pfnObserver; }
