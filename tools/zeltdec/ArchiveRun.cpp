// zeltdec decode -o OUTDIR IN...: the planned jobs decoded on worker
// threads, each with a graph of its own, one progress line for them all, a
// line per failure and one summary.
#include "Archive.h"

#include "AudioDrivers.h"
#include "ComInit.h"
#include "DecodeFile.h"
#include "FilterModule.h"
#include "Folders.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Buffer bytes of the graphs decoding at once, in a 32-bit process. Files
// are read as they are decoded: what a graph holds is its source's buffers
// and the decoder's output buffer, whatever the file's length. A graph
// needing more than this still runs, alone.
const ULONGLONG kcbInFlight = 512ull << 20;
const ULONGLONG kcSourceBuffers = 4;        // as the stream source asks
const ULONGLONG kcbDecoderBuffer = 262144;  // ZeltAudioDecoder's one output buffer
const auto kTick = std::chrono::milliseconds(250);

std::atomic<bool> g_bInterrupted(false);

BOOL WINAPI OnConsoleEvent(DWORD) {
  g_bInterrupted = true;
  return TRUE;  // handled: the job ends itself
}

// "1:02:03"
std::wstring Clock(double dSeconds) {
  const unsigned long ul = static_cast<unsigned long>(dSeconds + 0.5);
  return Format(L"%lu:%02lu:%02lu", ul / 3600, ul / 60 % 60, ul % 60);
}

double Speed(double dAudio, double dWall) { return dWall > 0 ? dAudio / dWall : 0; }

class CArchiveRun {
public:
  CArchiveRun(CArchivePlan *pPlan, const CDecodeOptions &options, CFilterModule *pModule)
      : m_jobs(pPlan->m_jobs), m_settings(options.m_settings), m_pModule(pModule),
        m_line(options.m_bForceProgress || IsTerminal(GetStdHandle(STD_ERROR_HANDLE))),
        m_tStart(std::chrono::steady_clock::now()) {
    for (size_t i = 0; i < m_jobs.size(); ++i) {
      if (m_jobs[i].m_state == JOB_FAILED) m_unreported.push_back(i);
      if (m_jobs[i].m_state == JOB_PENDING) ++m_cToDo, m_dToDoSeconds += m_jobs[i].m_dSeconds;
    }
  }

  // Runs the pending jobs on cWorkers threads until all have ended.
  void Run(size_t cWorkers);
  // The summary line and the exit code.
  int Summarise(const CFileName &outDir);

private:
  struct CSlot {
    size_t m_iJob = 0;
    bool m_bBusy = false;
    double m_dFraction = 0;
  };

  class CSlotMonitor : public CDecodeMonitor {
  public:
    CSlotMonitor(CArchiveRun *pRun, size_t iSlot, const CFileName &outFolder)
        : m_pRun(pRun), m_iSlot(iSlot), m_outFolder(outFolder) {}
    // Only outputs get folders: a failing input leaves none behind.
    void BeforeOutput() override { CreateFolders(m_outFolder); }
    void Progress(double dFraction) override {
      std::lock_guard<std::mutex> lock(m_pRun->m_mutex);
      m_pRun->m_slots[m_iSlot].m_dFraction = dFraction;
    }
    bool Stopping() override { return CInterrupt::Requested(); }

  private:
    CArchiveRun *const m_pRun;
    const size_t m_iSlot;
    const CFileName &m_outFolder;
  };

  void Work(size_t iSlot);
  bool Take(size_t iSlot, size_t *piJob);
  void Decode(size_t iSlot, size_t iJob);
  void AddNotes(const CArchiveJob &job, const CDecodeResult &result);
  void End(size_t iSlot, ArchiveJobState state, int nExit, std::wstring message);
  void Report();  // m_mutex held
  ULONGLONG GraphBuffers(const CArchiveJob &job) const {
    return kcSourceBuffers * job.m_nAvgBytesPerSec * m_settings.m_msPerSample / 1000 +
           kcbDecoderBuffer;
  }
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
  }

  std::vector<CArchiveJob> &m_jobs;
  const CDecodeSettings m_settings;
  CFilterModule *const m_pModule;
  CStatusLine m_line;
  const std::chrono::steady_clock::time_point m_tStart;

  std::mutex m_mutex;  // guards what follows, and the jobs' states
  std::condition_variable m_cvChanged;
  std::vector<CSlot> m_slots;
  size_t m_iNext = 0;  // the first job not yet taken
  ULONGLONG m_cbInFlight = 0;
  size_t m_cWorking = 0;  // worker threads not yet ended
  bool m_bStopping = false;
  std::vector<size_t> m_unreported;          // failures not yet written
  std::vector<std::wstring> m_notes;         // of decoded files, not yet written
  std::map<std::wstring, size_t> m_assumed;  // each assumption: how many files made it
  // Decoded files whose decoder inserted silence, passed bytes through.
  unsigned long m_cWithSilence = 0;
  unsigned long m_cPassedThrough = 0;
  size_t m_cToDo = 0, m_cDone = 0;
  double m_dToDoSeconds = 0, m_dDoneSeconds = 0;
};

void CArchiveRun::Run(size_t cWorkers) {
  m_slots.resize(cWorkers);
  m_cWorking = cWorkers;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cWorkers; ++i) {
    try {
      threads.emplace_back(&CArchiveRun::Work, this, i);
    } catch (const std::system_error &) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_cWorking -= cWorkers - i;  // the workers started share the jobs
      break;
    }
  }
  if (cWorkers && threads.empty()) Fail(ZELTDEC_GRAPH, L"cannot start a worker thread");
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_cWorking > 0) {
      Report();
      m_cvChanged.wait_for(lock, kTick);
      if (CInterrupt::Requested() && !m_bStopping) {
        m_bStopping = true;  // no job is taken any more; running graphs stop themselves
        m_cvChanged.notify_all();
      }
    }
    Report();
  }
  for (std::thread &thread : threads) thread.join();
  m_line.Clear();
  for (const auto &assumed : m_assumed) {
    WriteErr(L"zeltdec: " + Count(assumed.second, L"file") + L": " + assumed.first + L"\n");
  }
}

void CArchiveRun::Work(size_t iSlot) {
  size_t iJob;
  while (Take(iSlot, &iJob)) Decode(iSlot, iJob);
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_cWorking;
  m_cvChanged.notify_all();
}

// The next pending job once the memory it needs is free; false when there
// is none or the job is stopping.
bool CArchiveRun::Take(size_t iSlot, size_t *piJob) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    while (m_iNext < m_jobs.size() && m_jobs[m_iNext].m_state != JOB_PENDING) ++m_iNext;
    if (m_bStopping || m_iNext == m_jobs.size()) return false;
    const ULONGLONG cbNeeded = GraphBuffers(m_jobs[m_iNext]);
    if (m_cbInFlight == 0 || m_cbInFlight + cbNeeded <= kcbInFlight) {
      m_cbInFlight += cbNeeded;
      m_slots[iSlot] = {m_iNext, true, 0};
      *piJob = m_iNext++;
      m_cvChanged.notify_all();  // the progress line names it
      return true;
    }
    m_cvChanged.wait(lock);
  }
}

void CArchiveRun::Decode(size_t iSlot, size_t iJob) {
  const CArchiveJob &job = m_jobs[iJob];
  CSlotMonitor monitor(this, iSlot, job.m_outFolder);
  try {
    const CDecodeResult result = DecodeFile(job.m_in, job.m_out, m_settings, m_pModule, &monitor);
    AddNotes(job, result);
    End(iSlot, JOB_DECODED, ZELTDEC_OK, std::wstring());
  } catch (const CToolError &error) {
    // Messages about the file itself name it already.
    const bool bNamed = error.m_message.find(job.m_in.m_shown) != std::wstring::npos;
    End(iSlot, error.m_nExit == ZELTDEC_INTERRUPTED ? JOB_NOT_DONE : JOB_FAILED, error.m_nExit,
        bNamed ? error.m_message : job.m_in.m_shown + L": " + error.m_message);
  } catch (const std::bad_alloc &) {
    End(iSlot, JOB_FAILED, ZELTDEC_INPUT, job.m_in.m_shown + L": out of memory");
  }
}

void CArchiveRun::AddNotes(const CArchiveJob &job, const CDecodeResult &result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::wstring &note : result.m_notes)
    m_notes.push_back(job.m_in.m_shown + L": " + note);
  if (!result.m_assumed.empty()) ++m_assumed[result.m_assumed];
  m_cWithSilence += result.m_bSilence ? 1 : 0;
  m_cPassedThrough += result.m_bPassedThrough ? 1 : 0;
}

void CArchiveRun::End(size_t iSlot, ArchiveJobState state, int nExit, std::wstring message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CSlot &slot = m_slots[iSlot];
  CArchiveJob &job = m_jobs[slot.m_iJob];
  job.m_state = state;
  job.m_nExit = nExit;
  job.m_message = std::move(message);
  if (state == JOB_FAILED) m_unreported.push_back(slot.m_iJob);
  if (state != JOB_NOT_DONE) ++m_cDone, m_dDoneSeconds += job.m_dSeconds;
  m_cbInFlight -= GraphBuffers(job);
  slot.m_bBusy = false;
  m_cvChanged.notify_all();
}

// New failures, then the progress line: files, audio, speed, what runs.
void CArchiveRun::Report() {
  if (!m_unreported.empty() || !m_notes.empty()) m_line.Clear();
  for (size_t iJob : m_unreported) WriteErr(L"zeltdec: " + m_jobs[iJob].m_message + L"\n");
  for (const std::wstring &note : m_notes) WriteErr(L"zeltdec: " + note + L"\n");
  m_unreported.clear();
  m_notes.clear();
  double dSeconds = m_dDoneSeconds;
  std::wstring names;
  for (const CSlot &slot : m_slots) {
    if (!slot.m_bBusy) continue;
    dSeconds += slot.m_dFraction * m_jobs[slot.m_iJob].m_dSeconds;
    names += (names.empty() ? L" " : L", ") + m_jobs[slot.m_iJob].m_label;
  }
  m_line.Show(Format(L"%lu/%lu files, %ls of %ls audio, %.0fx real time%ls%ls",
                     static_cast<unsigned long>(m_cDone), static_cast<unsigned long>(m_cToDo),
                     Clock(dSeconds).c_str(), Clock(m_dToDoSeconds).c_str(),
                     Speed(dSeconds, Elapsed()), names.empty() ? L"" : L":", names.c_str()));
}

int CArchiveRun::Summarise(const CFileName &outDir) {
  unsigned long cDecoded = 0, cSkipped = 0, cFailed = 0, cNotDone = 0;
  int nWorst = ZELTDEC_OK;
  double dDecoded = 0;
  for (const CArchiveJob &job : m_jobs) {
    switch (job.m_state) {
    case JOB_DECODED:
      ++cDecoded, dDecoded += job.m_dSeconds;
      break;
    case JOB_SKIPPED:
      ++cSkipped;
      break;
    case JOB_FAILED:
      ++cFailed, nWorst = std::max(nWorst, job.m_nExit);
      break;
    default:
      ++cNotDone;
      break;
    }
  }
  const bool bInterrupted = CInterrupt::Requested();
  const unsigned long cAll = static_cast<unsigned long>(m_jobs.size());
  const std::wstring notDone =
      cNotDone ? L", " + Count(cNotDone, L"file") + L" not done" : std::wstring();
  std::wstring decoder;
  if (m_cWithSilence) decoder += Format(L", %lu with inserted silence", m_cWithSilence);
  if (m_cPassedThrough) decoder += Format(L", %lu passed through undecoded", m_cPassedThrough);
  const double dWall = Elapsed();
  WriteOut(
      Format(L"%lsdecoded %lu of %lu files (%lu already complete, %lu of %lu failed%ls%ls): "
             L"%ls of audio in %.2f s, %.1fx real time -> %ls\n",
             bInterrupted ? L"interrupted: " : L"", cDecoded, cAll, cSkipped, cFailed, cAll,
             notDone.c_str(), decoder.c_str(), Clock(dDecoded).c_str(), dWall,
             Speed(dDecoded, dWall), outDir.Shown()));
  return bInterrupted ? ZELTDEC_INTERRUPTED : nWorst;
}

size_t ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

}  // namespace

CInterrupt::CInterrupt() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
CInterrupt::~CInterrupt() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }
bool CInterrupt::Requested() { return g_bInterrupted; }

int RunDecodeArchive(const CDecodeOptions &options) {
  CInterrupt interrupt;
  CArchivePlan plan = PlanArchive(options);
  for (const std::wstring &line : plan.m_folderLines) WriteOut(line + L"\n");
  CreateFolders(options.m_outDir);
  CComInit com;          // the apartment stays up between the workers' graphs
  CFilterModule module;  // outlives every graph
  // Without registration every graph needs the DLL: its absence ends the
  // job at once instead of failing every file. With it the graphs connect
  // through the filter mapper, at once.
  if (RegisteredServerPath().empty()) {
    module.Load();
  } else {
    LoadAudioDrivers();
  }

  size_t cPending = 0;
  for (const CArchiveJob &job : plan.m_jobs) cPending += job.m_state == JOB_PENDING;
  const size_t cWanted = options.m_cJobs ? options.m_cJobs : ProcessorCount();
  CArchiveRun run(&plan, options, &module);
  run.Run(std::min(cWanted, cPending));
  return run.Summarise(options.m_outDir);
}
