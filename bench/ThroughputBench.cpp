/*
 * Measures the decoders at each sample size, one CThroughputRow per size, and prints the rows once
 * all sizes are done. RunThroughputBench first copies the child's finished figures into the row,
 * then MeasureThroughput adds one entry per run to the other vectors. The printing functions
 * reduce these vectors to medians, means and spreads, and pair rows[i] with kSampleSizes[i], so
 * the rows must stay in that order. Nothing here installs hooks, so the call counts depend on that
 * having been done before.
 */
#include "ThroughputBench.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchOptions.h"
#include "BenchSupport.h"
#include "CallCounts.h"
#include "GraphBench.h"

namespace {

const char kFilterModule[] = "ZeltAudioDecodeFilter.dll";

// Each vector holds one entry per run. The a0 vectors take their length from the child's column
// and may be shorter than the rest, while the LONG members are totals over all runs.
struct CThroughputRow {
  std::vector<double> m_a0, m_a, m_b, m_c;      // MB/s of input
  std::vector<double> m_aPlayer, m_bPlayer;     // the same in a player's graph
  std::vector<double> m_a0Cpu, m_aCpu, m_bCpu;  // process CPU time per sample, us
  std::vector<double> m_a0Srv, m_aSrv, m_bSrv;  // the wineserver's, us
  std::vector<double> m_a0Out, m_aOut, m_bOut;  // output bytes / twice the input bytes
  std::vector<double> m_aDecoded;               // MB/s of input whose PCM reached the sink
  std::vector<double> m_aRefused;               // share of the input that VD_InputData refused
  LONG m_cTimeoutsA = 0;
  LONG m_cSamplesA = 0;
  LONG m_cTimeoutsA0 = 0;
};

// For example, 0.02 s over 1600 samples is 12.5 us. The count must not be 0, which the callers'
// minimum of one sample ensures.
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

void MeasureThroughput(const CBenchOptions &o, const std::vector<BYTE> &input, size_t cbSample,
                       CThroughputRow *pRow) {
  const size_t cSamples = o.m_cbPerRun / cbSample ? o.m_cbPerRun / cbSample : 1;
  // The range is not checked, so the input must hold at least cSamples * cbSample bytes. Only the
  // bare expansion reads this slice; the graphs take the full input and a sample count.
  const std::vector<BYTE> slice(input.begin(),
                                input.begin() + static_cast<ptrdiff_t>(cSamples * cbSample));
  const int iFilter = HookedModuleIndex(kFilterModule);
  // Every run goes through all the paths in turn, so a slow drift in the machine's speed falls on
  // all columns rather than on one.
  for (int r = 0; r < o.m_nRuns; ++r) {
    CGraphRun run;
    CCallCounts before, after;
    SnapshotCounts(&before);
    Check(RunGraph(PATH_ZELT, input, cbSample, cSamples, 0, 0, &run), "graph (a)");
    // Taken before the other graphs run, so that the differences below cover the first (a) graph
    // alone.
    SnapshotCounts(&after);
    pRow->m_a.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
    pRow->m_aCpu.push_back(PerSample(run.m_dCpuSeconds, cSamples));
    pRow->m_aSrv.push_back(PerSample(run.m_dServerCpuSeconds, cSamples));
    pRow->m_aOut.push_back(OutputShare(run));
    // Two PCM bytes stand for one input byte, so halving the output gives a rate comparable with
    // m_a: 8,000,000 bytes out in 2 s is 2 MB/s.
    pRow->m_aDecoded.push_back(
        MegabytesPerSecond(static_cast<double>(run.m_cbOut) / 2, run.m_dSeconds));
    const LONG cCalls = CountBetween(before, after, iFilter, CALL_VDINPUT);
    // This is a share of calls, not of bytes: 250 refusals in 1000 calls give 0.25. It equals the
    // share of input as far as the calls carry equal amounts. With no calls counted it is 0
    // instead of a division by zero.
    pRow->m_aRefused.push_back(
        cCalls ? static_cast<double>(CountBetween(before, after, iFilter, CALL_VDREFUSED)) / cCalls
               : 0);
    pRow->m_cTimeoutsA += CountBetween(before, after, iFilter, CALL_WAITTIMEOUT);
    pRow->m_cSamplesA += run.m_cSamplesOut;
    // The same run object is filled again by each graph, so the figures of one must be stored
    // before the next starts.
    Check(RunGraph(PATH_ACM, input, cbSample, cSamples, 0, 0, &run), "graph (b)");
    pRow->m_b.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
    pRow->m_bCpu.push_back(PerSample(run.m_dCpuSeconds, cSamples));
    pRow->m_bSrv.push_back(PerSample(run.m_dServerCpuSeconds, cSamples));
    pRow->m_bOut.push_back(OutputShare(run));
    Check(RunGraph(PATH_ZELT, input, cbSample, cSamples, 0, 0, &run, ALLOCATORS_RUNTIME),
          "player's graph (a)");
    pRow->m_aPlayer.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
    Check(RunGraph(PATH_ACM, input, cbSample, cSamples, 0, 0, &run, ALLOCATORS_RUNTIME),
          "player's graph (b)");
    pRow->m_bPlayer.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
    // The limit is quick: several passes per run, for a readable clock.
    double dSeconds = 0;
    const int kPasses = 8;
    for (int p = 0; p < kPasses; ++p) dSeconds += ExpandAndCopy(slice, cbSample);
    // Bytes and seconds both cover all eight passes: 10 MB eight times in 0.04 s is 2000 MB/s.
    pRow->m_c.push_back(MegabytesPerSecond(static_cast<double>(slice.size()) * kPasses, dSeconds));
  }
}

// A denominator at or near zero, as from a column that delivered nothing, yields 0 and keeps
// infinities out of the tables.
double Ratio(double d, double dOf) { return dOf > 1e-6 ? d / dOf : 0; }

// The same decoders between the runtime's allocators, as a player's graph
// has them; the target: (a) at least 1.5 times (b).
void PrintPlayerGraph(const std::vector<CThroughputRow> &rows) {
  printf(
      "   above: our allocators in source and sink (the decoder's input pin's, our sink's);\n"
      "   a player's graph: the runtime's CLSID_MemoryAllocator in source and sink, same runs\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CThroughputRow &row = rows[i];
    // The ratio of the two medians, not the median of the ratios of each run. It is compared
    // unrounded, so 1.496 prints as 1.50 and still reads "not met".
    const double dRatio = Ratio(Median(row.m_aPlayer), Median(row.m_bPlayer));
    printf("   %-7s player's graph (a) %-22s (b) %-22s a/b %5.2f (target 1.50: %s)\n",
           SizeLabel(kSampleSizes[i]), Spread(row.m_aPlayer).c_str(), Spread(row.m_bPlayer).c_str(),
           dRatio, dRatio >= 1.5 ? "met" : "not met");
  }
}

void PrintThroughput(const CBenchOptions &o, const std::vector<CThroughputRow> &rows) {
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
    // Throughput is given as a median, which one disturbed run hardly moves. CPU time is given as
    // a mean because of its 10 ms steps: runs of 10, 10 and 20 ms average 13.3 ms, where a median
    // could only show 10. In the last column a value below 1 means that (a) used less CPU, the
    // opposite sense to the throughput ratios.
    printf(
        "%-7s | %-22s | %5.1f | %-22s | %5.1f | %-22s | %5.1f | %-20s | %5.2f | %5.2f | %5.3f"
        " | %7.2f\n",
        SizeLabel(kSampleSizes[i]), Spread(row.m_a0).c_str(), Mean(row.m_a0Cpu),
        Spread(row.m_a).c_str(), Mean(row.m_aCpu), Spread(row.m_b).c_str(), Mean(row.m_bCpu),
        Spread(row.m_c, "%.0f").c_str(), Ratio(Median(row.m_a0), dB), Ratio(dA, dB),
        Ratio(dA, Median(row.m_c)), Ratio(Mean(row.m_aCpu), Mean(row.m_bCpu)));
  }
  PrintPlayerGraph(rows);
  printf(
      "   the wineserver's CPU time per sample (it serves every kernel call), us, mean of\n"
      "   the runs; with the process's: a/b of the sum\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CThroughputRow &row = rows[i];
    // Process and server times are added before dividing, so work moved from one to the other does
    // not change the result: 10 + 30 us against 20 + 20 us is 1.00.
    printf("   %-7s server a0 %6.1f, a %6.1f, b %6.1f; process + server a/b %.2f\n",
           SizeLabel(kSampleSizes[i]), Mean(row.m_a0Srv), Mean(row.m_aSrv), Mean(row.m_bSrv),
           Ratio(Mean(row.m_aCpu) + Mean(row.m_aSrv), Mean(row.m_bCpu) + Mean(row.m_bSrv)));
  }
  printf("   out = output bytes / (2 x input bytes), median; Convert's 2 s waits (timeouts)\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CThroughputRow &row = rows[i];
    // The shares are medians over the runs, but the waits and samples beside them are totals of
    // all runs. The a0 waits were counted in the child.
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
    // The dropped share is not counted but is what remains: with 10% refused and 85% delivered, 5%
    // is put down to the accumulation buffer, along with any other loss. The two medians may come
    // from different runs and add up to more than 1, hence the floor at 0.
    printf("   %-7s decoded %-22s refused %5.1f%%  dropped at accumulation %5.1f%%\n",
           SizeLabel(kSampleSizes[i]), Spread(row.m_aDecoded).c_str(), 100.0 * dRefused,
           100.0 * std::max(0.0, 1.0 - dRefused - Median(row.m_aOut)));
  }
  printf("   per sample, median: ");
  for (size_t i = 0; i < rows.size(); ++i) {
    // Dividing bytes by MB/s gives microseconds directly, since 1 MB/s is one byte per us: 640
    // bytes at 80 MB/s take 8 us.
    const double cb = static_cast<double>(kSampleSizes[i]);
    printf("%s%s a0 %.1f us, a %.1f us, b %.1f us, c %.2f us", i ? ";\n     " : "",
           SizeLabel(kSampleSizes[i]), cb / Median(rows[i].m_a0), cb / Median(rows[i].m_a),
           cb / Median(rows[i].m_b), cb / Median(rows[i].m_c));
  }
  printf("\n");
}

}  // namespace

void RunThroughputBench(const CBenchOptions &o, const std::vector<BYTE> &input,
                        const CSyncColumn &column) {
  std::vector<CThroughputRow> rows(kcSampleSizes);
  for (int i = 0; i < kcSampleSizes; ++i) {
    TakeSyncColumn(column, i, &rows[i]);
    MeasureThroughput(o, input, kSampleSizes[i], &rows[i]);
  }
  PrintThroughput(o, rows);
  for (const CThroughputRow &row : rows) {
    // Judged by the median, so a single empty run passes: shares of 0, 0.9 and 1.0 give 0.9. A row
    // adds one failure however many of its three columns are empty; the player's graphs and the
    // bare expansion are not tested here.
    if (Median(row.m_a0Out) <= 0 || Median(row.m_aOut) <= 0 || Median(row.m_bOut) <= 0) {
      AddFailures(1);
    }
  }
}
