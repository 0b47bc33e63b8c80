/*
 * Finds the host processes a client has started by polling process snapshots, and waits for a
 * process to end. Both finders go through HostsOf, which takes a fresh snapshot on each call.
 * Results are plain process ids, and no handle stays open between calls.
 */
#include "BridgeTestSupport.h"

#include <tlhelp32.h>

#include <algorithm>

std::vector<DWORD> HostsOf(DWORD dwClientId) {
  std::vector<DWORD> ids;
  HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (hSnap == INVALID_HANDLE_VALUE) {
    return ids;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL b = Process32FirstW(hSnap, &entry); b; b = Process32NextW(hSnap, &entry)) {
    if (entry.th32ParentProcessID == dwClientId &&
        lstrcmpiW(entry.szExeFile, L"ZeltVendorHost.exe") == 0) {
      HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
      // A snapshot can still name a process that has ended; a zero wait that times out shows it is
      // still running.
      if (h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
        ids.push_back(entry.th32ProcessID);
      }
      if (h) {
        CloseHandle(h);
      }
    }
  }
  CloseHandle(hSnap);
  return ids;
}

DWORD NewHostOf(DWORD dwClientId, const std::vector<DWORD> &before, DWORD dwMs) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    for (DWORD dwId : HostsOf(dwClientId)) {
      if (std::find(before.begin(), before.end(), dwId) == before.end()) {
        return dwId;
      }
    }
    // Checked after the search, so dwMs 0 still looks once; the unsigned difference stays right
    // when the tick count wraps.
    if (GetTickCount() - dwStart >= dwMs) {
      return 0;
    }
    Sleep(10);
  }
}

DWORD FindHostOf(DWORD dwClientId, DWORD dwMs) {
  return NewHostOf(dwClientId, std::vector<DWORD>(), dwMs);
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
