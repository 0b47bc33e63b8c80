// Test support for the bridge: finding the host a client started.
#ifndef ZELT_TESTS_BRIDGETESTSUPPORT_H
#define ZELT_TESTS_BRIDGETESTSUPPORT_H

#include <windows.h>

#include <vector>

// The process ids of the running ZeltVendorHost.exe started by dwClientId.
std::vector<DWORD> HostsOf(DWORD dwClientId);

// The first of those not in before, or 0; waits up to dwMs for one.
DWORD NewHostOf(DWORD dwClientId, const std::vector<DWORD> &before, DWORD dwMs);

// The process id of a running ZeltVendorHost.exe started by dwClientId, or
// 0; waits up to dwMs for one to appear.
DWORD FindHostOf(DWORD dwClientId, DWORD dwMs = 0);

// True when the process dwId has ended within dwMs (or was gone already).
bool ProcessEnds(DWORD dwId, DWORD dwMs);

#endif
