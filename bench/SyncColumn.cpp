/*
 * Measures one column of figures in a second process and carries it back as the raw bytes of a
 * CSyncColumn. In the parent, MeasureSyncColumn creates a temporary file, starts the child with
 * its own arguments plus that file's name, waits for it to exit and reads the struct back. In the
 * child, RunSyncChild fills a static column through MeasureColumn and writes it out whether or not
 * the measurement succeeded. The exit code therefore tells whether the file was written, while
 * m_hr inside it tells how the measurement went.
 */
#include "SyncColumn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "CallCounts.h"
#include "ChildProcess.h"
#include "GraphBench.h"
#include "Hooks.h"
#include "VendorDecoder.h"

namespace {

const DWORD kChildTimeoutMs = 30 * 60 * 1000;
const LONG kCheckPort = VD_MAX_PORTS - 1;  // above the ports the converters take
// Names separated by nulls; the written last \0 and the literal's own terminator together leave an
// empty name at the end.
const char kChildSyncModules[] = "zelt_bench.exe\0ZeltAudioDecodeFilter.dll\0VendorDecoder.dll\0";

// --- Parent ------------------------------------------------------------------

std::wstring Widen(const char *psz) {
  // The cast through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  // No code page is consulted.
  std::wstring w;
  for (; *psz; ++psz) w += static_cast<wchar_t>(static_cast<unsigned char>(*psz));
  return w;
}

std::wstring ChildPath() {
  wchar_t wszPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, wszPath, MAX_PATH);
  std::wstring path(wszPath, cch);
  // The + 1 keeps the backslash, so C:\bin\zelt_bench.exe gives C:\bin\sync\zelt_bench.exe.
  return path.substr(0, path.rfind(L'\\') + 1) + L"sync\\zelt_bench.exe";
}

// Runs the child to its end (bounded); S_OK when it exited with 0.
HRESULT RunChild(const std::wstring &commandLine) {
  CChildProcess child;
  const HRESULT hr = child.Start(std::wstring(), commandLine);
  if (FAILED(hr)) return hr;
  if (!child.Wait(kChildTimeoutMs)) return VFW_E_TIMEOUT;
  return child.ExitCode() == 0 ? S_OK : E_FAIL;
}

HRESULT ReadColumn(const wchar_t *pszFile, CSyncColumn *pColumn) {
  HANDLE h = CreateFileW(pszFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD cbRead = 0;
  const BOOL bRead = ReadFile(h, pColumn, sizeof(*pColumn), &cbRead, nullptr);
  CloseHandle(h);
  // GetTempFileNameW has already created the file empty, so opening it proves nothing; the exact
  // size shows that the child wrote a whole column.
  return bRead && cbRead == sizeof(*pColumn) ? S_OK : E_FAIL;
}

// --- Child -------------------------------------------------------------------

volatile LONG g_cbChecked = 0;

// Interlocked, because a library with its own decoding thread would call this while
// LibraryDecodesInCall reads the total.
void CALLBACK CountingCallback(LONG, BYTE *, LONG cbBuffer, DecoderFrameInfo *, void *, DWORD) {
  InterlockedExchangeAdd(&g_cbChecked, cbBuffer);
}

// The library loaded here decodes inside VD_InputData: all the PCM of an
// input has reached the callback when the call returns.
BOOL LibraryDecodesInCall() {
  BYTE header[VD_STREAM_HEADER_SIZE] = {};
  for (int i = 0; i < 4; ++i) header[i] = static_cast<BYTE>(VD_STREAM_HEADER_MAGIC >> (8 * i));
  const BYTE input[3 * VD_MAX_FRAME_BYTES / 2] = {};
  g_cbChecked = 0;
  BOOL bOk = VD_SetDecodeCallback(kCheckPort, CountingCallback, nullptr) &&
             VD_OpenStream(kCheckPort, header, sizeof(header), 65536) && VD_Play(kCheckPort, 0) &&
             VD_InputData(kCheckPort, input, sizeof(input));
  // Each mu-law byte becomes one 16-bit sample, so twice the input is due. The total is read
  // straight after VD_InputData: PCM delivered later by another thread leaves it short, and the
  // check fails.
  bOk = bOk && g_cbChecked == static_cast<LONG>(2 * sizeof(input));
  VD_CloseStream(kCheckPort);
  VD_SetDecodeCallback(kCheckPort, nullptr, nullptr);
  return bOk;
}

struct CSyncRequest {
  int m_nRuns;
  size_t m_cbPerRun;
  size_t m_cbProfile;  // input bytes of each profile run
};

HRESULT MeasureSize(const CSyncRequest &request, const std::vector<BYTE> &input, int iSize,
                    CSyncColumn *pColumn) {
  const size_t cbSample = kSampleSizes[iSize];
  // Whole samples only, and at least one: 1,000,000 bytes in 640-byte samples make 1562, leaving
  // 320 bytes unused.
  const size_t cSamples = request.m_cbPerRun / cbSample ? request.m_cbPerRun / cbSample : 1;
  const int iFilter = HookedModuleIndex("ZeltAudioDecodeFilter.dll");
  // RunSyncChild has capped m_nRuns at kMaxRuns, which keeps r inside the column's arrays.
  for (int r = 0; r < pColumn->m_nRuns; ++r) {
    CGraphRun run;
    CCallCounts before, after;
    SnapshotCounts(&before);
    const HRESULT hr = RunGraph(PATH_ZELT, input, cbSample, cSamples, 0, 0, &run);
    SnapshotCounts(&after);
    if (FAILED(hr)) return hr;
    const double dIn = static_cast<double>(run.m_cbIn);
    pColumn->m_adMBps[iSize][r] = MegabytesPerSecond(dIn, run.m_dSeconds);
    pColumn->m_adOut[iSize][r] = static_cast<double>(run.m_cbOut) / (2.0 * dIn);
    pColumn->m_adCpuUs[iSize][r] = 1e6 * run.m_dCpuSeconds / static_cast<double>(cSamples);
    pColumn->m_adServerUs[iSize][r] = 1e6 * run.m_dServerCpuSeconds / static_cast<double>(cSamples);
    // Summed over the runs, so it relies on the column starting out zeroed.
    pColumn->m_acTimeouts[iSize] += CountBetween(before, after, iFilter, CALL_WAITTIMEOUT);
  }
  // The profile is a separate run on the marked path, so the figures above come from the unmarked
  // one.
  const size_t cProfileSamples = ProfileSampleCount(request.m_cbProfile, cbSample);
  return ProfileGraph(PATH_ZELT_MARKED, input, cbSample, cProfileSamples,
                      &pColumn->m_profiles[iSize]);
}

HRESULT MeasureColumn(const CSyncRequest &request, CSyncColumn *pColumn) {
  pColumn->m_bDecodesInCall = LibraryDecodesInCall();
  // Figures from a library that hands over to a thread would be wrong for this column, so nothing
  // is measured then.
  if (!pColumn->m_bDecodesInCall) return E_FAIL;
  const std::vector<BYTE> input = MuLawInput(request.m_cbPerRun);
  CGraphRun warm;
  // The result of this short run is discarded, which keeps first-use costs out of the recorded
  // figures.
  HRESULT hr = RunGraph(PATH_ZELT, input, 640, 50, 0, 0, &warm);
  if (FAILED(hr)) return hr;
  InstallHooks(kChildSyncModules);
  for (int i = 0; i < kcSampleSizes && SUCCEEDED(hr); ++i) {
    hr = MeasureSize(request, input, i, pColumn);
  }
  return hr;
}

}  // namespace

void MeasureSyncColumn(int argc, char **argv, CSyncColumn *pColumn) {
  // If the child cannot be started, m_nRuns stays 0 and TakeSyncColumn copies no runs.
  memset(static_cast<void *>(pColumn), 0, sizeof(*pColumn));
  wchar_t wszDir[MAX_PATH], wszFile[MAX_PATH];
  HRESULT hr = S_OK;
  if (!GetTempPathW(MAX_PATH, wszDir) || !GetTempFileNameW(wszDir, L"zsc", 0, wszFile)) {
    hr = HRESULT_FROM_WIN32(GetLastError());
  } else {
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) args.push_back(Widen(argv[i]));
    args.insert(args.end(), {L"--sync-child", wszFile});
    hr = RunChild(CommandLine(ChildPath(), args));
    if (SUCCEEDED(hr)) hr = ReadColumn(wszFile, pColumn);
    DeleteFileW(wszFile);
  }
  // Replaces m_hr only when the transport failed; otherwise the child's own result stands.
  if (FAILED(hr)) pColumn->m_hr = hr;
  printf(
      "(a0) in a child process, bin\\sync\\zelt_bench.exe beside the sync VendorDecoder.dll:"
      " %s\n",
      SUCCEEDED(pColumn->m_hr) ? "ok, the library decodes inside VD_InputData" : "FAILED");
  Check(pColumn->m_hr, "(a0) child process");
}

int RunSyncChild(const CBenchOptions &o) {
  static CSyncColumn s_column;  // large: not on the stack
  const CSyncRequest request = {o.m_nRuns, o.m_cbPerRun, o.m_cbProfile};
  // A request for 100 runs is cut to 64 here, so this column can rest on fewer runs than the
  // parent's own.
  s_column.m_nRuns = std::min(request.m_nRuns, CSyncColumn::kMaxRuns);
  s_column.m_hr = MeasureColumn(request, &s_column);
  HANDLE h = CreateFileA(o.m_pszSyncChild, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD cbWritten = 0;
  const BOOL bWritten = WriteFile(h, &s_column, sizeof(s_column), &cbWritten, nullptr);
  CloseHandle(h);
  return bWritten && cbWritten == sizeof(s_column) ? 0 : 1;
}
