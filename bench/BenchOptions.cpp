/*
 * Reads the row programs' options, labels sample sizes and keeps the process-wide failure count
 * that Check and AddFailures raise and FailureCount returns.
 */
#include "BenchOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int g_cFailures = 0;

}  // namespace

// Unknown arguments are skipped, as is a --runs or --mib with no value after it.
CBenchOptions RowOptions(int argc, char **argv) {
  CBenchOptions o;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--runs") && i + 1 < argc) {
      o.m_nRuns = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--mib") && i + 1 < argc) {
      o.m_cbPerRun = static_cast<size_t>(atof(argv[++i]) * (1 << 20));
    } else if (!strcmp(argv[i], "--smoke")) {
      o.m_bSmoke = true;
    } else if (!strcmp(argv[i], "--archive")) {
      o.m_bArchiveOnly = true;
    }
  }
  if (o.m_nRuns < 1) o.m_nRuns = 1;
  return o;
}

// Three buffers are used in turn, so one printf can take three labels; 640 gives "640 B" and 4096
// gives "4 KB".
const char *SizeLabel(size_t cb) {
  static char s_sz[3][16];
  static int s_i = 0;
  char *psz = s_sz[s_i++ % 3];
  if (cb % 1024 == 0) {
    snprintf(psz, 16, "%u KB", static_cast<unsigned>(cb / 1024));
  } else {
    snprintf(psz, 16, "%u B", static_cast<unsigned>(cb));
  }
  return psz;
}

void Check(HRESULT hr, const char *pszWhat) {
  if (FAILED(hr)) {
    printf("FAILED: %s: 0x%08lX\n", pszWhat, static_cast<unsigned long>(hr));
    ++g_cFailures;
  }
}

void AddFailures(int cFailures) { g_cFailures += cFailures; }

int FailureCount() { return g_cFailures; }
