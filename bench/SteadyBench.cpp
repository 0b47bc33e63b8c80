/*
 * Runs long graphs and reports what changes while they stream: memory and handle growth, and heap
 * and synchronisation calls per sample. Each run yields snapshots before and after it and at two
 * sample counts inside it, and the figures are differences between two of them. RunSteadyBench
 * does this for both decoders, first with our allocators and then with the runtime's.
 */
#include "SteadyBench.h"

#include <cstdio>

#include "BenchSupport.h"
#include "CallCounts.h"
#include "GraphBench.h"

namespace {

const char kFilterModule[] = "ZeltAudioDecodeFilter.dll";
const char kLibraryModule[] = "VendorDecoder.dll";

// The counters are running totals, so figures are taken between the snapshots a and b. dSamples
// must be above 0.
void PrintModuleCalls(const CRunPoint &a, const CRunPoint &b, double dSamples) {
  printf("     heap blocks asked for per sample, by calling module:");
  bool bAny = false;
  // The later snapshot's module count is used, and modules without allocations in the window are
  // left out.
  for (int m = 0; m < b.m_counts.m_cModules; ++m) {
    const LONG n = AllocationsBetween(a.m_counts, b.m_counts, m);
    if (n > 0) {
      printf(" %s %.3f", HookedModuleName(m), n / dSamples);
      bAny = true;
    }
  }
  printf("%s\n", bAny ? "" : " none");
  printf(
      "     per sample in our modules (alloc+realloc / free / SetEvent / waits / timeouts / "
      "EnterCS):\n");
  for (const char *pszModule : {"zelt_bench.exe", kFilterModule, kLibraryModule}) {
    const int m = HookedModuleIndex(pszModule);
    const CCallCounts &ca = a.m_counts, &cb = b.m_counts;
    // Timeouts are printed as the count over the whole window, not divided by the samples, so a
    // single one stays visible in a long run.
    printf("       %-26s %.3f / %.3f / %.3f / %.3f / %ld / %.3f\n", pszModule,
           AllocationsBetween(ca, cb, m) / dSamples,
           (CountBetween(ca, cb, m, CALL_FREE) + CountBetween(ca, cb, m, CALL_HEAPFREE)) / dSamples,
           CountBetween(ca, cb, m, CALL_SETEVENT) / dSamples,
           CountBetween(ca, cb, m, CALL_WAIT) / dSamples,
           static_cast<long>(CountBetween(ca, cb, m, CALL_WAITTIMEOUT)),
           CountBetween(ca, cb, m, CALL_ENTERCS) / dSamples);
  }
}

// The value function picks one figure as a double, so that a figure that fell gives a negative
// growth where unsigned values would wrap around.
template <class F> void PrintGrowth(const char *pszWhat, const CGraphRun &run, F value) {
  printf("     %-24s %+10.0f over the window, %+10.0f from Run to EC_COMPLETE (%.0f at the end)\n",
         pszWhat, value(run.m_to.m_usage) - value(run.m_from.m_usage),
         value(run.m_after.m_usage) - value(run.m_before.m_usage), value(run.m_after.m_usage));
}

void MeasureSteady(LONG cSamples, const std::vector<BYTE> &input, DecoderPath path,
                   GraphAllocators allocators, const char *pszName) {
  // One percent is cut off at each end to keep start-up and the end of the stream out of the
  // window: 100000 samples give 1000 to 99000, and 10 samples give 1 to 9.
  const LONG nFrom = cSamples / 100 > 0 ? cSamples / 100 : 1;
  const LONG nTo = cSamples - nFrom;
  CGraphRun run;
  // The size comes from kSampleSizes[0], while the printed texts say 640 B; the two have to be
  // changed together.
  Check(RunGraph(path, input, kSampleSizes[0], static_cast<size_t>(cSamples), nFrom, nTo, &run,
                 allocators),
        pszName);
  if (FAILED(run.m_hr)) return;
  // Taken from the counts in the snapshots, which come from polling and need not equal nFrom and
  // nTo.
  const double dWindow = run.m_to.m_cSamples - run.m_from.m_cSamples;
  printf("   %s: %ld samples of 640 B in %.2f s (%.1f MB/s), out %.1f%%\n", pszName,
         static_cast<long>(run.m_cSamplesOut), run.m_dSeconds,
         MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds),
         100.0 * OutputShare(run));
  printf("     window: samples %ld..%ld (%.0f samples)\n", static_cast<long>(run.m_from.m_cSamples),
         static_cast<long>(run.m_to.m_cSamples), dWindow);
  PrintGrowth("committed private bytes", run,
              [](const CProcessUsage &u) { return double(u.m_cbCommittedPrivate); });
  PrintGrowth("PrivateUsage (psapi)", run,
              [](const CProcessUsage &u) { return double(u.m_cbPrivateUsage); });
  PrintGrowth("open handles", run, [](const CProcessUsage &u) { return double(u.m_cOpenHandles); });
  PrintGrowth("GetProcessHandleCount", run,
              [](const CProcessUsage &u) { return double(u.m_cHandleCount); });
  // An empty window divides by 1 instead of 0.
  PrintModuleCalls(run.m_from, run.m_to, dWindow > 0 ? dWindow : 1);
}

// Each runtime allocator's GetBuffer and Release is a kernel call, so the
// player's graph runs ten times fewer samples.
LONG PlayerSamples(const CBenchOptions &o) { return o.m_cSteady / 10 > 10 ? o.m_cSteady / 10 : 10; }

}  // namespace

void RunSteadyBench(const CBenchOptions &o, const std::vector<BYTE> &input) {
  printf(
      "\n5. Steady state over %ld samples of 640 B (window: from 1%% to 99%% of the samples)\n"
      "   allocators as in table 1: each connection uses the one its input pin offers (the\n"
      "   decoder's between source and decoder, our sink's own after it); then, over %ld\n"
      "   samples, the player's graph of table 1 (the runtime's CLSID_MemoryAllocator in\n"
      "   source and sink). The counting hooks are in and the sink's count is polled, so the\n"
      "   MB/s here are no throughput figures\n",
      static_cast<long>(o.m_cSteady), static_cast<long>(PlayerSamples(o)));
  MeasureSteady(o.m_cSteady, input, PATH_ZELT, ALLOCATORS_OURS, "(a) Zelt + stand-in");
  MeasureSteady(o.m_cSteady, input, PATH_ACM, ALLOCATORS_OURS, "(b) ACM Wrapper");
  MeasureSteady(PlayerSamples(o), input, PATH_ZELT, ALLOCATORS_RUNTIME,
                "(a) Zelt + stand-in, player's graph");
  MeasureSteady(PlayerSamples(o), input, PATH_ACM, ALLOCATORS_RUNTIME,
                "(b) ACM Wrapper, player's graph");
}
