// Archive decoding as the user runs it: zeltdec.exe decode -o OUT
// --overwrite --jobs N IN on a folder of vendor stream files of 4 s, one
// process per run, for N = 1, 2, 4 and 8; files per second and the scaling
// against --jobs 1.
#ifndef ZELT_BENCH_ARCHIVEBENCH_H
#define ZELT_BENCH_ARCHIVEBENCH_H

#include <vector>

// The runs of one --jobs count, each in files per second.
struct CArchiveRow {
  int m_cJobs;
  std::vector<double> m_command, m_own;  // over the whole command, over zeltdec's own time
  std::vector<double> m_speed;           // audio seconds per second, zeltdec's time
};

// nRuns runs of zeltdec.exe (beside the program) at each count of cJobs on
// a folder made for them (8 files of 0.5 s with bSmoke, else 64 of 4 s);
// returns the number of runs that failed.
int MeasureArchive(int nRuns, bool bSmoke, const std::vector<int> &cJobs,
                   std::vector<CArchiveRow> *pRows);

// Prints the section (--jobs 1, 2, 4 and 8); returns the number of failed runs.
int RunArchiveBench(int nRuns, bool bSmoke);

#endif
