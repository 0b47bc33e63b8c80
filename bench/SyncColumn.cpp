#include "SyncColumn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "GraphBench.h"
#include "Hooks.h"
#include "VendorDecoder.h"

namespace {

const DWORD kChildTimeoutMs = 30 * 60 * 1000;
const LONG kCheckPort = VD_MAX_PORTS - 1;  // above the ports the converters take
const char kChildSyncModules[] = "zelt_bench.exe\0ZeltAudioDecodeFilter.dll\0VendorDecoder.dll\0";

// --- Parent ------------------------------------------------------------------

std::wstring Widen(const char *psz) {
  std::wstring w;
  for (; *psz; ++psz) w += static_cast<wchar_t>(static_cast<unsigned char>(*psz));
  return w;
}

std::wstring ChildPath() {
  wchar_t wszPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, wszPath, MAX_PATH);
  std::wstring path(wszPath, cch);
  return path.substr(0, path.rfind(L'\\') + 1) + L"sync\\zelt_bench.exe";
}

// Runs the child to its end (bounded); its exit code, or a failure.
HRESULT RunChild(std::wstring commandLine) {
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  HRESULT hr = S_OK;
  DWORD dwExit = 1;
  if (WaitForSingleObject(pi.hProcess, kChildTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 10000);
    hr = VFW_E_TIMEOUT;
  } else if (!GetExitCodeProcess(pi.hProcess, &dwExit) || dwExit != 0) {
    hr = E_FAIL;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return hr;
}

HRESULT ReadColumn(const wchar_t *pszFile, CSyncColumn *pColumn) {
  HANDLE h = CreateFileW(pszFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD cbRead = 0;
  const BOOL bRead = ReadFile(h, pColumn, sizeof(*pColumn), &cbRead, nullptr);
  CloseHandle(h);
  return bRead && cbRead == sizeof(*pColumn) ? S_OK : E_FAIL;
}

// --- Child -------------------------------------------------------------------

volatile LONG g_cbChecked = 0;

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
  bOk = bOk && g_cbChecked == static_cast<LONG>(2 * sizeof(input));
  VD_CloseStream(kCheckPort);
  VD_SetDecodeCallback(kCheckPort, nullptr, nullptr);
  return bOk;
}

HRESULT MeasureSize(const CSyncRequest &request, const std::vector<BYTE> &input, int iSize,
                    CSyncColumn *pColumn) {
  const size_t cbSample = request.m_pcbSizes[iSize];
  const size_t cSamples = request.m_cbPerRun / cbSample ? request.m_cbPerRun / cbSample : 1;
  const int iFilter = HookedModuleIndex("ZeltAudioDecodeFilter.dll");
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
    pColumn->m_acTimeouts[iSize] += CountBetween(before, after, iFilter, CALL_WAITTIMEOUT);
  }
  const size_t cProfileSamples = ProfileSampleCount(request.m_cbProfile, cbSample);
  return ProfileGraph(PATH_ZELT_MARKED, input, cbSample, cProfileSamples,
                      &pColumn->m_profiles[iSize]);
}

HRESULT MeasureColumn(const CSyncRequest &request, CSyncColumn *pColumn) {
  pColumn->m_bDecodesInCall = LibraryDecodesInCall();
  if (!pColumn->m_bDecodesInCall) return E_FAIL;
  const std::vector<BYTE> input = MuLawInput(request.m_cbPerRun);
  CGraphRun warm;
  HRESULT hr = RunGraph(PATH_ZELT, input, 640, 50, 0, 0, &warm);
  if (FAILED(hr)) return hr;
  InstallHooks(kChildSyncModules);
  for (int i = 0; i < request.m_cSizes && i < CSyncColumn::kMaxSizes && SUCCEEDED(hr); ++i) {
    hr = MeasureSize(request, input, i, pColumn);
  }
  return hr;
}

}  // namespace

void MeasureSyncColumn(int argc, char **argv, CSyncColumn *pColumn) {
  memset(static_cast<void *>(pColumn), 0, sizeof(*pColumn));
  wchar_t wszDir[MAX_PATH], wszFile[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, wszDir) || !GetTempFileNameW(wszDir, L"zsc", 0, wszFile)) {
    pColumn->m_hr = HRESULT_FROM_WIN32(GetLastError());
    return;
  }
  std::wstring commandLine = L"\"" + ChildPath() + L"\"";
  for (int i = 1; i < argc; ++i) commandLine += L" \"" + Widen(argv[i]) + L"\"";
  commandLine += L" --sync-child \"" + std::wstring(wszFile) + L"\"";
  HRESULT hr = RunChild(commandLine);
  if (SUCCEEDED(hr)) hr = ReadColumn(wszFile, pColumn);
  DeleteFileW(wszFile);
  if (FAILED(hr)) pColumn->m_hr = hr;
}

int RunSyncChild(const CSyncRequest &request, const char *pszFile) {
  static CSyncColumn s_column;  // large: not on the stack
  s_column.m_nRuns = std::min(request.m_nRuns, CSyncColumn::kMaxRuns);
  s_column.m_hr = MeasureColumn(request, &s_column);
  HANDLE h = CreateFileA(pszFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD cbWritten = 0;
  const BOOL bWritten = WriteFile(h, &s_column, sizeof(s_column), &cbWritten, nullptr);
  CloseHandle(h);
  return bWritten && cbWritten == sizeof(s_column) ? 0 : 1;
}
