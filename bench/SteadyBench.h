// Table 5, the steady state: over a long run of 640-byte samples, the
// growth of memory and handles between 1% and 99% of the samples, and the
// heap and synchronisation calls per sample of our modules.
#ifndef ZELT_BENCH_STEADYBENCH_H
#define ZELT_BENCH_STEADYBENCH_H

#include <windows.h>

#include <vector>

#include "BenchOptions.h"

void RunSteadyBench(const CBenchOptions &o, const std::vector<BYTE> &input);

#endif
