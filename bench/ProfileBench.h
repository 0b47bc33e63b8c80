// Where the time goes: one sample's path on the source's streaming thread,
// through the decoder into the sink. Timed from outside the decoder by
// patching the interface tables of its input pin's Receive, the sink
// allocator's GetBuffer and the sink's Receive; inside it by the hooks
// (kernel calls, the converter's locks, VD_InputData, the ACM calls) and, for
// PATH_ZELT_MARKED, by the framework's receive marks.
#ifndef ZELT_BENCH_PROFILEBENCH_H
#define ZELT_BENCH_PROFILEBENCH_H

#include <windows.h>

#include <vector>

#include "BenchOptions.h"
#include "GraphBench.h"

enum ProfileRow {
  ROW_SOURCE,
  ROW_RECEIVE,
  ROW_BEFORE,
  ROW_M_LOCK,
  ROW_M_CHECKS,
  ROW_M_INPROPS,
  ROW_M_TYPE,
  ROW_GETBUFFER,
  ROW_BETWEEN,
  ROW_M_OUTPROPS,
  ROW_M_TRANSFORM,
  ROW_FORMATLOCK,
  ROW_VDINPUT,
  ROW_FRAMEWAIT,
  ROW_CONVLOCK,
  ROW_TRANSFORMREST,
  ROW_ACM,
  ROW_DELIVER,
  ROW_AFTER,
  ROW_M_RELEASE,
  ROW_M_UNLOCK,
  ROW_KERNELIN_N,
  ROW_KERNELIN_US,
  ROW_KIN_RUNTIME,
  ROW_KIN_FILTER,
  ROW_KIN_LIBRARY,
  ROW_KIN_SINK,
  ROW_KERNELOUT_N,
  ROW_KERNELOUT_US,
  ROW_OTHER_N,
  ROW_OTHER_WAITS,
  ROW_OTHER_US,
  ROW_COUNT
};

// Microseconds (or calls) per sample; m_c = 0: the row does not apply.
struct CProfileStat {
  double m_dMean;
  double m_dP50;
  LONG m_c;
};

// Plain data: the sync column's child process hands it over as bytes.
struct CProfile {
  HRESULT m_hr;
  LONG m_cSamples;
  CProfileStat m_rows[ROW_COUNT];
};

// Samples of cbSample bytes in cbProfile bytes of input, at least 64.
size_t ProfileSampleCount(size_t cbProfile, size_t cbSample);

// One profiled graph run over cSamples samples of cbSample bytes. The hooks
// must be installed; the run adds the runtime's modules to the ones with
// synchronisation hooks.
HRESULT ProfileGraph(DecoderPath path, const std::vector<BYTE> &input, size_t cbSample,
                     size_t cSamples, CProfile *pProfile);

// The table for one sample size, a column per profile.
void PrintProfiles(const char *pszSize, const char *const *ppszNames, const CProfile *pProfiles,
                   int cProfiles);

// Table 4: for each sample size, the profiles of (a0) (pSyncProfiles, one
// per size, from the child's column), (a) and (b).
void RunProfileBench(const CBenchOptions &o, const std::vector<BYTE> &input,
                     const CProfile *pSyncProfiles);

#endif
