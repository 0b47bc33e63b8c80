/*
 * Streams short inputs through a filter graph and times the gap between the source's last delivery
 * and the sink's end of stream. Each run builds a fresh graph, starts it, polls source and sink
 * from the calling thread, then waits for completion and stops. The median and maximum are printed
 * over the runs that gave a time.
 */
#include "EndOfStreamBench.h"

#include <cstdio>

#include "BenchSupport.h"
#include "GraphBench.h"

namespace {

const int kcRuns = 20;
const int kcSmokeRuns = 3;
const size_t kcbSample = 640;
const size_t kcSamples = 100;  // 4 s of input
const DWORD kWaitMs = 10000;

// The moment the source's last Deliver (its Receive downstream) returned,
// found by polling its results; then the sink's end of stream. Milliseconds,
// or -1 when either does not come.
double TimeOneEnd(CBenchGraph *pGraph) {
  // One deadline of 10000 ms covers both loops, so a slow last delivery leaves less time for the
  // end of stream.
  const LONGLONG llGiveUp = CounterNow() + CounterFrequency() * kWaitMs / 1000;
  LONGLONG llLastReceive = 0;
  while (!llLastReceive && CounterNow() < llGiveUp) {
    // Any result but NOT_DELIVERED ends this wait, whether the delivery succeeded or failed.
    if (pGraph->Source()->DeliverResults().back() != CMemorySource::NOT_DELIVERED) {
      llLastReceive = CounterNow();
    }
  }
  while (llLastReceive && pGraph->Sink()->EndOfStreamCount() == 0 && CounterNow() < llGiveUp) {
    YieldProcessor();
  }
  if (!llLastReceive || pGraph->Sink()->EndOfStreamCount() == 0) return -1;
  return CounterSeconds(CounterNow() - llLastReceive) * 1000;
}

}  // namespace

void RunEndOfStreamBench(const CBenchOptions &o, const std::vector<BYTE> &input) {
  const int cRuns = o.m_bSmoke ? kcSmokeRuns : kcRuns;
  std::vector<double> ms;
  for (int i = 0; i < cRuns; ++i) {
    CBenchGraph graph;
    HRESULT hr = graph.Build(PATH_ZELT, MakeSamples(input, kcbSample, kcSamples));
    if (SUCCEEDED(hr)) hr = graph.Start();
    const double dMs = SUCCEEDED(hr) ? TimeOneEnd(&graph) : -1;
    if (SUCCEEDED(hr)) hr = graph.WaitForComplete();
    graph.Stop();
    Check(SUCCEEDED(hr) && dMs >= 0 ? S_OK : E_FAIL, "end-of-stream run");
    if (dMs >= 0) ms.push_back(dMs);
  }
  if (ms.empty()) return;
  printf(
      "\nend of stream: from the return of the last input's Receive to EndOfStream at the sink\n"
      "(the drain and its delivery), %zu samples of %zu bytes, stand-in VendorDecoder.dll,\n"
      "%zu runs: p50 %.2f ms, max %.2f ms\n",
      kcSamples, kcbSample, ms.size(), Median(ms), Maximum(ms));
}
