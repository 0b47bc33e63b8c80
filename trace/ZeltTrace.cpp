// The trace's output: each line formatted on the stack, then handed to
// OutputDebugString and written to the file in one call each. The file is
// opened for appending, which keeps the lines of several processes whole on
// Windows; within a process the writes take a lock, as Wine's appends from
// two threads at once can land at the same offset.
#include "ZeltTrace.h"

#include <windows.h>

#include <memory>
#include <new>
#include <stdio.h>
#include <string.h>

#include "TraceSetting.h"

std::atomic<int> g_nZeltTraceMaybeOn{1};

namespace {

const int kcchLine = 512;

INIT_ONCE g_initOnce = INIT_ONCE_STATIC_INIT;
bool g_bOn = false;
// Behind a pointer, constant-initialised like the rest: a line traced
// before this module's constructors run must not have its setting reset by
// them. Null when it could not be kept: it is then read again.
std::unique_ptr<const CTraceSetting> g_pSetting;
// Set once, before the host's first line.
char g_szHostName[48];
thread_local DWORD t_dwInstance = 0;

// The file the lines are appended to, closed when the module unloads.
class CTraceFile {
public:
  ~CTraceFile() {
    if (m_h) CloseHandle(m_h);
  }
  // A file in a folder that does not exist yet gets its folders made.
  DWORD Open(const WCHAR *pszPath) {
    DWORD dwError = OpenFile(pszPath);
    if (dwError == ERROR_PATH_NOT_FOUND) {
      CreateFolders(pszPath);
      dwError = OpenFile(pszPath);
    }
    return dwError;
  }
  void Write(const char *pch, int cch) {
    if (!m_h) return;
    DWORD cbWritten = 0;
    AcquireSRWLockExclusive(&m_lock);
    WriteFile(m_h, pch, static_cast<DWORD>(cch), &cbWritten, nullptr);
    ReleaseSRWLockExclusive(&m_lock);
  }

private:
  DWORD OpenFile(const WCHAR *pszPath) {
    const HANDLE h = CreateFileW(pszPath, FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    m_h = h;
    return ERROR_SUCCESS;
  }
  // Each folder above the file, outermost first; those that exist (and a
  // drive or share, which cannot be made) just fail.
  static void CreateFolders(const WCHAR *pszPath) {
    const std::wstring path = pszPath;
    for (size_t i = 1; i < path.size(); ++i) {
      if (path[i] == L'\\' || path[i] == L'/') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
  }

  // Constant-initialised: usable before any constructor runs.
  HANDLE m_h = nullptr;
  SRWLOCK m_lock = SRWLOCK_INIT;
};

CTraceFile g_file;

// Called once, on the first trace line of the process: not at module load,
// where reading the registry is unsafe.
BOOL CALLBACK ReadSetting(INIT_ONCE *, void *, void **) {
  const CTraceSetting setting = ReadTraceSetting();
  g_pSetting.reset(new (std::nothrow) CTraceSetting(setting));
  g_bOn = setting.m_bOn;
  g_nZeltTraceMaybeOn.store(g_bOn ? 1 : 0, std::memory_order_relaxed);
  if (!g_bOn) return TRUE;
  const DWORD dwError =
      setting.m_file.empty() ? ERROR_SUCCESS : g_file.Open(setting.m_file.c_str());
  // The one place a file that cannot be written is told of, with the reason.
  char szReason[48] = "";
  if (dwError != ERROR_SUCCESS) {
    snprintf(szReason, sizeof(szReason), " (cannot open it: Windows error %lu)", dwError);
  }
  ZeltTrace("trace on by the %s%s%ls%s", setting.m_pszSource,
            setting.m_file.empty() ? "" : ", appended to ", setting.m_file.c_str(), szReason);
  return TRUE;
}

// "ZeltAudioDecoder[3]", "ZeltAudioDecoder" or the host's name.
void SourceName(char *psz, size_t cch) {
  if (g_szHostName[0]) {
    snprintf(psz, cch, "%s", g_szHostName);
  } else if (t_dwInstance) {
    snprintf(psz, cch, "ZeltAudioDecoder[%lu]", t_dwInstance);
  } else {
    snprintf(psz, cch, "ZeltAudioDecoder");
  }
}

}  // namespace

CZeltTraceInstance::CZeltTraceInstance(DWORD dwInstance) : m_dwOuter(t_dwInstance) {
  t_dwInstance = dwInstance;
}

CZeltTraceInstance::~CZeltTraceInstance() { t_dwInstance = m_dwOuter; }

DWORD ZeltNextInstance() {
  static volatile LONG s_cDecoders = 0;
  return static_cast<DWORD>(InterlockedIncrement(&s_cDecoders));
}

void ZeltTraceAsHost() {
  snprintf(g_szHostName, sizeof(g_szHostName), "ZeltVendorHost (host pid %lu)",
           GetCurrentProcessId());
}

bool ZeltTraceSettingOn() {
  InitOnceExecuteOnce(&g_initOnce, ReadSetting, nullptr, nullptr);
  return g_bOn;
}

CTraceSetting ProcessTraceSetting() {
  ZeltTraceSettingOn();
  return g_pSetting ? *g_pSetting : ReadTraceSetting();
}

void ZeltTrace(const char *pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  ZeltTraceV(pszFormat, args);
  va_end(args);
}

void ZeltTraceV(const char *pszFormat, va_list args) {
  char szLine[kcchLine];
  SYSTEMTIME st;
  GetLocalTime(&st);
  char szSource[64];
  SourceName(szSource, sizeof(szSource));
  const int cchPrefix =
      snprintf(szLine, sizeof(szLine), "%02u:%02u:%02u.%03u %04lx:%04lx %s: ", st.wHour, st.wMinute,
               st.wSecond, st.wMilliseconds, GetCurrentProcessId(), GetCurrentThreadId(), szSource);
  // Room for the end of line; a longer text is cut and ends in "...".
  const int cchRoom = kcchLine - cchPrefix - 2;
  int cchText = vsnprintf(szLine + cchPrefix, static_cast<size_t>(cchRoom), pszFormat, args);
  if (cchText < 0) cchText = 0;
  if (cchText >= cchRoom) {
    cchText = cchRoom - 1;
    memcpy(szLine + cchPrefix + cchText - 3, "...", 3);
  }
  int cch = cchPrefix + cchText;
  memcpy(szLine + cch, "\r\n", 3);
  cch += 2;
  OutputDebugStringA(szLine);
  g_file.Write(szLine, cch);
}
