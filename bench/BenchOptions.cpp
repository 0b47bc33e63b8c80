#include "BenchOptions.h"

#include <cstdio>

namespace {

int g_cFailures = 0;

}  // namespace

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
