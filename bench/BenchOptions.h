// What a run of the benchmark measures (the command line's options), the
// sample sizes of the tables' rows, and the failures seen so far.
#ifndef ZELT_BENCH_BENCHOPTIONS_H
#define ZELT_BENCH_BENCHOPTIONS_H

#include <windows.h>

#include <cstddef>

struct CBenchOptions {
  int m_nRuns = 5;
  size_t m_cbPerRun = 4u << 20;  // input bytes per graph run
  LONG m_cSteady = 100000;       // samples of the steady-state runs
  size_t m_cHandoffBytes = 8u << 20;
  size_t m_cbProfile = 4u << 20;  // input bytes of each profile run
  bool m_bSmoke = false;
  bool m_bArchiveOnly = false;  // only the archive decode table
  const char *m_pszSyncChild = nullptr;
};

// The row programs' options: --runs N and --mib N (MiB of input per run,
// fractions allowed), --smoke (the archive's small folder) and --archive
// (only the archive rows); at least one run.
CBenchOptions RowOptions(int argc, char **argv);

const size_t kSampleSizes[] = {640, 4096, 32768};
const int kcSampleSizes = static_cast<int>(sizeof(kSampleSizes) / sizeof(kSampleSizes[0]));
// "640 B", "4 KB": valid until three more calls.
const char *SizeLabel(size_t cb);

// A failed step: printed at once and counted; the run fails at its end.
void Check(HRESULT hr, const char *pszWhat);
void AddFailures(int cFailures);
int FailureCount();

#endif
