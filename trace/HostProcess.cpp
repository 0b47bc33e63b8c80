/*
 * Shares the last noted process id between threads through one atomic.
 */
#include "HostProcess.h"

#include <atomic>

namespace {
std::atomic<DWORD> g_dwHost{0};
}  // namespace

void NoteHostProcess(DWORD dwProcessId) { g_dwHost.store(dwProcessId); }

// With 8 stored, forgetting 5 fails the compare and keeps 8.
void ForgetHostProcess(DWORD dwProcessId) { g_dwHost.compare_exchange_strong(dwProcessId, 0); }

DWORD CurrentHostProcess() { return g_dwHost.load(); }
