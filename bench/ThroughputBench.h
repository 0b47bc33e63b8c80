// Table 1, throughput: MB/s of input and CPU time per sample of (a0)
// ZeltAudioDecoder on the sync library (from the child's column), (a) on the
// stand-in library, (b) Wine's ACM Wrapper and (c) the bare expansion, for
// each sample size.
#ifndef ZELT_BENCH_THROUGHPUTBENCH_H
#define ZELT_BENCH_THROUGHPUTBENCH_H

#include <windows.h>

#include <vector>

#include "BenchOptions.h"
#include "SyncColumn.h"

// Measures and prints the table; a column that delivered nothing is a failure.
void RunThroughputBench(const CBenchOptions &o, const std::vector<BYTE> &input,
                        const CSyncColumn &column);

#endif
