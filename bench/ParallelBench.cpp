#include "ParallelBench.h"

#include <cstdio>

#include "BenchSupport.h"
#include "GraphBench.h"

namespace {

struct CParallelCell {
  std::vector<double> m_mbps;  // aggregate MB/s of input, one per run
  std::vector<double> m_cpu;   // process CPU time per sample, us
  std::vector<double> m_srv;   // the wineserver's, us
  std::vector<double> m_out;   // output bytes / (2 x input bytes)
};

struct CParallelRow {
  int m_cGraphs;
  CParallelCell m_a, m_b;  // ZeltAudioDecoder with the stand-in; the ACM Wrapper
};

const int kGraphCounts[] = {1, 2, 4, 8};

bool MeasureCell(DecoderPath path, const std::vector<BYTE> &input, size_t cbSample, size_t cSamples,
                 int cGraphs, CParallelCell *pCell) {
  CParallelRun run;
  if (FAILED(RunParallelGraphs(path, input, cbSample, cSamples, cGraphs, &run))) return false;
  pCell->m_mbps.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
  const double dSamples = static_cast<double>(cSamples * cGraphs);
  pCell->m_cpu.push_back(1e6 * run.m_dCpuSeconds / dSamples);
  pCell->m_srv.push_back(1e6 * run.m_dServerCpuSeconds / dSamples);
  pCell->m_out.push_back(static_cast<double>(run.m_cbOut) /
                         (2.0 * static_cast<double>(run.m_cbIn)));
  return true;
}

// The aggregate of n graphs over one graph's, medians.
double Scaling(const CParallelCell &cell, const CParallelCell &one) {
  const double dOne = Median(one.m_mbps);
  return dOne > 0 ? Median(cell.m_mbps) / dOne : 0;
}

// nRuns runs of each graph count, cbPerGraph input bytes in each graph; the
// number of failed runs is added to *pcFailures.
std::vector<CParallelRow> MeasureParallel(const std::vector<BYTE> &input, size_t cbSample,
                                          int nRuns, size_t cbPerGraph, int *pcFailures) {
  const size_t cSamples = cbPerGraph / cbSample ? cbPerGraph / cbSample : 1;
  std::vector<CParallelRow> rows;
  for (int cGraphs : kGraphCounts) rows.push_back({cGraphs, {}, {}});
  // Runs outermost: a drift of the machine spreads over every graph count.
  for (int r = 0; r < nRuns; ++r) {
    for (CParallelRow &row : rows) {
      for (DecoderPath path : {PATH_ZELT, PATH_ACM}) {
        CParallelCell *pCell = path == PATH_ZELT ? &row.m_a : &row.m_b;
        if (!MeasureCell(path, input, cbSample, cSamples, row.m_cGraphs, pCell)) ++*pcFailures;
      }
    }
  }
  return rows;
}

void PrintParallel(const char *pszSize, size_t cbPerGraph, const std::vector<CParallelRow> &rows) {
  printf(
      "   %s samples, %.2f MiB of input per graph: aggregate MB/s median [min..max], scaling =\n"
      "   aggregate / one graph's; cpu, srv = process and wineserver CPU time per sample (us,\n"
      "   mean of the runs); out = output share\n",
      pszSize, static_cast<double>(cbPerGraph) / (1 << 20));
  printf("   %6s | %-22s | %7s | %6s | %6s | %6s | %-22s | %7s | %6s | %6s | %6s\n", "graphs",
         "(a) Zelt + stand-in", "scaling", "cpu", "srv", "out", "(b) ACM Wrapper", "scaling", "cpu",
         "srv", "out");
  for (const CParallelRow &row : rows) {
    printf(
        "   %6d | %-22s | %7.2f | %6.1f | %6.1f | %5.1f%% | %-22s | %7.2f | %6.1f | %6.1f"
        " | %5.1f%%\n",
        row.m_cGraphs, Spread(row.m_a.m_mbps).c_str(), Scaling(row.m_a, rows[0].m_a),
        Mean(row.m_a.m_cpu), Mean(row.m_a.m_srv), 100.0 * Median(row.m_a.m_out),
        Spread(row.m_b.m_mbps).c_str(), Scaling(row.m_b, rows[0].m_b), Mean(row.m_b.m_cpu),
        Mean(row.m_b.m_srv), 100.0 * Median(row.m_b.m_out));
  }
}

}  // namespace

void RunParallelBench(const CBenchOptions &o, const std::vector<BYTE> &input) {
  printf("\n3. Parallel graphs in one process, started together (each its own source thread)\n");
  for (size_t cbSample : {kSampleSizes[0], kSampleSizes[1]}) {
    int cFailures = 0;
    PrintParallel(SizeLabel(cbSample), o.m_cbPerRun,
                  MeasureParallel(input, cbSample, o.m_nRuns, o.m_cbPerRun, &cFailures));
    AddFailures(cFailures);
  }
}
