/*
 * Measures the converter on its own, calling Convert back to back on one thread with no filter
 * graph. For each sample size MeasureHandoff calls RunHandoff twice: an untraced pass gives the
 * call times, waits and allocations, then a traced pass fills the shared g_trace, whose spans are
 * copied into the row as named parts. PrintHandoff prints the rows as two tables, relying on row i
 * belonging to kSampleSizes[i]. The wait and allocation counts are differences between two
 * snapshots taken around the loop.
 */
#include "HandoffBench.h"

#include <cstdio>
#include <cstring>

#include "ConverterProbe.h"
#include "BenchSupport.h"
#include "CallCounts.h"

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
  // Started before Open so that a decode callback registered during Open gets wrapped. The current
  // thread makes the Convert calls, so its id marks Convert's side of the lock.
  if (pTrace) StartHandoffTrace(pTrace, GetCurrentThreadId());
  CAudioConverter converter;
  const WAVEFORMATEX wfx = {WAVE_FORMAT_VENDOR, 1, 16000, 32000, 2, 16, 0};
  pRun->m_nOpen = converter.Open(&wfx, sizeof(wfx));
  if (pRun->m_nOpen != CONVERTER_OK) {
    // Also fine without a trace, as it only clears the trace pointers.
    StopHandoffTrace();
    return;
  }
  if (pTrace)
    SetHandoffTraceTargets(CConverterProbe::FrameEvent(converter),
                           &COwnerLockProbe::Section(CConverterProbe::AccumLock(converter)));
  // Reserved before the first snapshot: the program's own allocations are counted with the
  // converter's, so a vector growing inside the loop would raise the allocations per call.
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
    // Convert's figure is in units of 100 us, so 25 becomes 2500.
    pRun->m_usElapsed.push_back(static_cast<double>(llElapsed) * 100.0);
    if (pOut) {
      pRun->m_cbOut += cbOut;
    } else {
      ++pRun->m_cNull;
    }
  }
  SnapshotCounts(&after);
  // Ended before Close, so the calls made while closing are not traced; a callback that stays
  // wrapped still reaches the real one.
  StopHandoffTrace();
  pRun->m_cbIn = static_cast<LONGLONG>(cbSample * cCalls);
  pRun->m_cWaits = CallsOf(before, after, CALL_WAIT);
  pRun->m_cTimeouts = CallsOf(before, after, CALL_WAITTIMEOUT);
  // cCalls has to be above zero, as it is the divisor.
  pRun->m_dAllocsPerCall = static_cast<double>(AllocationsOfConverterAndLibrary(before, after)) /
                           static_cast<double>(cCalls);
  converter.Close();
}

namespace {

// Kept off the stack: ten span lists of 131072 eight-byte entries come to about 10 MiB, more than
// a default thread stack holds.
CHandoffTrace g_trace;

std::vector<double> Microseconds(const CSpanList &list) {
  std::vector<double> v(static_cast<size_t>(list.m_c));
  for (int i = 0; i < list.m_c; ++i) v[static_cast<size_t>(i)] = CounterMicroseconds(list.m_ll[i]);
  return v;
}

struct CHandoffRow {
  CHandoffRun m_run;
  struct CPart {
    const char *m_pszName;
    std::vector<double> m_us;
  };
  std::vector<CPart> m_parts;
  LONG m_cTraceCalls = 0, m_cFrames = 0, m_cTraceTimeouts = 0;
};

void MeasureHandoff(const CBenchOptions &o, const std::vector<BYTE> &input, size_t cbSample,
                    CHandoffRow *pRow) {
  const size_t cCalls = o.m_cHandoffBytes / cbSample;
  // The first table's times come from this untraced pass, so the cost of tracing stays out of
  // them.
  RunHandoff(input, cbSample, cCalls, nullptr, &pRow->m_run);
  // g_trace is reused for each size, and Add appends at m_c, so old spans would otherwise mix with
  // the new ones.
  memset(static_cast<void *>(&g_trace), 0, sizeof(g_trace));
  CHandoffRun traced;
  RunHandoff(input, cbSample, cCalls, &g_trace, &traced);
  pRow->m_cTraceCalls = static_cast<LONG>(cCalls);
  pRow->m_cFrames = g_trace.m_cFrames;
  pRow->m_cTraceTimeouts = g_trace.m_cTimeouts;
  // Every row lists the same parts in the same order, which PrintHandoff needs: it takes the names
  // from the first row and looks up the spans of each row by index.
  pRow->m_parts = {
      {"VD_InputData call", Microseconds(g_trace.m_inputCall)},
      {"VD_InputData start -> 1st frame callback", Microseconds(g_trace.m_inputToFrame)},
      {"decode callback (lock, copy, [SetEvent])", Microseconds(g_trace.m_callback)},
      {"  lock held by the callback", Microseconds(g_trace.m_holdCallback)},
      {"  SetEvent(frame), Convert waiting", Microseconds(g_trace.m_setEvent)},
      {"WaitForSingleObject(frame)", Microseconds(g_trace.m_waitCall)},
      {"  SetEvent start -> waiter running", Microseconds(g_trace.m_setToWake)},
      {"lock held by Convert (copy out)", Microseconds(g_trace.m_holdConvert)},
      {"Convert waiting for the lock", Microseconds(g_trace.m_lockWaitConvert)},
      {"callback waiting for the lock", Microseconds(g_trace.m_lockWaitCallback)},
  };
}

void PrintHandoff(const std::vector<CHandoffRow> &rows) {
  printf(
      "\n2. Vendor hand-off on the converter alone (CAudioConverter vendor Open, Convert back to\n"
      "   back; VD_InputData -> Convert's return, counter read around each call), microseconds\n");
  printf("%-7s | %6s | %8s | %8s | %8s | %9s | %7s | %8s | %6s | %s\n", "sample", "calls", "p50",
         "p99", "max", "elapsed50", "waits", "timeouts", "out", "allocs/call");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CHandoffRun &r = rows[i].m_run;
    // The out column compares with two output bytes per input byte: 1000 bytes in and 1500 out
    // print 75.0%.
    printf("%-7s | %6u | %8.1f | %8.1f | %8.1f | %9.0f | %7ld | %8ld | %5.1f%% | %.3f\n",
           SizeLabel(kSampleSizes[i]), static_cast<unsigned>(r.m_usCall.size()),
           Percentile(r.m_usCall, 0.5), Percentile(r.m_usCall, 0.99), Maximum(r.m_usCall),
           Median(r.m_usElapsed), static_cast<long>(r.m_cWaits), static_cast<long>(r.m_cTimeouts),
           r.m_cbIn ? 100.0 * static_cast<double>(r.m_cbOut) / (2.0 * static_cast<double>(r.m_cbIn))
                    : 0,
           r.m_dAllocsPerCall);
  }
  printf("   (elapsed50: Convert's own elapsed figure, units of 100 us shown in us)\n");
  printf("\n   Where the hand-off time goes (traced second pass), p50 / p99 us, count\n");
  printf("   %-42s", "part");
  for (size_t i = 0; i < rows.size(); ++i) printf(" | %-24s", SizeLabel(kSampleSizes[i]));
  printf("\n");
  for (size_t p = 0; p < rows[0].m_parts.size(); ++p) {
    printf("   %-42s", rows[0].m_parts[p].m_pszName);
    for (const CHandoffRow &row : rows) {
      const std::vector<double> &us = row.m_parts[p].m_us;
      char sz[40];
      snprintf(sz, sizeof(sz), "%.2f / %.2f  %u", Percentile(us, 0.5), Percentile(us, 0.99),
               static_cast<unsigned>(us.size()));
      printf(" | %-24s", sz);
    }
    printf("\n");
  }
  printf("   %-42s", "frames per Convert / timeouts");
  for (const CHandoffRow &row : rows) {
    char sz[40];
    snprintf(sz, sizeof(sz), "%.2f / %ld",
             row.m_cTraceCalls ? static_cast<double>(row.m_cFrames) / row.m_cTraceCalls : 0,
             static_cast<long>(row.m_cTraceTimeouts));
    printf(" | %-24s", sz);
  }
  printf("\n");
}

}  // namespace

void RunHandoffBench(const CBenchOptions &o, const std::vector<BYTE> &input) {
  std::vector<CHandoffRow> rows(kcSampleSizes);
  for (int i = 0; i < kcSampleSizes; ++i) MeasureHandoff(o, input, kSampleSizes[i], &rows[i]);
  PrintHandoff(rows);
  if (rows[0].m_run.m_nOpen != 0) AddFailures(1);
}
