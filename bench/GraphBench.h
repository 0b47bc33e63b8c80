// Graph runs: CMemorySource -> decoder -> CCollectSink (count only), no
// clock, with the decoder either ZeltAudioDecoder from its DLL (vendor path,
// stand-in library) or Wine's ACM Wrapper on the same bytes typed mu-law.
#ifndef ZELT_BENCH_GRAPHBENCH_H
#define ZELT_BENCH_GRAPHBENCH_H

#include <windows.h>

#include <vector>

#include "BenchSupport.h"
#include "Hooks.h"

enum DecoderPath { PATH_ZELT, PATH_ACM };

// Counters, memory and handles at one moment of a run.
struct CRunPoint {
  LONG m_cSamples;  // samples the sink had received
  CCallCounts m_counts;
  CProcessUsage m_usage;
};

struct CGraphRun {
  HRESULT m_hr;
  double m_dSeconds;     // IMediaControl::Run to EC_COMPLETE
  LONGLONG m_cbIn;
  LONGLONG m_cbOut;      // bytes the sink received
  LONG m_cSamplesOut;
  // Filled when probing: before Run, at the window's two ends, and at
  // EC_COMPLETE (before Stop).
  CRunPoint m_before, m_from, m_to, m_after;
};

// Loads ZeltAudioDecodeFilter.dll from the program's directory (once).
HRESULT LoadDecoderModule();

// One run over cSamples samples of cbSample bytes cut from input (wrapping
// around). With nProbeFrom < nProbeTo the sink's count is polled and the run
// points are taken when it reaches the two marks.
HRESULT RunGraph(DecoderPath path, const std::vector<BYTE> &input, size_t cbSample, size_t cSamples,
                 LONG nProbeFrom, LONG nProbeTo, CGraphRun *pRun);

#endif
