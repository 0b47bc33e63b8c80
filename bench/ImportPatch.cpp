/*
 * Redirects functions by overwriting the addresses in loaded modules' import tables, or one entry
 * of an export table. PatchModules resolves the hook table into g_targets, then walks the
 * process's modules, records each new one in g_modules and swaps every slot that holds a target's
 * address. Lookups such as ModuleOf read g_modules up to g_cModules, so an entry is filled in
 * before the count rises. Patching takes no lock and expects one thread at a time.
 */
#include "ImportPatch.h"

#include <psapi.h>
#include <string.h>

namespace {

struct CModuleRange {
  ULONG_PTR m_uBase;
  ULONG_PTR m_uEnd;
  char m_szName[64];
  bool m_bSync;
};

// Entry 0 collects addresses outside every module.
CModuleRange g_modules[kMaxHookedModules] = {{0, 0, "(other)", false}};
volatile LONG g_cModules = 1;

struct CTarget {
  void *m_pOriginal;
  void *m_pHook;
  bool m_bSync;
};
// The hooks of kHooks name 38 exports in all, well within the 128 places; targets beyond the limit
// would be left out.
CTarget g_targets[128];
int g_cTargets = 0;

void AddTarget(void *pOriginal, void *pHook, bool bSync) {
  for (int i = 0; i < g_cTargets; ++i) {
    if (g_targets[i].m_pOriginal == pOriginal) return;  // a forwarder: hooked once
  }
  if (g_cTargets < static_cast<int>(sizeof(g_targets) / sizeof(g_targets[0]))) {
    g_targets[g_cTargets++] = {pOriginal, pHook, bSync};
  }
}

void ResolveTargets(const CImportHook *pHooks, int cHooks) {
  // Targets are settled by the first call that finds any, so the DLLs to be hooked must be loaded
  // by then.
  if (g_cTargets) return;
  for (int i = 0; i < cHooks; ++i) {
    const CImportHook &hook = pHooks[i];
    for (int n = 0; n < kcExportInstances; ++n) {
      const CExportName &name = hook.m_names[n];
      if (!name.m_pszDll) continue;
      const HMODULE h = GetModuleHandleA(name.m_pszDll);
      void *p = h ? reinterpret_cast<void *>(GetProcAddress(h, name.m_pszName)) : nullptr;
      if (!p) continue;
      hook.m_ppOriginals[n] = p;
      AddTarget(p, hook.m_apHook[n], hook.m_bSync);
    }
  }
}

// Compares addresses, not names, so imports by ordinal are caught too. The loader must have filled
// the slots already. A slot that was patched earlier holds a hook, matches no original and is left
// alone, which makes a second pass harmless.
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
          WriteSlot(ppSlot, g_targets[i].m_pHook);
          break;
        }
      }
    }
  }
}

bool InList(const char *pszList, const char *pszName) {
  // Steps over each name and its NUL: from "a.dll" the next name is 6 bytes on, and an empty name
  // ends the list. A null list matches nothing.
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

void PatchModules(const CImportHook *pHooks, int cHooks, const char *pszSyncModules) {
  ResolveTargets(pHooks, cHooks);
  HMODULE ahModules[kMaxHookedModules];
  DWORD cbNeeded = 0;
  if (!K32EnumProcessModules(GetCurrentProcess(), ahModules, sizeof(ahModules), &cbNeeded)) return;
  // cbNeeded is the size for all modules and may exceed the array: 100 modules need 400 bytes in a
  // 32-bit process, and the count is cut to 96.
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
    // The entry lies one past the published count, so until the increment ModuleOf answers 0 for
    // this module's addresses.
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

int ModuleOf(const void *pAddress) {
  const ULONG_PTR u = reinterpret_cast<ULONG_PTR>(pAddress);
  const int c = g_cModules;
  for (int i = 1; i < c; ++i) {
    if (u >= g_modules[i].m_uBase && u < g_modules[i].m_uEnd) return i;
  }
  return 0;
}

// Counts entry 0 as well, so it is 1 before any patching and valid indices run from 0 to one less.
int PatchedModuleCount() { return g_cModules; }

const char *HookedModuleName(int iModule) {
  return iModule >= 0 && iModule < g_cModules ? g_modules[iModule].m_szName : "?";
}

int HookedModuleIndex(const char *pszName) {
  for (int i = 1; i < g_cModules; ++i) {
    if (lstrcmpiA(g_modules[i].m_szName, pszName) == 0) return i;
  }
  return -1;
}

bool WriteSlot(void **ppSlot, void *p) {
  DWORD dwOld = 0;
  if (!VirtualProtect(ppSlot, sizeof(void *), PAGE_READWRITE, &dwOld)) return false;
  *ppSlot = p;
  // The old protection is put back; the last argument must be a valid pointer here too, or the
  // call fails.
  VirtualProtect(ppSlot, sizeof(void *), dwOld, &dwOld);
  return true;
}

void *PatchExport(HMODULE hModule, const char *pszName, void *pHook) {
  BYTE *pBase = reinterpret_cast<BYTE *>(hModule);
  void *pOriginal = reinterpret_cast<void *>(GetProcAddress(hModule, pszName));
  const IMAGE_DOS_HEADER *pDos = reinterpret_cast<const IMAGE_DOS_HEADER *>(pBase);
  const IMAGE_NT_HEADERS *pNt = reinterpret_cast<const IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (!pOriginal || !dir.VirtualAddress) return nullptr;
  const IMAGE_EXPORT_DIRECTORY *pExports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(pBase + dir.VirtualAddress);
  DWORD *pdwFunctions = reinterpret_cast<DWORD *>(pBase + pExports->AddressOfFunctions);
  for (DWORD i = 0; i < pExports->NumberOfFunctions; ++i) {
    // Finds the entry by its address, without the name and ordinal tables. A forwarded export
    // resolves into another module, matches nothing here and gives null.
    if (pBase + pdwFunctions[i] != pOriginal) continue;
    DWORD dwOld = 0;
    if (!VirtualProtect(&pdwFunctions[i], sizeof(DWORD), PAGE_READWRITE, &dwOld)) return nullptr;
    // The offset may wrap: a hook at 0x00401000 and a base of 0x10000000 store 0xF0401000, and
    // adding the base in 32 bits gives 0x00401000 again.
    pdwFunctions[i] =
        static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pHook) - reinterpret_cast<ULONG_PTR>(pBase));
    VirtualProtect(&pdwFunctions[i], sizeof(DWORD), dwOld, &dwOld);
    return pOriginal;
  }
  return nullptr;
}
