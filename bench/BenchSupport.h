// Shared pieces of the benchmark: clock, statistics, the machine's
// description, the mu-law test bytes and the expansion limit (path c).
#ifndef ZELT_BENCH_BENCHSUPPORT_H
#define ZELT_BENCH_BENCHSUPPORT_H

#include <windows.h>

#include <string>
#include <vector>

#include "Deadline.h"  // CounterNow, CounterFrequency

double CounterSeconds(LONGLONG llTicks);
double CounterMicroseconds(LONGLONG llTicks);

// User plus kernel time of this process so far (GetProcessTimes), seconds.
// Wine counts it in steps of 10 ms.
double ProcessCpuSeconds();
// CPU time of this Wine prefix's wineserver so far, seconds (from its
// /proc stat: 10 ms steps), which every kernel call costs as well; -1 when
// it cannot be found (not under Wine).
double ServerCpuSeconds();

// Order statistics of a list of values (p in 0..1, nearest rank).
double Percentile(std::vector<double> values, double p);
double Median(const std::vector<double> &values);
double Minimum(const std::vector<double> &values);
double Maximum(const std::vector<double> &values);
// "median [min..max]", each in pszFormat.
std::string Spread(const std::vector<double> &values, const char *pszFormat = "%.1f");

// CPU model, logical processors, Wine version (or "Windows").
std::string MachineDescription();

// Private memory and handles of this process, as the process API reports
// them (Wine may report 0) and as counted directly: committed private pages
// (VirtualQuery) and open handle values (GetHandleInformation).
struct CProcessUsage {
  SIZE_T m_cbPrivateUsage;
  DWORD m_cHandleCount;
  SIZE_T m_cbCommittedPrivate;
  DWORD m_cOpenHandles;
};
CProcessUsage ProcessUsage();

// cb mu-law bytes, the same on every call: a 440 Hz tone with noise,
// compressed with the G.711 mu-law rule, every code value present.
std::vector<BYTE> MuLawInput(size_t cb);

// The limit: each cbSample slice of input expanded by table into a staging
// buffer and copied once into an output buffer, as a decoder filter must at
// least do. Returns the seconds it took.
double ExpandAndCopy(const std::vector<BYTE> &input, size_t cbSample);

// MB/s with MB = 10^6 bytes.
double MegabytesPerSecond(double dBytes, double dSeconds);

// The arithmetic mean; 0 for none.
double Mean(const std::vector<double> &values);

#endif
