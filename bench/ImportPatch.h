// The import-table patcher: in every loaded module, the import slots that
// hold chosen exports are pointed at replacements; an address is then told
// apart by the module it lies in. Also the one write of a pointer slot in
// read-only memory, for import and interface tables alike.
#ifndef ZELT_BENCH_IMPORTPATCH_H
#define ZELT_BENCH_IMPORTPATCH_H

#include <windows.h>

const int kMaxHookedModules = 96;
// ntdll, kernel32 and kernelbase may each export a function.
const int kcExportInstances = 3;

struct CExportName {
  const char *m_pszDll;  // null: no such instance
  const char *m_pszName;
};

// One export to replace, under each name it may have, with a replacement
// per name. The patcher stores the address each name resolved to in
// m_ppOriginals[n], for the replacement to call. Synchronisation hooks are
// put only into the modules named for them.
struct CImportHook {
  void **m_ppOriginals;
  bool m_bSync;
  CExportName m_names[kcExportInstances];
  void *m_apHook[kcExportInstances];
};

// Patches every module loaded now; called again after more modules have
// loaded, it patches the new ones, and gives the synchronisation hooks to a
// patched module once it is named. pszSyncModules: NUL-separated names,
// double NUL at the end. The hook table must stay the same between calls.
void PatchModules(const CImportHook *pHooks, int cHooks, const char *pszSyncModules);

// The index of the module pAddress lies in; 0 for code outside every
// module (and overflow).
int ModuleOf(const void *pAddress);
int PatchedModuleCount();
const char *HookedModuleName(int iModule);
int HookedModuleIndex(const char *pszName);  // -1 when not loaded

// Writes one pointer of a read-only table; false when it cannot.
bool WriteSlot(void **ppSlot, void *p);

// Points hModule's export pszName at pHook, for every GetProcAddress from
// then on (a module that resolves its functions by name imports nothing
// to patch); returns what it pointed at, or null. 32-bit only: the hook may
// lie below the module, and the entry is an offset from its base.
void *PatchExport(HMODULE hModule, const char *pszName, void *pHook);

#endif
