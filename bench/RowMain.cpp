// zelt_bench_row: the figures that compare the two builds of the filter,
// made by the same code in both trees: the throughput of ZeltAudioDecoder
// on the stand-in library, the (a) column of zelt_bench, at each sample
// size, and the vendor hand-off on the converter alone. In the 64-bit tree
// the library is reached through the bridge and its host process, so the
// hand-off figures are the bridge's. scripts/bench.sh puts the two side by
// side.
//
//   zelt_bench_row [--runs N] [--mib N]
// Prints "throughput SIZE MBPS" and "handoff SIZE P50 P99" lines (MB/s of
// input, median of the runs; microseconds).
#include <windows.h>

#include <cstdio>
#include <vector>

#include "BenchOptions.h"
#include "BenchSupport.h"
#include "GraphBench.h"
#include "HandoffBench.h"

namespace {

double MedianThroughput(const CBenchOptions &o, const std::vector<BYTE> &input, size_t cbSample) {
  const size_t cSamples = o.m_cbPerRun / cbSample ? o.m_cbPerRun / cbSample : 1;
  std::vector<double> mbps;
  for (int r = 0; r < o.m_nRuns; ++r) {
    CGraphRun run;
    Check(RunGraph(PATH_ZELT, input, cbSample, cSamples, 0, 0, &run), "graph (a)");
    if (OutputShare(run) <= 0) AddFailures(1);
    mbps.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
  }
  return Median(mbps);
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
  const std::vector<BYTE> input =
      MuLawInput(o.m_cbPerRun > o.m_cHandoffBytes ? o.m_cbPerRun : o.m_cHandoffBytes);
  Check(LoadDecoderModule(), "loading ZeltAudioDecodeFilter.dll");
  CGraphRun warm;
  Check(RunGraph(PATH_ZELT, input, 640, 50, 0, 0, &warm), "warm-up (a)");
  for (size_t cbSample : kSampleSizes) {
    printf("throughput %zu %.1f\n", cbSample, MedianThroughput(o, input, cbSample));
  }
  for (size_t cbSample : kSampleSizes) PrintHandoff(o, input, cbSample);
  CoUninitialize();
  return FailureCount() ? 1 : 0;
}
