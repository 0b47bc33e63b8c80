/*
 * Times zeltdec.exe on a folder of generated stream files, one child process for each run, and
 * prints a row of rates for each job count. RunArchiveBench prints the header, then MeasureArchive
 * builds a work folder under the temp directory, hands it to MeasureRow for each job count and
 * removes it again. A run yields two times, the clock around the child process and the figure
 * parsed from the child's printed summary, and the rates are derived from both. ArchiveFor sets
 * the folder's size for the header, the files and the rates alike. A failure ends the series after
 * the current row.
 */
#include "ArchiveBench.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ChildProcess.h"

namespace {

const int kJobCounts[] = {1, 2, 4, 8};
const DWORD kBytesPerSecond = 16000;  // one mu-law byte per 16 kHz sample
// The limit for one run, 300 seconds; a run that has not ended by then counts as failed.
const DWORD kRunTimeoutMs = 300000;

struct CArchive {
  int m_cFiles;
  double m_dSecondsPerFile;
};

// The result keeps its trailing separator, so a file name can be appended directly. Without a
// separator in the path, npos + 1 wraps to 0 and the result is empty.
std::wstring BenchDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, cch);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Low byte first, as RIFF stores its sizes: 16000 (0x3E80) becomes 80 3E 00 00.
void PutDword(std::vector<BYTE> *pOut, DWORD dw) {
  for (int i = 0; i < 4; ++i) pOut->push_back(static_cast<BYTE>(dw >> (8 * i)));
}

// A vendor stream file: tag 0x6B68, 16 kHz mono, as zeltdec encode writes it.
std::vector<BYTE> VendorFile(const std::vector<BYTE> &codes) {
  const BYTE fmt[18] = {0x68, 0x6B, 1, 0, 0x80, 0x3E, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
  std::vector<BYTE> file = {'R', 'I', 'F', 'F'};
  // The RIFF size covers what follows it: "WAVE", two 8-byte chunk headers, the 18 format bytes
  // and the codes, so 8000 codes give 8038.
  PutDword(&file, static_cast<DWORD>(4 + 8 + sizeof(fmt) + 8 + codes.size()));
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutDword(&file, sizeof(fmt));
  file.insert(file.end(), fmt, fmt + sizeof(fmt));
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  PutDword(&file, static_cast<DWORD>(codes.size()));
  file.insert(file.end(), codes.begin(), codes.end());
  return file;
}

bool WriteFileBytes(const std::wstring &path, const std::vector<BYTE> &bytes) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD cb = 0;
  const BOOL bOk = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cb, nullptr);
  CloseHandle(h);
  // A short write is a failure too, since the file's headers would promise more bytes than it
  // holds.
  return bOk && cb == bytes.size();
}

// Counting from 1000 gives the names equal width. RemoveWork rebuilds the same names from the
// index, so both must use this function.
std::wstring FileName(int i, const wchar_t *pExtension) {
  return std::to_wstring(1000 + i) + pExtension;
}

// The input folder: files cut one after another from the same mu-law bytes.
bool MakeInputs(const std::wstring &dir, const CArchive &archive) {
  // 0.5 s gives 8000 bytes a file and 4 s gives 64000.
  const size_t cbFile = static_cast<size_t>(archive.m_dSecondsPerFile * kBytesPerSecond);
  const std::vector<BYTE> input = MuLawInput(cbFile * archive.m_cFiles);
  CreateDirectoryW(dir.c_str(), nullptr);
  for (int i = 0; i < archive.m_cFiles; ++i) {
    const auto first = input.begin() + static_cast<ptrdiff_t>(i * cbFile);
    const std::wstring name = dir + L"\\" + FileName(i, L".vnd");
    if (!WriteFileBytes(name, VendorFile(std::vector<BYTE>(first, first + cbFile)))) return false;
  }
  return true;
}

struct CRun {
  bool m_bOk;
  double m_dWallSeconds;  // its start to its end
  double m_dOwnSeconds;   // as zeltdec's summary says
};

// Its summary must say that every file was decoded.
bool ParseSummary(const std::string &out, int cFiles, double *pdSeconds) {
  // The search starts from the last "decoded " in the output, so earlier lines with that word do
  // not matter.
  const size_t n = out.rfind("decoded ");
  int cDecoded = 0, cAll = 0;
  const char *pszIn = n == std::string::npos ? nullptr : strstr(out.c_str() + n, " of audio in ");
  if (!pszIn || sscanf(out.c_str() + n, "decoded %d of %d files", &cDecoded, &cAll) != 2)
    return false;
  *pdSeconds = atof(pszIn + strlen(" of audio in "));
  // The time is already stored here even if the counts differ, so the caller must go by the return
  // value.
  return cDecoded == cFiles && cAll == cFiles;
}

// All runs share one out folder, which is why --overwrite is passed: from the second run on, the
// files are already there. If the child cannot be started, the result stays false with zero times.
CRun RunZeltdec(const std::wstring &work, int cJobs, int cFiles) {
  CRun run = {false, 0, 0};
  const std::wstring exe = BenchDirectory() + L"zeltdec.exe";
  CChildOptions options;
  options.m_directory = work;
  options.m_bCaptureOutput = true;
  CChildProcess zeltdec;
  const LONGLONG llStart = CounterNow();
  if (SUCCEEDED(zeltdec.Start(exe,
                              CommandLine(exe, {L"decode", L"-o", work + L"\\out", L"--overwrite",
                                                L"--jobs", std::to_wstring(cJobs), work + L"\\in"}),
                              options))) {
    const bool bEnded = zeltdec.Wait(kRunTimeoutMs);
    // The clock is read before the output is parsed, so parsing is not part of the wall time.
    run.m_dWallSeconds = CounterSeconds(CounterNow() - llStart);
    // The exit code and the output are looked at only after the child has ended in time.
    run.m_bOk = bEnded && zeltdec.ExitCode() == 0 &&
                ParseSummary(zeltdec.Output(), cFiles, &run.m_dOwnSeconds);
  }
  return run;
}

// What MakeInputs and the runs made, and nothing else.
void RemoveWork(const std::wstring &work, int cFiles) {
  // Results of the deletes are ignored, so this also works when MakeInputs stopped halfway or a
  // run wrote no output.
  for (int i = 0; i < cFiles; ++i) {
    DeleteFileW((work + L"\\in\\" + FileName(i, L".vnd")).c_str());
    DeleteFileW((work + L"\\out\\" + FileName(i, L".wav")).c_str());
  }
  // RemoveDirectoryW takes only empty folders, so the inner ones go first, and a folder that holds
  // any other file stays.
  RemoveDirectoryW((work + L"\\in").c_str());
  RemoveDirectoryW((work + L"\\out").c_str());
  RemoveDirectoryW(work.c_str());
}

// "median [min..max]"
std::string Range(const std::vector<double> &v) {
  char sz[64];
  snprintf(sz, sizeof(sz), "%.1f [%.1f..%.1f]", Median(v), Minimum(v), Maximum(v));
  return sz;
}

// nRuns runs at cJobs; returns the number of runs that failed.
int MeasureRow(const std::wstring &work, const CArchive &archive, int cJobs, int nRuns,
               CArchiveRow *pRow) {
  pRow->m_cJobs = cJobs;
  int cFailures = 0;
  for (int r = 0; r < nRuns; ++r) {
    const CRun run = RunZeltdec(work, cJobs, archive.m_cFiles);
    // A failed run adds no value to the three lists, so they keep equal lengths. The test for zero
    // also protects the divisions below.
    if (!run.m_bOk || run.m_dOwnSeconds <= 0) {
      ++cFailures;
      continue;
    }
    pRow->m_command.push_back(archive.m_cFiles / run.m_dWallSeconds);
    pRow->m_own.push_back(archive.m_cFiles / run.m_dOwnSeconds);
    // Seconds of audio per second of work: 64 files of 4 s in 2 s give 128.
    pRow->m_speed.push_back(archive.m_cFiles * archive.m_dSecondsPerFile / run.m_dOwnSeconds);
  }
  return cFailures;
}

void PrintHeader(const CArchive &archive, int nRuns) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  printf(
      "\n6. Archive decode: zeltdec.exe decode -o OUT --overwrite --jobs N IN, a process per run;\n"
      "   %d vendor stream files of %.1f s (16 kHz), %lu processors; median [min..max] of %d\n"
      "   runs. files/s over the whole command (Wine's process start and the folder walk\n"
      "   included) and over the time in zeltdec's summary; scaling = files/s (command) / that\n"
      "   of --jobs 1. Under Wine every event and wait of the graphs goes through the one\n"
      "   wineserver thread, which bounds the scaling.\n",
      archive.m_cFiles, archive.m_dSecondsPerFile, info.dwNumberOfProcessors, nRuns);
  printf("%-6s | %-24s | %-24s | %-7s | %s\n", "--jobs", "files/s (command)", "files/s (zeltdec)",
         "scaling", "x real time (zeltdec)");
}

CArchive ArchiveFor(bool bSmoke) { return bSmoke ? CArchive{8, 0.5} : CArchive{64, 4.0}; }

}  // namespace

int MeasureArchive(int nRuns, bool bSmoke, const std::vector<int> &cJobs,
                   std::vector<CArchiveRow> *pRows) {
  const CArchive archive = ArchiveFor(bSmoke);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps two benchmarks running at once out of each other's folder.
  const std::wstring work =
      std::wstring(temp) + L"zelt_bench_archive_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(work.c_str(), nullptr);
  // Inputs that could not be written count as one failure, which also keeps the loop from
  // starting, so no row is added.
  int cFailures = MakeInputs(work + L"\\in", archive) ? 0 : 1;
  for (size_t i = 0; i < cJobs.size() && !cFailures; ++i) {
    pRows->emplace_back();
    cFailures += MeasureRow(work, archive, cJobs[i], nRuns, &pRows->back());
  }
  RemoveWork(work, archive.m_cFiles);
  return cFailures;
}

int RunArchiveBench(int nRuns, bool bSmoke) {
  PrintHeader(ArchiveFor(bSmoke), nRuns);
  std::vector<int> cJobs(std::begin(kJobCounts), std::end(kJobCounts));
  // A smoke run keeps the first two counts, 1 and 2.
  if (bSmoke) cJobs.resize(2);
  std::vector<CArchiveRow> rows;
  const int cFailures = MeasureArchive(nRuns, bSmoke, cJobs, &rows);
  double dBaseline = 0;
  for (const CArchiveRow &row : rows) {
    if (row.m_command.empty()) {
      printf("%-6d | FAILED: no run decoded every file\n", row.m_cJobs);
      continue;
    }
    // The row for one job must come before the others, as they divide by its median: 10 files/s
    // there and 35 at four jobs print 3.50. Without a baseline the column shows 0.00.
    if (row.m_cJobs == 1) dBaseline = Median(row.m_command);
    printf("%-6d | %-24s | %-24s | %7.2f | %.0f\n", row.m_cJobs, Range(row.m_command).c_str(),
           Range(row.m_own).c_str(), dBaseline > 0 ? Median(row.m_command) / dBaseline : 0,
           Median(row.m_speed));
  }
  if (cFailures) printf("FAILED: %d archive runs did not decode every file\n", cFailures);
  return cFailures;
}
