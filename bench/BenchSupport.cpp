/*
 * Supplies the benchmark's measuring tools: times, statistics, a description of the machine,
 * memory and handle counts, test input and a plain expansion loop to compare against. Figures
 * about the machine and the server process are read from /proc through Wine's Z: drive, with the
 * registry as a second source for the CPU name. The statistics return 0 for an empty list, so a
 * row without results can still be formatted. MuLawInput and ExpandAndCopy use the two halves of
 * the same mu-law rule, one to compress the input and one to build the expansion table.
 */
#include "BenchSupport.h"

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// G.711 mu-law: sign, 3-bit segment and 4-bit mantissa of the biased
// magnitude, stored inverted.
BYTE CompressMuLaw(int nLinear) {
  const int kBias = 0x84;
  // 32635 + 132 is 32767, so the biased magnitude fits in 15 bits and the mask can start at
  // 0x4000.
  const int kClip = 32635;
  const int nSign = nLinear < 0 ? 0x80 : 0;
  int nMagnitude = std::min(nSign ? -nLinear : nLinear, kClip) + kBias;
  int nSegment = 7;
  // Finds the highest set bit: segment 7 for 0x4000, down to 0 for 0x80. The bias ensures that a
  // bit at 0x80 or above is set.
  for (int nMask = 0x4000; !(nMagnitude & nMask) && nSegment > 0; nMask >>= 1) --nSegment;
  // Takes the four bits below the leading one. For 1000 the biased value is 1132, the segment 3
  // and the mantissa 1, so the code is 0xCE.
  const int nMantissa = (nMagnitude >> (nSegment + 3)) & 0x0F;
  return static_cast<BYTE>(~(nSign | (nSegment << 4) | nMantissa));
}

// Undoes CompressMuLaw up to rounding: 0xCE inverts to 0x31, which gives (8 + 132) << 3 = 1120,
// less the bias 988, where 1000 went in. The largest magnitude is 32124, so the result fits in 16
// bits.
int16_t ExpandMuLaw(BYTE code) {
  const int u = ~code & 0xFF;
  const int nBiased = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return static_cast<int16_t>((u & 0x80) ? 0x84 - nBiased : nBiased - 0x84);
}

struct CExpansionTable {
  int16_t m_an[256];
  CExpansionTable() {
    for (int i = 0; i < 256; ++i) m_an[i] = ExpandMuLaw(static_cast<BYTE>(i));
  }
};

std::string ReadCpuModel() {
  // Wine maps the Unix root to drive Z:.
  HANDLE h = CreateFileA("Z:\\proc\\cpuinfo", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  // The zeroed buffer and the read of one byte less keep the text terminated for strstr, even if
  // the read fails.
  char szBuffer[8192] = {};
  DWORD cbRead = 0;
  ReadFile(h, szBuffer, sizeof(szBuffer) - 1, &cbRead, nullptr);
  CloseHandle(h);
  const char *pKey = strstr(szBuffer, "model name");
  const char *pColon = pKey ? strchr(pKey, ':') : nullptr;
  if (!pColon) return "";
  const char *pStart = pColon + 1 + strspn(pColon + 1, " \t");
  return std::string(pStart, strcspn(pStart, "\r\n"));
}

std::string ReadCpuModelFromRegistry() {
  char szName[256] = {};
  DWORD cb = sizeof(szName);
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                   "ProcessorNameString", RRF_RT_REG_SZ, nullptr, szName, &cb) != ERROR_SUCCESS)
    return "unknown CPU";
  return szName;
}

}  // namespace

double CounterSeconds(LONGLONG llTicks) {
  return static_cast<double>(llTicks) / static_cast<double>(CounterFrequency());
}

double CounterMicroseconds(LONGLONG llTicks) { return CounterSeconds(llTicks) * 1e6; }

double ProcessCpuSeconds() {
  FILETIME ftCreation, ftExit, ftKernel, ftUser;
  if (!GetProcessTimes(GetCurrentProcess(), &ftCreation, &ftExit, &ftKernel, &ftUser)) return 0;
  // A FILETIME is two 32-bit halves, joined here before the conversion to double.
  const auto ticks = [](const FILETIME &ft) {
    const ULONGLONG ull = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<double>(ull);
  };
  return (ticks(ftKernel) + ticks(ftUser)) / 1e7;  // units of 100 ns
}

namespace {

// The whole of a small file (a /proc entry reports no size), or "".
std::string ReadSmallFile(const std::string &path) {
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char szBuffer[4096];
  DWORD cbRead = 0;
  // Reads until a call returns no bytes, because the length is not known beforehand.
  while (ReadFile(h, szBuffer, sizeof(szBuffer), &cbRead, nullptr) && cbRead) {
    text.append(szBuffer, cbRead);
  }
  CloseHandle(h);
  return text;
}

// Z:\proc\<pid>\ of the wineserver whose environment names this program's
// WINEPREFIX (other prefixes have servers of their own), or "".
std::string FindServerProc() {
  char szPrefix[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("WINEPREFIX", szPrefix, sizeof(szPrefix))) return "";
  const std::string entry = std::string("WINEPREFIX=") + szPrefix;
  WIN32_FIND_DATAA fd;
  HANDLE hFind = FindFirstFileA("Z:\\proc\\*", &fd);
  if (hFind == INVALID_HANDLE_VALUE) return "";
  std::string found;
  do {
    // Process folders have numeric names; the others are skipped. In this do-while loop, continue
    // goes on to the condition, so the next entry is still fetched.
    if (fd.cFileName[0] < '0' || fd.cFileName[0] > '9') continue;
    const std::string dir = std::string("Z:\\proc\\") + fd.cFileName + "\\";
    if (ReadSmallFile(dir + "stat").find("(wineserver") == std::string::npos) continue;
    const std::string env = ReadSmallFile(dir + "environ");
    // The environment is a run of NUL-terminated strings. Each step passes one string and its
    // terminator, and the whole entry must match, so a longer path with the same beginning is not
    // taken.
    for (size_t i = 0; i < env.size(); i += strlen(env.c_str() + i) + 1) {
      if (entry == env.c_str() + i) found = dir;
    }
  } while (found.empty() && FindNextFileA(hFind, &fd));
  FindClose(hFind);
  return found;
}

}  // namespace

double ServerCpuSeconds() {
  // The search through /proc happens once, on the first call, and a failed search is remembered as
  // well.
  static const std::string s_dir = FindServerProc();
  if (s_dir.empty()) return -1;
  // utime and stime, in ticks of 10 ms, are the 12th and 13th fields after
  // the command name's closing parenthesis.
  const std::string stat = ReadSmallFile(s_dir + "stat");
  // The last parenthesis is used because the command name may itself contain parentheses or
  // spaces.
  const size_t iParen = stat.rfind(')');
  if (iParen == std::string::npos) return -1;
  const char *p = stat.c_str() + iParen + 1;
  unsigned long long aull[13] = {};
  for (unsigned long long &ull : aull) {
    while (*p == ' ') ++p;
    // On the state letter strtoull converts nothing and leaves p in place, so the loop below steps
    // over the word and its element stays 0. That puts the two times at indexes 11 and 12.
    ull = strtoull(p, const_cast<char **>(&p), 10);
    if (*p == ' ' || !*p) continue;
    while (*p && *p != ' ') ++p;  // the state letter
  }
  return static_cast<double>(aull[11] + aull[12]) / 100.0;
}

// The list is taken by value, so sorting leaves the caller's order alone.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Picks an existing value without interpolating: for four values and p = 0.5, 1.5 rounds to 2,
  // the third smallest.
  const size_t i = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[std::min(i, values.size() - 1)];
}

double Median(const std::vector<double> &values) { return Percentile(values, 0.5); }

double Minimum(const std::vector<double> &values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Maximum(const std::vector<double> &values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The format is applied to one double at a time, so it must hold exactly one floating-point
// conversion.
std::string Spread(const std::vector<double> &values, const char *pszFormat) {
  char szMed[32], szMin[32], szMax[32], sz[112];
  snprintf(szMed, sizeof(szMed), pszFormat, Median(values));
  snprintf(szMin, sizeof(szMin), pszFormat, Minimum(values));
  snprintf(szMax, sizeof(szMax), pszFormat, Maximum(values));
  snprintf(sz, sizeof(sz), "%s [%s..%s]", szMed, szMin, szMax);
  return sz;
}

std::string MachineDescription() {
  std::string cpu = ReadCpuModel();
  if (cpu.empty()) cpu = ReadCpuModelFromRegistry();
  SYSTEM_INFO si = {};
  GetSystemInfo(&si);
  typedef const char *(CDECL * PFN_WINEVERSION)();
  // Wine's ntdll exports wine_get_version and Windows' own does not, so a null pointer here means
  // Windows.
  const PFN_WINEVERSION pfnWineVersion = reinterpret_cast<PFN_WINEVERSION>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
  char szLine[512];
  snprintf(szLine, sizeof(szLine), "%s, %lu logical processors, %s%s", cpu.c_str(),
           static_cast<unsigned long>(si.dwNumberOfProcessors),
           pfnWineVersion ? "Wine " : "Windows", pfnWineVersion ? pfnWineVersion() : "");
  return szLine;
}

namespace {

// Committed private pages, from the address space itself: the heaps and
// every VirtualAlloc of the process lie in them.
SIZE_T CommittedPrivateBytes() {
  SIZE_T cb = 0;
  MEMORY_BASIC_INFORMATION mbi;
  // Walks the address space region by region from address 0, until VirtualQuery fails past the
  // last address it can describe.
  for (const BYTE *p = nullptr; VirtualQuery(p, &mbi, sizeof(mbi)) == sizeof(mbi);
       p = static_cast<const BYTE *>(mbi.BaseAddress) + mbi.RegionSize) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) cb += mbi.RegionSize;
    if (!mbi.RegionSize) break;
  }
  return cb;
}

// Handle values are multiples of 4, handed out lowest first: the open ones
// are counted up to a long run of values that are not open.
DWORD OpenHandleCount() {
  const DWORD kcMissingRun = 2048;
  DWORD cOpen = 0;
  DWORD cMissing = 0;
  // Ends after 2048 closed values in a row, a span of 8192; an open handle restarts the run.
  for (ULONG_PTR u = 4; cMissing < kcMissingRun; u += 4) {
    DWORD dwFlags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(u), &dwFlags)) {
      ++cOpen;
      cMissing = 0;
    } else {
      ++cMissing;
    }
  }
  return cOpen;
}

}  // namespace

CProcessUsage ProcessUsage() {
  // Zeroed first, so a failed query reports 0 for the private bytes.
  PROCESS_MEMORY_COUNTERS_EX pmc = {};
  pmc.cb = sizeof(pmc);
  K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&pmc),
                          sizeof(pmc));
  DWORD cHandles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &cHandles);
  return {pmc.PrivateUsage, cHandles, CommittedPrivateBytes(), OpenHandleCount()};
}

std::vector<BYTE> MuLawInput(size_t cb) {
  std::vector<BYTE> bytes(cb);
  uint32_t uNoise = 12345;
  for (size_t i = 0; i < cb; ++i) {
    uNoise = uNoise * 1664525u + 1013904223u;
    const double dTone =
        12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 16000.0);
    // The top 12 bits, shifted to -2048..2047. With the tone the sum stays within 14048 either
    // way, below the clip level.
    const int nNoise = static_cast<int>(uNoise >> 20) - 2048;
    // The first 256 bytes run through every code once, so an input of at least that size contains
    // them all.
    bytes[i] = i < 256 ? static_cast<BYTE>(i) : CompressMuLaw(static_cast<int>(dTone) + nNoise);
  }
  return bytes;
}

double ExpandAndCopy(const std::vector<BYTE> &input, size_t cbSample) {
  // Built on the first call and before the clock starts, so the table's cost is not in the result.
  static const CExpansionTable s_table;
  std::vector<int16_t> staging(cbSample);
  std::vector<BYTE> output(2 * cbSample);
  // A remainder shorter than cbSample is left out, and cbSample must not be 0.
  const size_t cSamples = input.size() / cbSample;
  volatile BYTE bSink = 0;  // keeps the copies from being optimised away
  const LONGLONG llStart = CounterNow();
  for (size_t s = 0; s < cSamples; ++s) {
    const BYTE *pIn = input.data() + s * cbSample;
    for (size_t i = 0; i < cbSample; ++i) staging[i] = s_table.m_an[pIn[i]];
    memcpy(output.data(), staging.data(), 2 * cbSample);
    bSink = bSink + output[s % output.size()];
  }
  return CounterSeconds(CounterNow() - llStart);
}

double MegabytesPerSecond(double dBytes, double dSeconds) {
  return dSeconds > 0 ? dBytes / dSeconds / 1e6 : 0;
}

double Mean(const std::vector<double> &values) {
  double d = 0;
  for (double v : values) d += v;
  return values.empty() ? 0 : d / static_cast<double>(values.size());
}
