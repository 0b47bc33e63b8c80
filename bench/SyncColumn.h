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

#include "BenchOptions.h"
#include "ProfileBench.h"

// Plain data, written by the child and read by the parent as bytes.
struct CSyncColumn {
  static constexpr int kMaxSizes = kcSampleSizes;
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

// Parent: runs the child with the program's own arguments (so that it
// measures with the same options) and prints whether it delivered, which
// pColumn->m_hr tells.
void MeasureSyncColumn(int argc, char **argv, CSyncColumn *pColumn);

// Child (--sync-child FILE): measures and writes the column to the file;
// the process exit code.
int RunSyncChild(const CBenchOptions &o);

#endif
