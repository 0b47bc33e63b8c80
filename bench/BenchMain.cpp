// zelt_bench: ZeltAudioDecoder against Wine's ACM Wrapper and against the
// bare G.711 expansion, on the same mu-law bytes, with CPU time per sample;
// then the vendor hand-off latency, parallel graphs, where one sample's time
// goes, allocations, memory and handles in steady state, and archive decoding
// with zeltdec. Each table is measured and printed by its own file; this one
// reads the options and runs them in order.
//
//   zelt_bench [--runs N] [--mib N] [--steady N] [--smoke] [--archive]
//   (--sync-child FILE: the (a0) column's child process, see SyncColumn.h)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ArchiveBench.h"
#include "BenchOptions.h"
#include "BenchSupport.h"
#include "CallCounts.h"
#include "EndOfStreamBench.h"
#include "GraphBench.h"
#include "HandoffBench.h"
#include "Hooks.h"
#include "ParallelBench.h"
#include "ProfileBench.h"
#include "SteadyBench.h"
#include "SyncColumn.h"
#include "ThroughputBench.h"

namespace {

const char kSyncModules[] = "zelt_bench.exe\0ZeltAudioDecodeFilter.dll\0VendorDecoder.dll\0";

CBenchOptions ParseOptions(int argc, char **argv) {
  CBenchOptions o;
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

void PrintHeader(const CBenchOptions &o) {
  printf("ZeltAudioDecoder benchmark%s\nmachine: %s\n", o.m_bSmoke ? " (smoke run)" : "",
         MachineDescription().c_str());
  if (o.m_bArchiveOnly) return;
  printf(
      "graphs: CMemorySource -> decoder -> CCollectSink (count only), no clock; the same mu-law "
      "bytes\n"
      "(a0) ZeltAudioDecodeFilter.dll, tag 0x6B68 16 kHz, VendorDecoder.dll built to decode\n"
      "inside VD_InputData; (a) the same with the stand-in VendorDecoder.dll (a decode thread\n"
      "per port);\n"
      "(b) Wine's ACM Wrapper, tag 7 labelled 8 kHz; (c) table expansion + memcpy, one thread\n");
}

// A first run of each graph loads every module the runs use; the hooks are
// then put into all of them.
void WarmUpAndHook(const std::vector<BYTE> &input) {
  CGraphRun warm;
  Check(RunGraph(PATH_ZELT, input, 640, 50, 0, 0, &warm), "warm-up (a)");
  Check(RunGraph(PATH_ACM, input, 640, 50, 0, 0, &warm), "warm-up (b)");
  InstallHooks(kSyncModules);
  const bool bHooksWork = HooksCountAllocations();
  printf(
      "counting hooks: heap calls in every module, synchronisation calls in %s, %s, %s (self-check "
      "%s)\n",
      "zelt_bench.exe", "ZeltAudioDecodeFilter.dll", "VendorDecoder.dll",
      bHooksWork ? "ok" : "FAILED");
  if (!bHooksWork) AddFailures(1);
}

}  // namespace

int main(int argc, char **argv) {
  const CBenchOptions o = ParseOptions(argc, argv);
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  HookLibraryExports();
  if (o.m_pszSyncChild) {
    const int nExit = RunSyncChild(o);
    CoUninitialize();
    return nExit;
  }
  PrintHeader(o);
  if (o.m_bArchiveOnly) {
    const int cFailures = RunArchiveBench(o.m_nRuns, o.m_bSmoke);
    CoUninitialize();
    return cFailures ? 1 : 0;
  }
  const std::vector<BYTE> input =
      MuLawInput(o.m_cbPerRun > o.m_cHandoffBytes ? o.m_cbPerRun : o.m_cHandoffBytes);
  Check(LoadDecoderModule(), "loading ZeltAudioDecodeFilter.dll");
  if (FailureCount()) return 1;
  WarmUpAndHook(input);

  static CSyncColumn s_syncColumn;  // large: not on the stack
  MeasureSyncColumn(argc, argv, &s_syncColumn);
  RunThroughputBench(o, input, s_syncColumn);
  RunHandoffBench(o, input);
  RunParallelBench(o, input);
  RunProfileBench(o, input, s_syncColumn.m_profiles);
  RunSteadyBench(o, input);
  RunEndOfStreamBench(o, input);
  AddFailures(RunArchiveBench(o.m_nRuns, o.m_bSmoke));

  CoUninitialize();
  printf("\n%s\n", FailureCount() ? "FAILED" : "done");
  return FailureCount() ? 1 : 0;
}
