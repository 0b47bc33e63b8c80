// Table 2, the vendor hand-off measured on the converter alone:
// CAudioConverter opened on the vendor format, then Convert back to back
// over the input, with the counter read around each call (VD_InputData to
// Convert's return); a second, traced pass shows where the time goes.
#ifndef ZELT_BENCH_HANDOFFBENCH_H
#define ZELT_BENCH_HANDOFFBENCH_H

#include <windows.h>

#include <vector>

#include "BenchOptions.h"
#include "HandoffTrace.h"

struct CHandoffRun {
  int m_nOpen;                      // result of Open
  std::vector<double> m_usCall;     // each Convert, microseconds
  std::vector<double> m_usElapsed;  // Convert's own elapsed figure, microseconds
  LONGLONG m_cbIn;
  LONGLONG m_cbOut;
  LONG m_cNull;   // Convert calls that returned null
  LONG m_cWaits;  // waits on the frame event
  LONG m_cTimeouts;
  double m_dAllocsPerCall;  // heap blocks asked for by the converter and the library
};

// cCalls Convert calls on cbSample slices of input. With pTrace, the hooks
// time the parts of every hand-off into it.
void RunHandoff(const std::vector<BYTE> &input, size_t cbSample, size_t cCalls,
                CHandoffTrace *pTrace, CHandoffRun *pRun);

// Both passes for each sample size, and the tables; an Open that failed is
// a failure.
void RunHandoffBench(const CBenchOptions &o, const std::vector<BYTE> &input);

#endif
