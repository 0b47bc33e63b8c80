/*
 * Keeps one process-wide observer pointer, volatile so that each query rereads it.
 */
#include "CallObserver.h"

namespace {

PFN_CALLOBSERVER volatile g_pfnObserver = nullptr;

}  // namespace

void SetCallObserver(PFN_CALLOBSERVER pfnObserver) { g_pfnObserver = pfnObserver; }

PFN_CALLOBSERVER CallObserver() { return g_pfnObserver; }
