// The decoder MFT's throughput beside the filter's (a) column: ProcessInput
// and ProcessOutput back to back, and a source reader over our media source
// that inserts the registered MFT, on the same mu-law input.
#ifndef ZELT_BENCH_MFTBENCH_H
#define ZELT_BENCH_MFTBENCH_H

#include <windows.h>

#include <vector>

// MB/s of input through the MFT made from the loaded module, into one output
// sample that the client reuses.
double MftMegabytesPerSecond(const std::vector<BYTE> &input, size_t cbSample, size_t cSamples);
// MB/s of input read as PCM from a source reader (the MFT must be
// registered), or, without bDecode, read as it is: the reader's and the
// media source's own cost, the most a decoder behind them can reach.
double ReaderMegabytesPerSecond(const std::vector<BYTE> &input, size_t cbSample, size_t cSamples,
                                bool bDecode);

#endif
