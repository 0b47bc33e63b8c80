// zelt_bench_mft: the decoder MFT beside the filter, in both trees, on the
// same input in the same run: for each sample size the filter's (a) column
// (a graph with the stand-in library), the MFT's ProcessInput/ProcessOutput
// and a source reader that inserts the registered MFT (and, for what the
// reader itself costs, one that reads the stream undecoded). It registers the
// module for the reader and unregisters it at the end: scripts/bench.sh
// runs it in a prefix of its own.
//
//   zelt_bench_mft [--runs N] [--mib N]
// Prints "mft SIZE FILTER MFT READER BARE" lines: MB/s of input, median of the runs.
#include <windows.h>
#include <mfapi.h>

#include <cstdio>
#include <vector>

#include "BenchOptions.h"
#include "BenchSupport.h"
#include "GraphBench.h"
#include "MftBench.h"

namespace {

HRESULT CallModule(const char *pszExport) {
  auto pfn = reinterpret_cast<HRESULT(STDAPICALLTYPE *)()>(reinterpret_cast<void *>(
      GetProcAddress(GetModuleHandleW(L"ZeltAudioDecodeFilter.dll"), pszExport)));
  return pfn ? pfn() : E_NOINTERFACE;
}

void PrintRow(const CBenchOptions &o, const std::vector<BYTE> &input, size_t cbSample) {
  const size_t cSamples = o.m_cbPerRun / cbSample ? o.m_cbPerRun / cbSample : 1;
  std::vector<double> filter, mft, reader, bare;
  for (int r = 0; r < o.m_nRuns; ++r) {
    CGraphRun run;
    Check(RunGraph(PATH_ZELT, input, cbSample, cSamples, 0, 0, &run), "graph (a)");
    if (OutputShare(run) <= 0) AddFailures(1);
    filter.push_back(MegabytesPerSecond(static_cast<double>(run.m_cbIn), run.m_dSeconds));
    mft.push_back(MftMegabytesPerSecond(input, cbSample, cSamples));
    reader.push_back(ReaderMegabytesPerSecond(input, cbSample, cSamples, true));
    bare.push_back(ReaderMegabytesPerSecond(input, cbSample, cSamples, false));
  }
  printf("mft %zu %.1f %.1f %.1f %.1f\n", cbSample, Median(filter), Median(mft), Median(reader),
         Median(bare));
}

}  // namespace

int main(int argc, char **argv) {
  const CBenchOptions o = RowOptions(argc, argv);
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  Check(MFStartup(MF_VERSION, MFSTARTUP_FULL), "MFStartup");
  const std::vector<BYTE> input = MuLawInput(o.m_cbPerRun);
  Check(LoadDecoderModule(), "loading ZeltAudioDecodeFilter.dll");
  Check(CallModule("DllRegisterServer"), "DllRegisterServer");
  CGraphRun warm;
  Check(RunGraph(PATH_ZELT, input, 640, 50, 0, 0, &warm), "warm-up (a)");
  MftMegabytesPerSecond(input, 640, 50);
  for (size_t cbSample : kSampleSizes) PrintRow(o, input, cbSample);
  CallModule("DllUnregisterServer");
  MFShutdown();
  CoUninitialize();
  return FailureCount() ? 1 : 0;
}
