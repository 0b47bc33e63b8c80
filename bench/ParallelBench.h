// Table 3, parallel graphs: 1, 2, 4 and 8 graphs of one decoder decoding at once in
// this process, as an application with many channels runs them; aggregate
// MB/s of input, scaling against one graph, CPU time per sample.
#ifndef ZELT_BENCH_PARALLELBENCH_H
#define ZELT_BENCH_PARALLELBENCH_H

#include <windows.h>

#include <vector>

#include "BenchOptions.h"

// Table 3: both sample sizes, nRuns runs of each graph count; failed runs
// are failures.
void RunParallelBench(const CBenchOptions &o, const std::vector<BYTE> &input);

#endif
