#include "BridgeTestSupport.h"

#include <tlhelp32.h>

namespace {
DWORD FindHostNow(DWORD dwClientId) {
  HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (hSnap == INVALID_HANDLE_VALUE) {
    return 0;
  }
  DWORD dwFound = 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL b = Process32FirstW(hSnap, &entry); b && !dwFound; b = Process32NextW(hSnap, &entry)) {
    if (entry.th32ParentProcessID == dwClientId &&
        lstrcmpiW(entry.szExeFile, L"ZeltVendorHost.exe") == 0) {
      HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
      if (h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
        dwFound = entry.th32ProcessID;
      }
      if (h) {
        CloseHandle(h);
      }
    }
  }
  CloseHandle(hSnap);
  return dwFound;
}
}  // namespace

DWORD FindHostOf(DWORD dwClientId, DWORD dwMs) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    const DWORD dwId = FindHostNow(dwClientId);
    if (dwId || GetTickCount() - dwStart >= dwMs) {
      return dwId;
    }
    Sleep(10);
  }
}

bool ProcessEnds(DWORD dwId, DWORD dwMs) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, dwId);
  if (!h) {
    return true;
  }
  const bool bEnded = WaitForSingleObject(h, dwMs) == WAIT_OBJECT_0;
  CloseHandle(h);
  return bEnded;
}
