/*
 * Puts wrappers in front of heap, synchronisation, ACM and VD_ functions; most of them note the
 * caller and then run the real function. InstallHooks readies the counters and passes kHooks to
 * PatchModules, which stores each resolved address in g_apOriginal and points matching import
 * slots at the wrapper. The wrapper reads that entry back through Original(). The two VD_
 * functions are reached through the library's export table instead, which HookLibraryExports
 * changes.
 */
#include "Hooks.h"

#include <windows.h>

#include <mmreg.h>
#include <msacm.h>

#include "CallCounts.h"
#include "CallObserver.h"
#include "HandoffTrace.h"
#include "ImportPatch.h"
#include "VendorDecoder.h"

#ifdef _MSC_VER
#include <intrin.h>
// Has to be a macro: expanded in the hook itself, it yields an address in the module that made the
// call. Inside a helper or a lambda it would yield one in this program.
#define CALLER_ADDRESS() _ReturnAddress()
#else
#define CALLER_ADDRESS() __builtin_return_address(0)
#endif

namespace {

// Row index into g_apOriginal. K_VDINPUT and K_VDSETCB have rows but no entry in kHooks, since
// HookLibraryExports fills them. K_COUNT stays last because it sizes the array.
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
// What each hooked name resolved to, filled by the patcher.
void *g_apOriginal[K_COUNT][kcExportInstances];

// F must match the calling convention and parameters of the function behind kind, as the cast
// checks nothing. The import patcher stores the address before it writes the hook into a slot, so
// a hook reached that way finds its entry filled.
template <class F> F Original(HookKind kind, int n) {
  return reinterpret_cast<F>(g_apOriginal[kind][n]);
}

typedef LPVOID(WINAPI *PFN_HEAPALLOC)(HANDLE, DWORD, SIZE_T);
typedef LPVOID(WINAPI *PFN_HEAPREALLOC)(HANDLE, DWORD, LPVOID, SIZE_T);
typedef BOOL(WINAPI *PFN_HEAPFREE)(HANDLE, DWORD, LPVOID);
typedef HLOCAL(WINAPI *PFN_LOCALALLOC)(UINT, SIZE_T);
typedef LPVOID(WINAPI *PFN_VIRTUALALLOC)(LPVOID, SIZE_T, DWORD, DWORD);
typedef void *(__cdecl *PFN_MALLOC)(size_t);
typedef void *(__cdecl *PFN_CALLOC)(size_t, size_t);
typedef void *(__cdecl *PFN_REALLOC)(void *, size_t);
typedef void(__cdecl *PFN_FREE)(void *);
typedef DWORD(WINAPI *PFN_WAITEX)(HANDLE, DWORD, BOOL);
typedef BOOL(WINAPI *PFN_RELEASESEM)(HANDLE, LONG, LPLONG);
typedef MMRESULT(WINAPI *PFN_ACMSTREAM)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);

// N ties the wrapper to one name of the export: HookHeapAlloc<0> calls what ntdll's
// RtlAllocateHeap resolved to, <1> what kernel32's HeapAlloc did. The guard is a local, so its
// destructor runs after the original has returned.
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
// HGLOBAL and HLOCAL are both HANDLE, so LocalAlloc's function type fits here too. Both calls are
// counted together with HeapAlloc.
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

// The caller is read once, outside the lambda, for the count and the observation alike. The lambda
// captures locals by reference, so it must not be kept beyond the Observed call.
template <int N> BOOL WINAPI HookSetEvent(HANDLE h) {
  const void *pCaller = CALLER_ADDRESS();
  CountCall(pCaller, CALL_SETEVENT);
  PFN_EVENT pfn = Original<PFN_EVENT>(K_SETEVENT, N);
  return Observed(OBS_SETEVENT, pCaller, h, [&] { return TracedSetEvent(pfn, h); });
}
template <int N> BOOL WINAPI HookResetEvent(HANDLE h) {
  PFN_EVENT pfn = Original<PFN_EVENT>(K_RESETEVENT, N);
  return Observed(OBS_RESETEVENT, CALLER_ADDRESS(), h, [&] { return pfn(h); });
}
template <int N> BOOL WINAPI HookReleaseSemaphore(HANDLE h, LONG lCount, LPLONG plPrevious) {
  const void *pCaller = CALLER_ADDRESS();
  CountCall(pCaller, CALL_RELEASESEM);
  PFN_RELEASESEM pfn = Original<PFN_RELEASESEM>(K_RELEASESEM, N);
  return Observed(OBS_RELEASESEM, pCaller, h, [&] { return pfn(h, lCount, plPrevious); });
}

// A wait that times out is counted under two kinds: with dwMs 0 on an unsignalled handle,
// CALL_WAIT gets one before the call and CALL_WAITTIMEOUT one here. Other results, WAIT_FAILED
// included, go to the trace only.
void AfterWait(const void *pCaller, HANDLE h, DWORD dwResult) {
  if (dwResult == WAIT_TIMEOUT) CountCall(pCaller, CALL_WAITTIMEOUT);
  TracedWaitEnded(h, dwResult);
}

template <int N> DWORD WINAPI HookWait(HANDLE h, DWORD dwMs) {
  const void *pCaller = CALLER_ADDRESS();
  CountCall(pCaller, CALL_WAIT);
  PFN_WAIT pfn = Original<PFN_WAIT>(K_WAIT, N);
  const DWORD dw = Observed(OBS_WAIT, pCaller, h, [&] { return TracedWait(pfn, h, dwMs); });
  AfterWait(pCaller, h, dw);
  return dw;
}
template <int N> DWORD WINAPI HookWaitEx(HANDLE h, DWORD dwMs, BOOL bAlertable) {
  const void *pCaller = CALLER_ADDRESS();
  CountCall(pCaller, CALL_WAIT);
  PFN_WAITEX pfn = Original<PFN_WAITEX>(K_WAITEX, N);
  // Unlike HookWait, this runs the original without TracedWait, though AfterWait still reports the
  // end to the trace. An alertable wait may also return WAIT_IO_COMPLETION, which is not counted
  // as a timeout.
  const DWORD dw = Observed(OBS_WAIT, pCaller, h, [&] { return pfn(h, dwMs, bAlertable); });
  AfterWait(pCaller, h, dw);
  return dw;
}

template <int N> void WINAPI HookEnterCs(CRITICAL_SECTION *pcs) {
  const void *pCaller = CALLER_ADDRESS();
  CountCall(pCaller, CALL_ENTERCS);
  PFN_CS pfn = Original<PFN_CS>(K_ENTERCS, N);
  // EnterCriticalSection returns nothing, so the lambda supplies a 0 for Observed to return, and
  // it is dropped. The count above is taken before entry, so a thread blocked here is already
  // counted.
  Observed(OBS_ENTERCS, pCaller, pcs, [&] {
    TracedEnterCs(pfn, pcs);
    return 0;
  });
}
template <int N> void WINAPI HookLeaveCs(CRITICAL_SECTION *pcs) {
  TracedLeaveCs(Original<PFN_CS>(K_LEAVECS, N), pcs);
}

template <int N> BOOL WINAPI HookVdInput(LONG nPort, const BYTE *pData, DWORD cbData) {
  const void *pCaller = CALLER_ADDRESS();
  CountCall(pCaller, CALL_VDINPUT);
  const BOOL bTaken = Observed(OBS_VDINPUT, pCaller, nullptr, [&] {
    return TracedInput(Original<PFN_VDINPUT>(K_VDINPUT, N), nPort, pData, cbData);
  });
  // Refusals are a subset of CALL_VDINPUT, not an addition: ten calls with three refused give 10
  // and 3.
  if (!bTaken) CountCall(pCaller, CALL_VDREFUSED);
  return bTaken;
}
template <int N>
BOOL WINAPI HookVdSetCallback(LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  return TracedSetCallback(Original<PFN_VDSETCB>(K_VDSETCB, N), nPort, pfnCallback, pUser);
}
// The three ACM calls share one signature, so the kind replaces N as the parameter. Each instance
// reads entry 0 of its own row, the only one ACM_HOOK names a DLL for.
template <HookKind K>
MMRESULT WINAPI HookAcmStream(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD dwFlags) {
  PFN_ACMSTREAM pfn = Original<PFN_ACMSTREAM>(K, 0);
  return Observed(OBS_ACM, CALLER_ADDRESS(), nullptr, [&] { return pfn(has, pash, dwFlags); });
}

// --- The table of hooked imports -------------------------------------------

#define HOOK_INSTANCES(f)                                             \
  {                                                                   \
    reinterpret_cast<void *>(&f<0>), reinterpret_cast<void *>(&f<1>), \
        reinterpret_cast<void *>(&f<2>)                               \
  }
// Name n belongs to hook instance n: kernel32 gets <0>, kernelbase <1>, and the null name makes
// ResolveTargets skip <2>.
#define KERNEL_NAMES(name)                                                 \
  {                                                                        \
    {"kernel32.dll", name}, {"kernelbase.dll", name}, { nullptr, nullptr } \
  }
#define ACM_HOOK(kind, name)                                                                     \
  {                                                                                              \
    g_apOriginal[kind], true, {{"msacm32.dll", name}, {nullptr, nullptr}, {nullptr, nullptr}}, { \
      reinterpret_cast<void *>(&HookAcmStream<kind>), nullptr, nullptr                           \
    }                                                                                            \
  }

// Each first field is a row of g_apOriginal, which the patcher writes through although the table
// is const. False puts the hook in every patched module, true only in the named ones. The order of
// names matters: if kernel32's HeapAlloc forwards to ntdll, both resolve to one address and the
// earlier name supplies the hook, <0>.
const CImportHook kHooks[] = {
    {g_apOriginal[K_HEAPALLOC],
     false,
     {{"ntdll.dll", "RtlAllocateHeap"},
      {"kernel32.dll", "HeapAlloc"},
      {"kernelbase.dll", "HeapAlloc"}},
     HOOK_INSTANCES(HookHeapAlloc)},
    {g_apOriginal[K_HEAPREALLOC],
     false,
     {{"ntdll.dll", "RtlReAllocateHeap"},
      {"kernel32.dll", "HeapReAlloc"},
      {"kernelbase.dll", "HeapReAlloc"}},
     HOOK_INSTANCES(HookHeapReAlloc)},
    {g_apOriginal[K_HEAPFREE],
     false,
     {{"ntdll.dll", "RtlFreeHeap"}, {"kernel32.dll", "HeapFree"}, {"kernelbase.dll", "HeapFree"}},
     HOOK_INSTANCES(HookHeapFree)},
    {g_apOriginal[K_LOCALALLOC], false, KERNEL_NAMES("LocalAlloc"), HOOK_INSTANCES(HookLocalAlloc)},
    {g_apOriginal[K_GLOBALALLOC], false, KERNEL_NAMES("GlobalAlloc"),
     HOOK_INSTANCES(HookGlobalAlloc)},
    {g_apOriginal[K_VIRTUALALLOC], false, KERNEL_NAMES("VirtualAlloc"),
     HOOK_INSTANCES(HookVirtualAlloc)},
    {g_apOriginal[K_MALLOC],
     false,
     {{"msvcrt.dll", "malloc"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookMalloc)},
    {g_apOriginal[K_CALLOC],
     false,
     {{"msvcrt.dll", "calloc"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookCalloc)},
    {g_apOriginal[K_REALLOC],
     false,
     {{"msvcrt.dll", "realloc"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookRealloc)},
    {g_apOriginal[K_FREE],
     false,
     {{"msvcrt.dll", "free"}, {nullptr, nullptr}, {nullptr, nullptr}},
     HOOK_INSTANCES(HookFree)},
    {g_apOriginal[K_SETEVENT], true, KERNEL_NAMES("SetEvent"), HOOK_INSTANCES(HookSetEvent)},
    {g_apOriginal[K_RESETEVENT], true, KERNEL_NAMES("ResetEvent"), HOOK_INSTANCES(HookResetEvent)},
    {g_apOriginal[K_WAIT], true, KERNEL_NAMES("WaitForSingleObject"), HOOK_INSTANCES(HookWait)},
    {g_apOriginal[K_WAITEX], true, KERNEL_NAMES("WaitForSingleObjectEx"),
     HOOK_INSTANCES(HookWaitEx)},
    {g_apOriginal[K_ENTERCS],
     true,
     {{"ntdll.dll", "RtlEnterCriticalSection"},
      {"kernel32.dll", "EnterCriticalSection"},
      {"kernelbase.dll", "EnterCriticalSection"}},
     HOOK_INSTANCES(HookEnterCs)},
    {g_apOriginal[K_LEAVECS],
     true,
     {{"ntdll.dll", "RtlLeaveCriticalSection"},
      {"kernel32.dll", "LeaveCriticalSection"},
      {"kernelbase.dll", "LeaveCriticalSection"}},
     HOOK_INSTANCES(HookLeaveCs)},
    {g_apOriginal[K_RELEASESEM], true, KERNEL_NAMES("ReleaseSemaphore"),
     HOOK_INSTANCES(HookReleaseSemaphore)},
    ACM_HOOK(K_ACMPREPARE, "acmStreamPrepareHeader"),
    ACM_HOOK(K_ACMCONVERT, "acmStreamConvert"),
    ACM_HOOK(K_ACMUNPREPARE, "acmStreamUnprepareHeader"),
};

}  // namespace

void HookLibraryExports() {
  wchar_t wszPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, wszPath, MAX_PATH);
  wchar_t *pSlash = cch ? wcsrchr(wszPath, L'\\') : nullptr;
  if (!pSlash) return;
  // The limit is the room left after the backslash, terminator included: for C:\bench\a.exe the
  // name starts at index 9, leaving 260 - 9 = 251 characters.
  lstrcpynW(pSlash + 1, L"VendorDecoder.dll", static_cast<int>(MAX_PATH - (pSlash + 1 - wszPath)));
  // The full path picks the copy beside the program. The handle is not freed here, which keeps the
  // changed export table in memory for later loads.
  const HMODULE hLibrary = LoadLibraryExW(wszPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!hLibrary) return;
  g_apOriginal[K_VDINPUT][0] =
      PatchExport(hLibrary, "VD_InputData", reinterpret_cast<void *>(&HookVdInput<0>));
  g_apOriginal[K_VDSETCB][0] = PatchExport(hLibrary, "VD_SetDecodeCallback",
                                           reinterpret_cast<void *>(&HookVdSetCallback<0>));
}

void InstallHooks(const char *pszSyncModules) {
  // Counters come first, because a hook can run as soon as its first slot is written, even while
  // PatchModules is still at work.
  PrepareCallCounts();
  PatchModules(kHooks, static_cast<int>(sizeof(kHooks) / sizeof(kHooks[0])), pszSyncModules);
}
