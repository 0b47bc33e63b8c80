// Graph runs: CMemorySource -> decoder -> CCollectSink (count only), no
// clock, with the decoder either ZeltAudioDecoder from its DLL (vendor path,
// with whichever VendorDecoder.dll the program loaded) or Wine's ACM Wrapper
// on the same bytes typed mu-law.
#ifndef ZELT_BENCH_GRAPHBENCH_H
#define ZELT_BENCH_GRAPHBENCH_H

#include <windows.h>

#include <vector>

#include "BenchSupport.h"
#include "CollectSink.h"
#include "CallCounts.h"
#include "MemorySource.h"

// PATH_ZELT_MARKED: ZeltAudioDecodeFilterProfile.dll, the filter on the
// framework with the receive path's timing marks (for the profile only).
enum DecoderPath { PATH_ZELT, PATH_ZELT_MARKED, PATH_ACM };

// Whose allocators the source and the sink use. OURS: the framework's
// (each connection takes the one its input pin offers: the decoder's, then
// our sink's). RUNTIME: a player's graph, where the source brings the
// runtime's CLSID_MemoryAllocator and the sink offers one, as the runtime's
// renderers do; the decoder decides nothing about either buffer pool.
enum GraphAllocators { ALLOCATORS_OURS, ALLOCATORS_RUNTIME };

// Counters, memory and handles at one moment of a run.
struct CRunPoint {
  LONG m_cSamples;  // samples the sink had received
  CCallCounts m_counts;
  CProcessUsage m_usage;
};

struct CGraphRun {
  HRESULT m_hr;
  double m_dSeconds;           // IMediaControl::Run to EC_COMPLETE
  double m_dCpuSeconds;        // process user + kernel time over the same span
  double m_dServerCpuSeconds;  // the wineserver's CPU time over it
  LONGLONG m_cbIn;
  LONGLONG m_cbOut;  // bytes the sink received
  LONG m_cSamplesOut;
  // Filled when probing: before Run, at the window's two ends, and at
  // EC_COMPLETE (before Stop).
  CRunPoint m_before, m_from, m_to, m_after;
};

// Output bytes over twice the input bytes: 1 when all of it was decoded.
double OutputShare(const CGraphRun &run);

// Loads ZeltAudioDecodeFilter.dll from the program's directory (once).
HRESULT LoadDecoderModule();

// cSamples samples of cbSample bytes cut from input (wrapping around),
// time-stamped from 1 s on at the vendor stream's 16000 bytes per second.
std::vector<CMemorySample> MakeSamples(const std::vector<BYTE> &input, size_t cbSample,
                                       size_t cSamples);

// Source, decoder and sink, connected, in a graph without a clock.
class CBenchGraph {
public:
  CBenchGraph() = default;
  ~CBenchGraph();
  CBenchGraph(const CBenchGraph &) = delete;
  CBenchGraph &operator=(const CBenchGraph &) = delete;

  HRESULT Build(DecoderPath path, std::vector<CMemorySample> samples,
                GraphAllocators allocators = ALLOCATORS_OURS);
  // IMediaControl::Run; then the wait for EC_COMPLETE (or a failure); Stop.
  HRESULT Start();
  HRESULT WaitForComplete();
  void Stop();
  // Start and Finish, timed, polling the sink for the probe marks between.
  HRESULT Run(LONG nProbeFrom, LONG nProbeTo, CGraphRun *pRun);

  IBaseFilter *Decoder() const { return m_pDecoder; }  // no added reference
  CMemorySource *Source() const { return m_pSource; }
  CCollectSink *Sink() const { return m_pSink; }

private:
  IGraphBuilder *m_pGraph = nullptr;
  IMediaControl *m_pControl = nullptr;
  IMediaEvent *m_pEvent = nullptr;
  CMemorySource *m_pSource = nullptr;
  CCollectSink *m_pSink = nullptr;
  IBaseFilter *m_pDecoder = nullptr;
};

// Parallel graphs: cGraphs graphs of one decoder in this process, each
// over cSamples samples, built first, then started together, as an
// application with many channels runs them.
struct CParallelRun {
  HRESULT m_hr;
  double m_dSeconds;           // the first Run to the last EC_COMPLETE
  double m_dCpuSeconds;        // process user + kernel time over the same span
  double m_dServerCpuSeconds;  // the wineserver's CPU time over it
  LONGLONG m_cbIn;             // all graphs
  LONGLONG m_cbOut;
};
HRESULT RunParallelGraphs(DecoderPath path, const std::vector<BYTE> &input, size_t cbSample,
                          size_t cSamples, int cGraphs, CParallelRun *pRun);

// One run over cSamples samples of cbSample bytes cut from input (wrapping
// around). With nProbeFrom < nProbeTo the sink's count is polled and the run
// points are taken when it reaches the two marks.
HRESULT RunGraph(DecoderPath path, const std::vector<BYTE> &input, size_t cbSample, size_t cSamples,
                 LONG nProbeFrom, LONG nProbeTo, CGraphRun *pRun,
                 GraphAllocators allocators = ALLOCATORS_OURS);

#endif
