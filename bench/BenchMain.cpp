// zelt_bench: ZeltAudioDecoder against Wine's ACM Wrapper and against the
// bare G.711 expansion, on the same mu-law bytes, with CPU time per sample;
// then the vendor hand-off latency, parallel graphs, where one sample's time
// goes, and allocations, memory and handles in steady state.
//
//   zelt_bench [--runs N] [--mib N] [--steady N] [--smoke] [--archive]
//   (--sync-child FILE: the (a0) column's child process, see SyncColumn.h)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveBench.h"
#include "BenchSupport.h"
#include "GraphBench.h"
#include "HandoffBench.h"
#include "Hooks.h"
#include "ParallelBench.h"
#include "ProfileBench.h"
#include "SyncColumn.h"

namespace {

const size_t kSampleSizes[] = {640, 4096, 32768};
const char kSyncModules[] = "zelt_bench.exe\0ZeltAudioDecodeFilter.dll\0VendorDecoder.dll\0";
const char kFilterModule[] = "ZeltAudioDecodeFilter.dll";
const char kLibraryModule[] = "VendorDecoder.dll";

struct COptions {
  int m_nRuns = 5;
  size_t m_cbPerRun = 4u << 20;  // input bytes per graph run
  LONG m_cSteady = 100000;       // samples of the steady-state runs
  size_t m_cHandoffBytes = 8u << 20;
  size_t m_cbProfile = 4u << 20;  // input bytes of each profile run
  bool m_bSmoke = false;
  bool m_bArchiveOnly = false;  // only the archive decode table
  const char *m_pszSyncChild = nullptr;
};

COptions ParseOptions(int argc, char **argv) {
  COptions o;
  for (int i = 1; i < argc; ++i) {
    const char *pszNext = i + 1 < argc ? argv[i + 1] : "0";
    if (!strcmp(argv[i], "--runs")) {
      o.m_nRuns = atoi(pszNext), ++i;
    } else if (!strcmp(argv[i], "--mib")) {
      o.m_cbPerRun = static_cast<size_t>(atof(pszNext) * (1 << 20)), ++i;
    } else if (!strcmp(argv[i], "--steady")) {
      o.m_cSteady = atoi(pszNext), ++i;
    } else if (!strcmp(argv[i], "--smoke")) {
      // A few hundred samples in all: proves the program and both graphs run.
      o.m_bSmoke = true;
      o.m_nRuns = 1;
      o.m_cbPerRun = 64 * 1024;
      o.m_cSteady = 300;
      o.m_cHandoffBytes = 64 * 1024;
      o.m_cbProfile = 64 * 1024;
    } else if (!strcmp(argv[i], "--archive")) {
      o.m_bArchiveOnly = true;
    } else if (!strcmp(argv[i], "--sync-child") && i + 1 < argc) {
      o.m_pszSyncChild = argv[++i];
    } else {
      fprintf(stderr,
              "usage: zelt_bench [--runs N] [--mib N] [--steady N] [--smoke] [--archive]\n");
      exit(2);
    }
  }
  if (o.m_nRuns < 1) o.m_nRuns = 1;
  if (o.m_cSteady < 10) o.m_cSteady = 10;
  return o;
}

const char *SizeLabel(size_t cb) {
  static char s_sz[3][16];
  static int s_i = 0;
  char *psz = s_sz[s_i++ % 3];
  if (cb % 1024 == 0) {
    snprintf(psz, 16, "%u KB", static_cast<unsigned>(cb / 1024));
  } else {
    snprintf(psz, 16, "%u B", static_cast<unsigned>(cb));
  }
  return psz;
}

int g_cFailures = 0;

void Check(HRESULT hr, const char *pszWhat) {
  if (FAILED(hr)) {
    printf("FAILED: %s: 0x%08lX\n", pszWhat, static_cast<unsigned long>(hr));
    ++g_cFailures;
  }
}

// --- Throughput ------------------------------------------------------------

struct CThroughputRow {
  std::vector<double> m_a0, m_a, m_b, m_c;      // MB/s of input
  std::vector<double> m_a0Cpu, m_aCpu, m_bCpu;  // process CPU time per sample, us
  std::vector<double> m_a0Srv, m_aSrv, m_bSrv;  // the wineserver's, us
  std::vector<double> m_a0Out, m_aOut, m_bOut;  // output bytes / twice the input bytes
  std::vector<double> m_aDecoded;               // MB/s of input whose PCM reached the sink
  std::vector<double> m_aRefused;               // share of the input that VD_InputData refused
  LONG m_cTimeoutsA = 0;
  LONG m_cSamplesA = 0;
  LONG m_cTimeoutsA0 = 0;
};

double OutputShare(const CGraphRun &run) {
  return run.m_cbIn ? static_cast<double>(run.m_cbOut) / (2.0 * static_cast<double>(run.m_cbIn))
                    : 0;
}

double PerSample(double dSeconds, size_t cSamples) {
  return 1e6 * dSeconds / static_cast<double>(cSamples);
}

// The (a0) figures of one sample size, from the child's column.
void TakeSyncColumn(const CSyncColumn &column, int iSize, CThroughputRow *pRow) {
  for (int r = 0; r < column.m_nRuns; ++r) {
    pRow->m_a0.push_back(column.m_adMBps[iSize][r]);
    pRow->m_a0Out.push_back(column.m_adOut[iSize][r]);
    pRow->m_a0Cpu.push_back(column.m_adCpuUs[iSize][r]);
    pRow->m_a0Srv.push_back(column.m_adServerUs[iSize][r]);
  }
  pRow->m_cTimeoutsA0 = column.m_acTimeouts[iSize];
}

void MeasureThroughput(const COptions &o, const std::vector<BYTE> &input, size_t cbSample,
                       CThroughputRow *pRow) {
  const size_t cSamples = o.m_cbPerRun / cbSample ? o.m_cbPerRun / cbSample : 1;
  const std::vector<BYTE> slice(input.begin(),
                                input.begin() + static_cast<ptrdiff_t>(cSamples * cbSample));
  const int iFilter = HookedModuleIndex(kFilterModule);
  for (int r = 0; r < o.m_nRuns; ++r) {
    CGraphRun run;
    CCallCounts before, after;
    SnapshotCounts(&before);
    Check(RunGraph(PATH_ZELT, input, cbSample, cSamples, 0, 0, &run), "graph (a)");
    SnapshotCounts(&after);
    pRow->m_a.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
    pRow->m_aCpu.push_back(PerSample(run.m_dCpuSeconds, cSamples));
    pRow->m_aSrv.push_back(PerSample(run.m_dServerCpuSeconds, cSamples));
    pRow->m_aOut.push_back(OutputShare(run));
    pRow->m_aDecoded.push_back(
        MegabytesPerSecond(static_cast<double>(run.m_cbOut) / 2, run.m_dSeconds));
    const LONG cCalls = CountBetween(before, after, iFilter, CALL_VDINPUT);
    pRow->m_aRefused.push_back(
        cCalls ? static_cast<double>(CountBetween(before, after, iFilter, CALL_VDREFUSED)) / cCalls
               : 0);
    pRow->m_cTimeoutsA += CountBetween(before, after, iFilter, CALL_WAITTIMEOUT);
    pRow->m_cSamplesA += run.m_cSamplesOut;
    Check(RunGraph(PATH_ACM, input, cbSample, cSamples, 0, 0, &run), "graph (b)");
    pRow->m_b.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
    pRow->m_bCpu.push_back(PerSample(run.m_dCpuSeconds, cSamples));
    pRow->m_bSrv.push_back(PerSample(run.m_dServerCpuSeconds, cSamples));
    pRow->m_bOut.push_back(OutputShare(run));
    // The limit is quick: several passes per run, for a readable clock.
    double dSeconds = 0;
    const int kPasses = 8;
    for (int p = 0; p < kPasses; ++p) dSeconds += ExpandAndCopy(slice, cbSample);
    pRow->m_c.push_back(MegabytesPerSecond(static_cast<double>(slice.size()) * kPasses, dSeconds));
  }
}

double Ratio(double d, double dOf) { return dOf > 1e-6 ? d / dOf : 0; }

void PrintThroughput(const COptions &o, const std::vector<CThroughputRow> &rows) {
  printf(
      "\n1. Throughput, MB/s of mu-law input (1 MB = 10^6 bytes), median [min..max] of %d\n"
      "   runs, %.2f MiB of input per run; cpu: CPU time of the process (user + kernel,\n"
      "   GetProcessTimes) over each run per sample, us, mean of the runs (Wine counts it in\n"
      "   10 ms steps)\n",
      o.m_nRuns, static_cast<double>(o.m_cbPerRun) / (1 << 20));
  printf("%-7s | %-22s | %5s | %-22s | %5s | %-22s | %5s | %-20s | %5s | %5s | %5s | %7s\n",
         "sample", "(a0) Zelt + sync lib", "cpu", "(a) Zelt + stand-in", "cpu", "(b) ACM Wrapper",
         "cpu", "(c) expand + memcpy", "a0/b", "a/b", "a/c", "cpu a/b");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CThroughputRow &row = rows[i];
    const double dA = Median(row.m_a), dB = Median(row.m_b);
    printf(
        "%-7s | %-22s | %5.1f | %-22s | %5.1f | %-22s | %5.1f | %-20s | %5.2f | %5.2f | %5.3f"
        " | %7.2f\n",
        SizeLabel(kSampleSizes[i]), Spread(row.m_a0).c_str(), Mean(row.m_a0Cpu),
        Spread(row.m_a).c_str(), Mean(row.m_aCpu), Spread(row.m_b).c_str(), Mean(row.m_bCpu),
        Spread(row.m_c, "%.0f").c_str(), Ratio(Median(row.m_a0), dB), Ratio(dA, dB),
        Ratio(dA, Median(row.m_c)), Ratio(Mean(row.m_aCpu), Mean(row.m_bCpu)));
  }
  printf(
      "   the wineserver's CPU time per sample (it serves every kernel call), us, mean of\n"
      "   the runs; with the process's: a/b of the sum\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CThroughputRow &row = rows[i];
    printf("   %-7s server a0 %6.1f, a %6.1f, b %6.1f; process + server a/b %.2f\n",
           SizeLabel(kSampleSizes[i]), Mean(row.m_a0Srv), Mean(row.m_aSrv), Mean(row.m_bSrv),
           Ratio(Mean(row.m_aCpu) + Mean(row.m_aSrv), Mean(row.m_bCpu) + Mean(row.m_bSrv)));
  }
  printf("   out = output bytes / (2 x input bytes), median; Convert's 2 s waits (timeouts)\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CThroughputRow &row = rows[i];
    printf("   %-7s out a0 %5.1f%%, a %5.1f%%, b %5.1f%%; 2 s waits a0 %ld, a %ld of %ld samples\n",
           SizeLabel(kSampleSizes[i]), 100.0 * Median(row.m_a0Out), 100.0 * Median(row.m_aOut),
           100.0 * Median(row.m_bOut), static_cast<long>(row.m_cTimeoutsA0),
           static_cast<long>(row.m_cTimeoutsA), static_cast<long>(row.m_cSamplesA));
  }
  printf(
      "   (a) in detail: input decoded and delivered, MB/s; input refused by the library's full "
      "queue;\n"
      "       decoded PCM dropped at the full 64000-byte accumulation buffer (output lost "
      "otherwise)\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CThroughputRow &row = rows[i];
    const double dRefused = Median(row.m_aRefused);
    printf("   %-7s decoded %-22s refused %5.1f%%  dropped at accumulation %5.1f%%\n",
           SizeLabel(kSampleSizes[i]), Spread(row.m_aDecoded).c_str(), 100.0 * dRefused,
           100.0 * std::max(0.0, 1.0 - dRefused - Median(row.m_aOut)));
  }
  printf("   per sample, median: ");
  for (size_t i = 0; i < rows.size(); ++i) {
    const double cb = static_cast<double>(kSampleSizes[i]);
    printf("%s%s a0 %.1f us, a %.1f us, b %.1f us, c %.2f us", i ? ";\n     " : "",
           SizeLabel(kSampleSizes[i]), cb / Median(rows[i].m_a0), cb / Median(rows[i].m_a),
           cb / Median(rows[i].m_b), cb / Median(rows[i].m_c));
  }
  printf("\n");
}

// --- Hand-off ----------------------------------------------------------------

CHandoffTrace g_trace;

std::vector<double> Microseconds(const CSpanList &list) {
  std::vector<double> v(static_cast<size_t>(list.m_c));
  for (int i = 0; i < list.m_c; ++i) v[static_cast<size_t>(i)] = CounterMicroseconds(list.m_ll[i]);
  return v;
}

struct CHandoffRow {
  CHandoffRun m_run;
  struct CPart {
    const char *m_pszName;
    std::vector<double> m_us;
  };
  std::vector<CPart> m_parts;
  LONG m_cTraceCalls = 0, m_cFrames = 0, m_cTraceTimeouts = 0;
};

void MeasureHandoff(const COptions &o, const std::vector<BYTE> &input, size_t cbSample,
                    CHandoffRow *pRow) {
  const size_t cCalls = o.m_cHandoffBytes / cbSample;
  RunHandoff(input, cbSample, cCalls, nullptr, &pRow->m_run);
  memset(static_cast<void *>(&g_trace), 0, sizeof(g_trace));
  CHandoffRun traced;
  RunHandoff(input, cbSample, cCalls, &g_trace, &traced);
  pRow->m_cTraceCalls = static_cast<LONG>(cCalls);
  pRow->m_cFrames = g_trace.m_cFrames;
  pRow->m_cTraceTimeouts = g_trace.m_cTimeouts;
  pRow->m_parts = {
      {"VD_InputData call", Microseconds(g_trace.m_inputCall)},
      {"VD_InputData start -> 1st frame callback", Microseconds(g_trace.m_inputToFrame)},
      {"decode callback (lock, copy, SetEvent)", Microseconds(g_trace.m_callback)},
      {"  lock held by the callback", Microseconds(g_trace.m_holdCallback)},
      {"  SetEvent(frame) by the callback", Microseconds(g_trace.m_setEvent)},
      {"ResetEvent(frame) before the wait", Microseconds(g_trace.m_resetEvent)},
      {"WaitForSingleObject(frame)", Microseconds(g_trace.m_waitCall)},
      {"  SetEvent start -> waiter running", Microseconds(g_trace.m_setToWake)},
      {"lock held by Convert (copy out)", Microseconds(g_trace.m_holdConvert)},
      {"Convert waiting for the lock", Microseconds(g_trace.m_lockWaitConvert)},
      {"callback waiting for the lock", Microseconds(g_trace.m_lockWaitCallback)},
  };
}

void PrintHandoff(const std::vector<CHandoffRow> &rows) {
  printf(
      "\n2. Vendor hand-off on the converter alone (CAudioConverter vendor Open, Convert back to\n"
      "   back; VD_InputData -> Convert's return, counter read around each call), microseconds\n");
  printf("%-7s | %6s | %8s | %8s | %8s | %9s | %7s | %8s | %6s | %s\n", "sample", "calls", "p50",
         "p99", "max", "elapsed50", "waits", "timeouts", "out", "allocs/call");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CHandoffRun &r = rows[i].m_run;
    printf("%-7s | %6u | %8.1f | %8.1f | %8.1f | %9.0f | %7ld | %8ld | %5.1f%% | %.3f\n",
           SizeLabel(kSampleSizes[i]), static_cast<unsigned>(r.m_usCall.size()),
           Percentile(r.m_usCall, 0.5), Percentile(r.m_usCall, 0.99), Maximum(r.m_usCall),
           Median(r.m_usElapsed), static_cast<long>(r.m_cWaits), static_cast<long>(r.m_cTimeouts),
           r.m_cbIn ? 100.0 * static_cast<double>(r.m_cbOut) / (2.0 * static_cast<double>(r.m_cbIn))
                    : 0,
           r.m_dAllocsPerCall);
  }
  printf("   (elapsed50: Convert's own elapsed figure, units of 100 us shown in us)\n");
  printf("\n   Where the hand-off time goes (traced second pass), p50 / p99 us, count\n");
  printf("   %-42s", "part");
  for (size_t i = 0; i < rows.size(); ++i) printf(" | %-24s", SizeLabel(kSampleSizes[i]));
  printf("\n");
  for (size_t p = 0; p < rows[0].m_parts.size(); ++p) {
    printf("   %-42s", rows[0].m_parts[p].m_pszName);
    for (const CHandoffRow &row : rows) {
      const std::vector<double> &us = row.m_parts[p].m_us;
      char sz[40];
      snprintf(sz, sizeof(sz), "%.2f / %.2f  %u", Percentile(us, 0.5), Percentile(us, 0.99),
               static_cast<unsigned>(us.size()));
      printf(" | %-24s", sz);
    }
    printf("\n");
  }
  printf("   %-42s", "frames per Convert / timeouts");
  for (const CHandoffRow &row : rows) {
    char sz[40];
    snprintf(sz, sizeof(sz), "%.2f / %ld",
             row.m_cTraceCalls ? static_cast<double>(row.m_cFrames) / row.m_cTraceCalls : 0,
             static_cast<long>(row.m_cTraceTimeouts));
    printf(" | %-24s", sz);
  }
  printf("\n");
}

// --- Steady state ------------------------------------------------------------

void PrintModuleCalls(const CRunPoint &a, const CRunPoint &b, double dSamples) {
  printf("     heap blocks asked for per sample, by calling module:");
  bool bAny = false;
  for (int m = 0; m < b.m_counts.m_cModules; ++m) {
    const LONG n = AllocationsBetween(a.m_counts, b.m_counts, m);
    if (n > 0) {
      printf(" %s %.3f", HookedModuleName(m), n / dSamples);
      bAny = true;
    }
  }
  printf("%s\n", bAny ? "" : " none");
  printf(
      "     per sample in our modules (alloc+realloc / free / SetEvent / ResetEvent / waits / "
      "timeouts / EnterCS):\n");
  for (const char *pszModule : {"zelt_bench.exe", kFilterModule, kLibraryModule}) {
    const int m = HookedModuleIndex(pszModule);
    const CCallCounts &ca = a.m_counts, &cb = b.m_counts;
    printf("       %-26s %.3f / %.3f / %.3f / %.3f / %.3f / %ld / %.3f\n", pszModule,
           AllocationsBetween(ca, cb, m) / dSamples,
           (CountBetween(ca, cb, m, CALL_FREE) + CountBetween(ca, cb, m, CALL_HEAPFREE)) / dSamples,
           CountBetween(ca, cb, m, CALL_SETEVENT) / dSamples,
           CountBetween(ca, cb, m, CALL_RESETEVENT) / dSamples,
           CountBetween(ca, cb, m, CALL_WAIT) / dSamples,
           static_cast<long>(CountBetween(ca, cb, m, CALL_WAITTIMEOUT)),
           CountBetween(ca, cb, m, CALL_ENTERCS) / dSamples);
  }
}

template <class F> void PrintGrowth(const char *pszWhat, const CGraphRun &run, F value) {
  printf("     %-24s %+10.0f over the window, %+10.0f from Run to EC_COMPLETE (%.0f at the end)\n",
         pszWhat, value(run.m_to.m_usage) - value(run.m_from.m_usage),
         value(run.m_after.m_usage) - value(run.m_before.m_usage), value(run.m_after.m_usage));
}

void MeasureSteady(const COptions &o, const std::vector<BYTE> &input, DecoderPath path,
                   const char *pszName) {
  const LONG nFrom = o.m_cSteady / 100 > 0 ? o.m_cSteady / 100 : 1;
  const LONG nTo = o.m_cSteady - nFrom;
  CGraphRun run;
  Check(RunGraph(path, input, kSampleSizes[0], static_cast<size_t>(o.m_cSteady), nFrom, nTo, &run),
        pszName);
  if (FAILED(run.m_hr)) return;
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
  PrintModuleCalls(run.m_from, run.m_to, dWindow > 0 ? dWindow : 1);
}

// --- The (a0) column, parallel graphs, the profile ------------------------------

CSyncRequest SyncRequest(const COptions &o) {
  return {kSampleSizes, static_cast<int>(std::size(kSampleSizes)), o.m_nRuns, o.m_cbPerRun,
          o.m_cbProfile};
}

void MeasureSync(int argc, char **argv, CSyncColumn *pColumn, std::vector<CThroughputRow> *pRows) {
  MeasureSyncColumn(argc, argv, pColumn);
  printf(
      "(a0) in a child process, bin\\sync\\zelt_bench.exe beside the sync VendorDecoder.dll:"
      " %s\n",
      SUCCEEDED(pColumn->m_hr) ? "ok, the library decodes inside VD_InputData" : "FAILED");
  Check(pColumn->m_hr, "(a0) child process");
  for (size_t i = 0; i < pRows->size(); ++i) {
    TakeSyncColumn(*pColumn, static_cast<int>(i), &(*pRows)[i]);
  }
}

void MeasureAndPrintParallel(const COptions &o, const std::vector<BYTE> &input) {
  printf("\n3. Parallel graphs in one process, started together (each its own source thread)\n");
  for (size_t cbSample : {kSampleSizes[0], kSampleSizes[1]}) {
    PrintParallel(SizeLabel(cbSample), o.m_cbPerRun,
                  MeasureParallel(input, cbSample, o.m_nRuns, o.m_cbPerRun, &g_cFailures));
  }
}

void MeasureAndPrintProfiles(const COptions &o, const std::vector<BYTE> &input,
                             const CSyncColumn &column) {
  printf(
      "\n4. Where the time goes: one sample's path on the source's streaming thread, timed\n"
      "   from outside the decoder (its Receive, the sink allocator's GetBuffer, the sink's\n"
      "   Receive), by the hooks (kernel calls: SetEvent, ResetEvent, waits, ReleaseSemaphore)\n"
      "   and, for (a0) and (a), by the marks of the framework's bench build\n"
      "   (ZeltAudioDecodeFilterProfile.dll); the timing adds about 0.5 us to a hooked call\n");
  const char *const apszNames[] = {"(a0) sync lib", "(a) stand-in", "(b) ACM Wrapper"};
  for (size_t i = 0; i < std::size(kSampleSizes); ++i) {
    const size_t cbSample = kSampleSizes[i];
    const size_t cSamples = ProfileSampleCount(o.m_cbProfile, cbSample);
    CProfile profiles[3] = {column.m_profiles[i], {}, {}};
    Check(ProfileGraph(PATH_ZELT_MARKED, input, cbSample, cSamples, &profiles[1]), "profile (a)");
    Check(ProfileGraph(PATH_ACM, input, cbSample, cSamples, &profiles[2]), "profile (b)");
    PrintProfiles(SizeLabel(cbSample), apszNames, profiles, 3);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const COptions o = ParseOptions(argc, argv);
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  if (o.m_pszSyncChild) {
    const int nExit = RunSyncChild(SyncRequest(o), o.m_pszSyncChild);
    CoUninitialize();
    return nExit;
  }
  printf("ZeltAudioDecoder benchmark%s\nmachine: %s\n", o.m_bSmoke ? " (smoke run)" : "",
         MachineDescription().c_str());
  if (o.m_bArchiveOnly) {
    const int cFailures = RunArchiveBench(o.m_nRuns, o.m_bSmoke);
    CoUninitialize();
    return cFailures ? 1 : 0;
  }
  printf(
      "graphs: CMemorySource -> decoder -> CCollectSink (count only), no clock; the same mu-law "
      "bytes\n"
      "(a0) ZeltAudioDecodeFilter.dll, tag 0x6B68 16 kHz, VendorDecoder.dll built to decode\n"
      "inside VD_InputData; (a) the same with the stand-in VendorDecoder.dll (a decode thread\n"
      "per port);\n"
      "(b) Wine's ACM Wrapper, tag 7 labelled 8 kHz; (c) table expansion + memcpy, one thread\n");

  const std::vector<BYTE> input =
      MuLawInput(o.m_cbPerRun > o.m_cHandoffBytes ? o.m_cbPerRun : o.m_cHandoffBytes);
  Check(LoadDecoderModule(), "loading ZeltAudioDecodeFilter.dll");
  if (g_cFailures) return 1;
  // A first run of each graph loads every module the runs use; the hooks are
  // then put into all of them.
  CGraphRun warm;
  Check(RunGraph(PATH_ZELT, input, 640, 50, 0, 0, &warm), "warm-up (a)");
  Check(RunGraph(PATH_ACM, input, 640, 50, 0, 0, &warm), "warm-up (b)");
  InstallHooks(kSyncModules);
  const bool bHooksWork = HooksCountAllocations();
  printf(
      "counting hooks: heap calls in every module, synchronisation calls in %s, %s, %s (self-check "
      "%s)\n",
      "zelt_bench.exe", kFilterModule, kLibraryModule, bHooksWork ? "ok" : "FAILED");
  if (!bHooksWork) ++g_cFailures;

  std::vector<CThroughputRow> throughput(std::size(kSampleSizes));
  static CSyncColumn s_syncColumn;  // large: not on the stack
  MeasureSync(argc, argv, &s_syncColumn, &throughput);
  for (size_t i = 0; i < std::size(kSampleSizes); ++i)
    MeasureThroughput(o, input, kSampleSizes[i], &throughput[i]);
  PrintThroughput(o, throughput);

  std::vector<CHandoffRow> handoff(std::size(kSampleSizes));
  for (size_t i = 0; i < std::size(kSampleSizes); ++i)
    MeasureHandoff(o, input, kSampleSizes[i], &handoff[i]);
  PrintHandoff(handoff);

  MeasureAndPrintParallel(o, input);
  MeasureAndPrintProfiles(o, input, s_syncColumn);

  printf("\n5. Steady state over %ld samples of 640 B (window: from 1%% to 99%% of the samples)\n",
         static_cast<long>(o.m_cSteady));
  MeasureSteady(o, input, PATH_ZELT, "(a) Zelt + stand-in");
  MeasureSteady(o, input, PATH_ACM, "(b) ACM Wrapper");
  g_cFailures += RunArchiveBench(o.m_nRuns, o.m_bSmoke);

  CoUninitialize();
  for (const CThroughputRow &row : throughput) {
    if (Median(row.m_a0Out) <= 0 || Median(row.m_aOut) <= 0 || Median(row.m_bOut) <= 0) {
      ++g_cFailures;
    }
  }
  if (handoff[0].m_run.m_nOpen != 0) ++g_cFailures;
  printf("\n%s\n", g_cFailures ? "FAILED" : "done");
  return g_cFailures ? 1 : 0;
}
