// The plan of an archive decode: files and folders walked, each input's
// output named, clashes and outputs over inputs refused (by file identity,
// through links), and outputs an earlier run completed left alone.
#include "Archive.h"

#include "FileIdentity.h"
#include "Paths.h"
#include "WaveProbe.h"
#include "ZeltUids.h"

#include <algorithm>
#include <map>

namespace {

// Paths compare as the file system does: case-insensitively, in full.
std::wstring Key(const std::wstring &path) {
  // Used only for comparing, never for opening or showing: two spellings that differ in case give
  // one key.
  std::wstring key = FullPath(path);
  if (!key.empty()) CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  return key;
}

// The name without its extension (after the base name's first character).
std::wstring WithoutExtension(const std::wstring &name, size_t nBase) {
  // nBase keeps a dot in a folder name from counting: in v1.0\take the dot is at 2 and the base
  // name starts at 5, so nothing is cut.
  const size_t nDot = name.find_last_of(L'.');
  return nDot != std::wstring::npos && nDot > nBase ? name.substr(0, nDot) : name;
}

bool EndsWithNoCase(const std::wstring &text, const wchar_t *pEnd) {
  // The length test comes first, so that the pointer below cannot land before the start of the
  // text.
  const size_t cch = wcslen(pEnd);
  return text.size() >= cch && _wcsicmp(text.c_str() + text.size() - cch, pEnd) == 0;
}

// The relative name with its extension replaced by .wav; an inner .vnd or
// .vendor (x.vnd.wav) goes too.
std::wstring OutputName(const std::wstring &relative) {
  // For cd1\Song.VND.wav the base name starts at 4; the first cut leaves cd1\Song.VND, the second
  // cd1\Song, and the result is cd1\Song.wav. Only backslashes are looked for, so callers pass
  // either a bare name or one joined with them.
  const size_t nSlash = relative.find_last_of(L'\\');
  const size_t nBase = nSlash == std::wstring::npos ? 0 : nSlash + 1;
  std::wstring name = WithoutExtension(relative, nBase);
  if (EndsWithNoCase(name, L".vnd") || EndsWithNoCase(name, L".vendor")) {
    name = WithoutExtension(name, nBase);
  }
  return name + L".wav";
}

// The output is no older than the input: an input changed since is decoded again.
bool IsUpToDate(const CFileName &out, const CFileName &in) {
  WIN32_FILE_ATTRIBUTE_DATA outData, inData;
  return GetFileAttributesExW(out.m_path.c_str(), GetFileExInfoStandard, &outData) &&
         GetFileAttributesExW(in.m_path.c_str(), GetFileExInfoStandard, &inData) &&
         CompareFileTime(&outData.ftLastWriteTime, &inData.ftLastWriteTime) >= 0;
}

// If the listing breaks off midway, the entries found so far are returned along with the error, so
// a caller has to look at both.
std::vector<WIN32_FIND_DATAW> ListFolder(const std::wstring &path, DWORD *pdwError) {
  std::vector<WIN32_FIND_DATAW> entries;
  WIN32_FIND_DATAW found;
  const HANDLE hFind = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (hFind == INVALID_HANDLE_VALUE) {
    const DWORD dwError = GetLastError();
    *pdwError = dwError == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : dwError;  // nothing in it
    return entries;
  }
  do {
    // Walk would otherwise enter the same folder again without end.
    if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) {
      entries.push_back(found);
    }
  } while (FindNextFileW(hFind, &found));
  // Read before FindClose, which could replace the last error.
  const DWORD dwEnd = GetLastError();
  *pdwError = dwEnd == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : dwEnd;
  FindClose(hFind);
  // By character code, whatever the file system's order, so runs over the same folder plan alike;
  // B.wav comes before a.wav.
  std::sort(entries.begin(), entries.end(),
            [](const WIN32_FIND_DATAW &a, const WIN32_FIND_DATAW &b) {
              return wcscmp(a.cFileName, b.cFileName) < 0;
            });
  return entries;
}

// The tally of one folder given as input, subfolders included. Walk passes it down by pointer, and
// AddInput turns it into one line.
struct CFolderCount {
  size_t m_cStreams = 0;
  size_t m_cUnreadable = 0;
  size_t m_cOther = 0;
};

// Collects jobs through AddInput, then settles their outputs in Finish. Finish is called once,
// after the last input: it compares all jobs with each other and moves the plan out.
class CPlanner {
public:
  explicit CPlanner(const CDecodeOptions &options)
      : m_outDir(options.m_outDir), m_outKey(Key(options.m_outDir.m_path)),
        m_bOverwrite(options.m_bOverwrite) {}

  void AddInput(const CFileName &in) {
    const DWORD dwAttributes = GetFileAttributesW(in.m_path.c_str());
    // A path whose attributes cannot be read is treated as a file, so that a failed probe in
    // AddFile turns it into a failed job with its error text.
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      AddFile(in, OutputName(in.m_path.substr(in.m_path.find_last_of(L"\\/") + 1)), in.m_shown,
              nullptr);
      return;
    }
    CFolderCount count;
    Walk(in, std::wstring(), &count);
    // Gives, for example, "music: 2 vendor streams, 1 unreadable file, 3 other files skipped".
    std::wstring line = in.m_shown + L": " + Count(count.m_cStreams, L"vendor stream");
    if (count.m_cUnreadable) line += L", " + Count(count.m_cUnreadable, L"unreadable file");
    m_plan.m_folderLines.push_back(line + L", " + Count(count.m_cOther, L"other file") +
                                   L" skipped");
  }

  // Before any output is written: an output that is an input of the run
  // (itself or another, by name or through a link) is refused.
  CArchivePlan Finish() {
    std::map<CFileIdentity, size_t> inputs;
    // Failed jobs go in as well, so their files are not overwritten either. For a file given
    // twice, emplace keeps the first index.
    for (size_t i = 0; i < m_plan.m_jobs.size(); ++i) {
      CFileIdentity identity;
      if (FileIdentity(m_plan.m_jobs[i].m_in, &identity)) inputs.emplace(identity, i);
    }
    std::map<std::wstring, size_t> outputs;
    for (size_t i = 0; i < m_plan.m_jobs.size(); ++i) {
      CArchiveJob &job = m_plan.m_jobs[i];
      if (job.m_state != JOB_PENDING) continue;
      const std::wstring key = Key(job.m_out.m_path);
      CFileIdentity identity;
      const auto input = FileIdentity(job.m_out, &identity) ? inputs.find(identity) : inputs.end();
      // The key catches an output with the input's own path even when no identity could be had;
      // the identity catches the same file under another name.
      if (key == Key(job.m_in.m_path) || (input != inputs.end() && input->second == i)) {
        Refuse(&job, ZELTDEC_OUTPUT,
               Format(L"%ls: the output would replace the input", job.m_in.Shown()));
        continue;
      }
      if (input != inputs.end()) {
        Refuse(&job, ZELTDEC_OUTPUT,
               Format(L"%ls: its output %ls is the input %ls", job.m_in.Shown(), job.m_out.Shown(),
                      m_plan.m_jobs[input->second].m_in.Shown()));
        continue;
      }
      // The first job to claim a path keeps it: a\x.wav and b\x.wav, both given by name, lead to
      // the same x.wav, and the second is refused. The claim is made before the skip test, so a
      // skipped job holds its output too.
      const auto placed = outputs.emplace(key, i);
      if (!placed.second) {
        const CArchiveJob &first = m_plan.m_jobs[placed.first->second];
        Refuse(&job, ZELTDEC_OUTPUT,
               Format(L"%ls: its output %ls is also that of %ls", job.m_in.Shown(),
                      job.m_out.Shown(), first.m_in.Shown()));
      } else if (!m_bOverwrite && job.m_bVendor && IsCompleteOutput(job.m_out) &&
                 IsUpToDate(job.m_out, job.m_in)) {
        job.m_state = JOB_SKIPPED;
      }
    }
    return std::move(m_plan);
  }

private:
  // Sets state, exit code and message together, so that no job planned here is failed without a
  // reason to show.
  static void Refuse(CArchiveJob *pJob, int nExit, std::wstring message) {
    pJob->m_state = JOB_FAILED;
    pJob->m_nExit = nExit;
    pJob->m_message = std::move(message);
  }

  // An output that cannot be probed counts as incomplete, which means it is decoded again rather
  // than reported.
  static bool IsCompleteOutput(const CFileName &out) {
    CWaveProbe probe;
    DWORD dwError;
    return ProbeWave(out.m_path, &probe, &dwError) && probe.m_bComplete &&
           probe.m_wFormatTag == WAVE_FORMAT_PCM;
  }

  // relative: the output's name below OUTDIR. With pCount (a file found in
  // a folder) only vendor streams and unreadable files become jobs.
  void AddFile(const CFileName &in, const std::wstring &relative, const std::wstring &label,
               CFolderCount *pCount) {
    CWaveProbe probe;
    DWORD dwError = ERROR_SUCCESS;
    const bool bRead = ProbeWave(in.m_path, &probe, &dwError);
    const bool bVendor = bRead && probe.m_bWave && probe.m_wFormatTag == WAVE_FORMAT_VENDOR;
    if (pCount && bRead && !bVendor) {
      ++pCount->m_cOther;
      return;
    }
    // A readable file of another kind has returned above, so with pCount set, not vendor can only
    // mean unreadable.
    if (pCount) ++(bVendor ? pCount->m_cStreams : pCount->m_cUnreadable);
    CArchiveJob job;
    job.m_in = in;
    job.m_out = m_outDir.Child(relative);
    // For cd1\Song.wav the folder is cd1 below OUTDIR; without a backslash it is OUTDIR itself.
    const size_t nSlash = relative.find_last_of(L'\\');
    job.m_outFolder =
        nSlash == std::wstring::npos ? m_outDir : m_outDir.Child(relative.substr(0, nSlash));
    job.m_label = label;
    job.m_bVendor = bVendor;
    job.m_dSeconds = bVendor ? probe.Seconds() : 0;
    job.m_nAvgBytesPerSec = probe.m_nAvgBytesPerSec;
    if (!bRead) {
      Refuse(&job, ZELTDEC_INPUT,
             Format(L"cannot open %ls: %ls", in.Shown(), Win32ErrorText(dwError).c_str()));
    }
    m_plan.m_jobs.push_back(std::move(job));
  }

  // Every file below root\relative; links and OUTDIR are not entered.
  void Walk(const CFileName &root, const std::wstring &relative, CFolderCount *pCount) {
    // Looked at once for each folder entered, not between its files.
    if (CInterrupt::Requested()) {
      Fail(ZELTDEC_INTERRUPTED, L"interrupted while looking for vendor streams");
    }
    const CFileName folder = relative.empty() ? root : root.Child(relative);
    DWORD dwError = ERROR_SUCCESS;
    for (const WIN32_FIND_DATAW &entry : ListFolder(folder.m_path, &dwError)) {
      // Names stay relative to the folder given, so its subfolders reappear below OUTDIR.
      const std::wstring name =
          relative.empty() ? entry.cFileName : relative + L"\\" + entry.cFileName;
      const CFileName file = root.Child(name);
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        AddFile(file, OutputName(name), root.Relative(name), pCount);
      } else if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                 Key(file.m_path) != m_outKey) {
        // A link could lead back to a folder above and never end, and OUTDIR would offer earlier
        // outputs as inputs. Only subfolders are tested: a folder given as input is walked in any
        // case.
        Walk(root, name, pCount);
      }
    }
    if (dwError != ERROR_SUCCESS) {
      // Jobs from the entries that were listed stay in the plan; this one adds the failure after
      // them. It has no output, and Finish passes it over because it is not pending.
      CArchiveJob job;
      job.m_in = folder;
      Refuse(&job, ZELTDEC_INPUT,
             Format(L"cannot list %ls: %ls", folder.Shown(), Win32ErrorText(dwError).c_str()));
      m_plan.m_jobs.push_back(std::move(job));
    }
  }

  const CFileName m_outDir;
  const std::wstring m_outKey;
  const bool m_bOverwrite;
  CArchivePlan m_plan;
};

}  // namespace

std::wstring Count(size_t n, const wchar_t *pNoun) {
  return Format(L"%lu %ls%ls", static_cast<unsigned long>(n), pNoun, n == 1 ? L"" : L"s");
}

CArchivePlan PlanArchive(const CDecodeOptions &options) {
  CPlanner planner(options);
  for (const CFileName &in : options.m_inputs) planner.AddInput(in);
  // Only after all inputs are in, since an output may turn out to be an input given later.
  return planner.Finish();
}
