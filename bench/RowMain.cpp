// zelt_bench_row: the figures that compare the two builds of the filter,
// made by the same code in both trees: the throughput of ZeltAudioDecoder
// on the stand-in library, the (a) column of zelt_bench, at each sample
// size, and the vendor hand-off on the converter alone. In the 64-bit tree
// the library is reached through the bridge and its host process, so the
// hand-off figures are the bridge's. scripts/bench.sh puts the two side by
// side.
//
//   zelt_bench_row [--runs N] [--mib N]
// Prints "throughput SIZE MBPS", "player SIZE ZELT ACM" (the filter and the
// ACM Wrapper between the runtime's allocators, a player's graph) and
// "handoff SIZE P50 P99" lines (MB/s of input, median of the runs;
// microseconds). With --archive only the archive decode of zeltdec.exe of
// the same tree: "archive JOBS COMMAND OWN" lines (files per second over
// the whole command and over zeltdec's own time, medians) for --jobs 1 and 8.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "BenchOptions.h"
#include "ArchiveBench.h"
#include "BenchSupport.h"
#include "GraphBench.h"
#include "HandoffBench.h"

namespace {

// MB/s of one run, counted as a failure when nothing came out.
double Throughput(DecoderPath path, GraphAllocators allocators, const std::vector<BYTE> &input,
                  size_t cbSample, size_t cSamples) {
  CGraphRun run;
  Check(RunGraph(path, input, cbSample, cSamples, 0, 0, &run, allocators), "graph");
  if (OutputShare(run) <= 0) AddFailures(1);
  return MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds);
}

size_t SamplesPerRun(const CBenchOptions &o, size_t cbSample) {
  return o.m_cbPerRun / cbSample ? o.m_cbPerRun / cbSample : 1;
}

double MedianThroughput(const CBenchOptions &o, const std::vector<BYTE> &input, size_t cbSample) {
  std::vector<double> mbps;
  for (int r = 0; r < o.m_nRuns; ++r) {
    mbps.push_back(
        Throughput(PATH_ZELT, ALLOCATORS_OURS, input, cbSample, SamplesPerRun(o, cbSample)));
  }
  return Median(mbps);
}

// The filter and the ACM Wrapper in a player's graph, runs alternated so
// that a change of the machine's load falls on both.
void PrintPlayerGraph(const CBenchOptions &o, const std::vector<BYTE> &input, size_t cbSample) {
  std::vector<double> zelt, acm;
  for (int r = 0; r < o.m_nRuns; ++r) {
    const size_t cSamples = SamplesPerRun(o, cbSample);
    zelt.push_back(Throughput(PATH_ZELT, ALLOCATORS_RUNTIME, input, cbSample, cSamples));
    acm.push_back(Throughput(PATH_ACM, ALLOCATORS_RUNTIME, input, cbSample, cSamples));
  }
  printf("player %zu %.1f %.1f\n", cbSample, Median(zelt), Median(acm));
}

int PrintArchive(const CBenchOptions &o) {
  std::vector<CArchiveRow> rows;
  const int cFailures = MeasureArchive(o.m_nRuns, o.m_bSmoke, {1, 8}, &rows);
  for (const CArchiveRow &row : rows) {
    printf("archive %d %.1f %.1f\n", row.m_cJobs, Median(row.m_command), Median(row.m_own));
  }
  return cFailures;
}

void PrintHandoff(const CBenchOptions &o, const std::vector<BYTE> &input, size_t cbSample) {
  CHandoffRun run;
  RunHandoff(input, cbSample, o.m_cHandoffBytes / cbSample, nullptr, &run);
  if (run.m_nOpen != 0) AddFailures(1);
  printf("handoff %zu %.1f %.1f\n", cbSample, Percentile(run.m_usCall, 0.5),
         Percentile(run.m_usCall, 0.99));
}

}  // namespace

int main(int argc, char **argv) {
  const CBenchOptions o = RowOptions(argc, argv);
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  if (o.m_bArchiveOnly) {
    const int cFailures = PrintArchive(o);
    CoUninitialize();
    return cFailures ? 1 : 0;
  }
  const std::vector<BYTE> input =
      MuLawInput(o.m_cbPerRun > o.m_cHandoffBytes ? o.m_cbPerRun : o.m_cHandoffBytes);
  Check(LoadDecoderModule(), "loading ZeltAudioDecodeFilter.dll");
  CGraphRun warm;
  Check(RunGraph(PATH_ZELT, input, 640, 50, 0, 0, &warm), "warm-up (a)");
  for (size_t cbSample : kSampleSizes) {
    printf("throughput %zu %.1f\n", cbSample, MedianThroughput(o, input, cbSample));
  }
  for (size_t cbSample : kSampleSizes) PrintPlayerGraph(o, input, cbSample);
  for (size_t cbSample : kSampleSizes) PrintHandoff(o, input, cbSample);
  CoUninitialize();
  return FailureCount() ? 1 : 0;
}
