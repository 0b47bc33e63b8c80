// The end of a stream: how long the filter takes from the return of the
// last input's Receive to the end of stream at the sink (the drain and its
// delivery), over short streams with the stand-in library.
#ifndef ZELT_BENCH_ENDOFSTREAMBENCH_H
#define ZELT_BENCH_ENDOFSTREAMBENCH_H

#include <windows.h>

#include <vector>

#include "BenchOptions.h"

void RunEndOfStreamBench(const CBenchOptions &o, const std::vector<BYTE> &input);

#endif
