#include "BenchSupport.h"

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

LONGLONG CounterFrequency() {
  static LONGLONG s_llFrequency = [] {
    LARGE_INTEGER li;
    QueryPerformanceFrequency(&li);
    return li.QuadPart;
  }();
  return s_llFrequency;
}

// G.711 mu-law: sign, 3-bit segment and 4-bit mantissa of the biased
// magnitude, stored inverted.
BYTE CompressMuLaw(int nLinear) {
  const int kBias = 0x84;
  const int kClip = 32635;
  const int nSign = nLinear < 0 ? 0x80 : 0;
  int nMagnitude = std::min(nSign ? -nLinear : nLinear, kClip) + kBias;
  int nSegment = 7;
  for (int nMask = 0x4000; !(nMagnitude & nMask) && nSegment > 0; nMask >>= 1) --nSegment;
  const int nMantissa = (nMagnitude >> (nSegment + 3)) & 0x0F;
  return static_cast<BYTE>(~(nSign | (nSegment << 4) | nMantissa));
}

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
  HANDLE h = CreateFileA("Z:\\proc\\cpuinfo", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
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

LONGLONG CounterNow() {
  LARGE_INTEGER li;
  QueryPerformanceCounter(&li);
  return li.QuadPart;
}

double CounterSeconds(LONGLONG llTicks) {
  return static_cast<double>(llTicks) / static_cast<double>(CounterFrequency());
}

double CounterMicroseconds(LONGLONG llTicks) {
  return CounterSeconds(llTicks) * 1e6;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t i = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[std::min(i, values.size() - 1)];
}

double Median(const std::vector<double> &values) {
  return Percentile(values, 0.5);
}

double Minimum(const std::vector<double> &values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Maximum(const std::vector<double> &values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string MachineDescription() {
  std::string cpu = ReadCpuModel();
  if (cpu.empty()) cpu = ReadCpuModelFromRegistry();
  SYSTEM_INFO si = {};
  GetSystemInfo(&si);
  typedef const char *(CDECL * PFN_WINEVERSION)();
  const PFN_WINEVERSION pfnWineVersion = reinterpret_cast<PFN_WINEVERSION>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
  char szLine[512];
  snprintf(szLine, sizeof(szLine), "%s, %lu logical processors, %s%s", cpu.c_str(),
           static_cast<unsigned long>(si.dwNumberOfProcessors), pfnWineVersion ? "Wine " : "Windows",
           pfnWineVersion ? pfnWineVersion() : "");
  return szLine;
}

namespace {

// Committed private pages, from the address space itself: the heaps and
// every VirtualAlloc of the process lie in them.
SIZE_T CommittedPrivateBytes() {
  SIZE_T cb = 0;
  MEMORY_BASIC_INFORMATION mbi;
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
    const double dTone = 12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 16000.0);
    const int nNoise = static_cast<int>(uNoise >> 20) - 2048;
    bytes[i] = i < 256 ? static_cast<BYTE>(i) : CompressMuLaw(static_cast<int>(dTone) + nNoise);
  }
  return bytes;
}

double ExpandAndCopy(const std::vector<BYTE> &input, size_t cbSample) {
  static const CExpansionTable s_table;
  std::vector<int16_t> staging(cbSample);
  std::vector<BYTE> output(2 * cbSample);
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
