// The benchmark's hooks on the imports of every loaded module (ImportPatch.h):
// heap calls in all of them, synchronisation calls, VD_InputData and the ACM
// stream calls in the modules named. Each hook counts the call for its
// module (CallCounts.h), reports it to the profile's observer
// (CallObserver.h) and hands the harness's own calls to the hand-off trace
// (HandoffTrace.h), then calls the function the slot held before.
#ifndef ZELT_BENCH_HOOKS_H
#define ZELT_BENCH_HOOKS_H

// Patches every module loaded now (again after more modules are loaded:
// modules already patched keep their hooks, and gain the synchronisation
// hooks when they are newly named). pszSyncModules: NUL-separated, double
// NUL at the end, lower case.
void InstallHooks(const char *pszSyncModules);

// VD_InputData and VD_SetDecodeCallback of the VendorDecoder.dll beside the
// program, replaced in its export table: the filters and the converter
// resolve them by name, once per process. Called before anything loads
// the library.
void HookLibraryExports();

#endif
