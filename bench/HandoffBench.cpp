#include "HandoffBench.h"

#include "ConverterProbe.h"
#include "BenchSupport.h"

namespace {

// Our own module (the converter is linked in) and the library.
LONG CallsOf(const CCallCounts &a, const CCallCounts &b, HookedCall call) {
  int iExe = HookedModuleIndex("zelt_bench.exe");
  return CountBetween(a, b, iExe, call);
}

LONG AllocationsOfConverterAndLibrary(const CCallCounts &a, const CCallCounts &b) {
  return AllocationsBetween(a, b, HookedModuleIndex("zelt_bench.exe")) +
         AllocationsBetween(a, b, HookedModuleIndex("VendorDecoder.dll"));
}

}  // namespace

void RunHandoff(const std::vector<BYTE> &input, size_t cbSample, size_t cCalls,
                CHandoffTrace *pTrace, CHandoffRun *pRun) {
  *pRun = CHandoffRun();
  if (pTrace) StartHandoffTrace(pTrace, GetCurrentThreadId());
  CAudioConverter converter;
  const WAVEFORMATEX wfx = {WAVE_FORMAT_VENDOR, 1, 16000, 32000, 2, 16, 0};
  pRun->m_nOpen = converter.Open(&wfx, sizeof(wfx));
  if (pRun->m_nOpen != CONVERTER_OK) {
    StopHandoffTrace();
    return;
  }
  if (pTrace)
    SetHandoffTraceTargets(CConverterProbe::FrameEvent(converter),
                           &CConverterProbe::AccumLock(converter).m_cs);
  pRun->m_usCall.reserve(cCalls);
  pRun->m_usElapsed.reserve(cCalls);
  const size_t cbWrap = input.size() / cbSample * cbSample;
  CCallCounts before;
  CCallCounts after;
  SnapshotCounts(&before);
  for (size_t i = 0; i < cCalls; ++i) {
    const BYTE *p = input.data() + (i * cbSample) % cbWrap;
    LONG cbOut = 0;
    LONGLONG llElapsed = 0;
    const LONGLONG llStart = CounterNow();
    const BYTE *pOut = converter.Convert(p, static_cast<LONG>(cbSample), &cbOut, &llElapsed);
    pRun->m_usCall.push_back(CounterMicroseconds(CounterNow() - llStart));
    pRun->m_usElapsed.push_back(static_cast<double>(llElapsed) * 100.0);
    if (pOut) {
      pRun->m_cbOut += cbOut;
    } else {
      ++pRun->m_cNull;
    }
  }
  SnapshotCounts(&after);
  StopHandoffTrace();
  pRun->m_cbIn = static_cast<LONGLONG>(cbSample * cCalls);
  pRun->m_cWaits = CallsOf(before, after, CALL_WAIT);
  pRun->m_cTimeouts = CallsOf(before, after, CALL_WAITTIMEOUT);
  pRun->m_dAllocsPerCall = static_cast<double>(AllocationsOfConverterAndLibrary(before, after)) /
                           static_cast<double>(cCalls);
  converter.Close();
}
