// The process id of the ZeltVendorHost.exe that serves this 64-bit process
// (0 for none), noted by the bridge as it starts and retires hosts, read by
// the filter's status. Process-wide, lock-free.
#ifndef ZELT_TRACE_HOSTPROCESS_H
#define ZELT_TRACE_HOSTPROCESS_H

#include <windows.h>

void NoteHostProcess(DWORD dwProcessId);
// Forgets dwProcessId unless another host has been noted since.
void ForgetHostProcess(DWORD dwProcessId);
DWORD CurrentHostProcess();

#endif
