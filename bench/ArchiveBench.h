// Archive decoding as the user runs it: zeltdec.exe decode -o OUT
// --overwrite --jobs N IN on a folder of vendor stream files of 4 s, one
// process per run, for N = 1, 2, 4 and 8; files per second and the scaling
// against --jobs 1.
#ifndef ZELT_BENCH_ARCHIVEBENCH_H
#define ZELT_BENCH_ARCHIVEBENCH_H

// Prints the section; returns the number of failed runs.
int RunArchiveBench(int nRuns, bool bSmoke);

#endif
