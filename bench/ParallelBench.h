// Parallel graphs: 1, 2, 4 and 8 graphs of one decoder decoding at once in
// this process, as an application with many channels runs them; aggregate
// MB/s of input, scaling against one graph, CPU time per sample.
#ifndef ZELT_BENCH_PARALLELBENCH_H
#define ZELT_BENCH_PARALLELBENCH_H

#include <windows.h>

#include <vector>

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

// nRuns runs of each graph count, cbPerGraph input bytes in each graph; the
// number of failed runs is added to *pcFailures.
std::vector<CParallelRow> MeasureParallel(const std::vector<BYTE> &input, size_t cbSample,
                                          int nRuns, size_t cbPerGraph, int *pcFailures);
void PrintParallel(const char *pszSize, size_t cbPerGraph, const std::vector<CParallelRow> &rows);

#endif
