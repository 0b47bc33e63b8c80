// The (a0) column: ZeltAudioDecoder on the build of the stand-in library that
// decodes inside VD_InputData, which shows the filter and the framework
// without the library's thread hand-off. That build has the stand-in's name
// (the filter imports it by name) and a process can hold only one module of
// a name, so the column runs in a child process: the copy of this program in
// bin/sync, where the loader binds the program and the copies of the filter
// DLLs beside it to the sync VendorDecoder.dll. The child measures with the
// parent's options and hands its figures back in a file.
#ifndef ZELT_BENCH_SYNCCOLUMN_H
#define ZELT_BENCH_SYNCCOLUMN_H

#include <windows.h>

#include <vector>

#include "ProfileBench.h"

struct CSyncRequest {
  const size_t *m_pcbSizes;
  int m_cSizes;
  int m_nRuns;
  size_t m_cbPerRun;
  size_t m_cbProfile;  // input bytes of each profile run
};

// Plain data, written by the child and read by the parent as bytes.
struct CSyncColumn {
  static constexpr int kMaxSizes = 4;
  static constexpr int kMaxRuns = 64;
  HRESULT m_hr;           // of the child's measurement, or of starting it
  BOOL m_bDecodesInCall;  // self-check: VD_InputData delivered before it returned
  int m_nRuns;
  double m_adMBps[kMaxSizes][kMaxRuns];      // MB/s of input
  double m_adOut[kMaxSizes][kMaxRuns];       // output bytes / (2 x input bytes)
  double m_adCpuUs[kMaxSizes][kMaxRuns];     // process CPU per sample, us
  double m_adServerUs[kMaxSizes][kMaxRuns];  // the wineserver's, us
  LONG m_acTimeouts[kMaxSizes];              // 2 s waits of Convert
  CProfile m_profiles[kMaxSizes];
};

// Parent: runs the child with the program's own arguments (from which it
// makes its request); pColumn->m_hr tells whether it delivered.
void MeasureSyncColumn(int argc, char **argv, CSyncColumn *pColumn);

// Child (--sync-child FILE): measures and writes the column to pszFile; the
// process exit code.
int RunSyncChild(const CSyncRequest &request, const char *pszFile);

#endif
