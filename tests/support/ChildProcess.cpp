/*
 * Starts a child process, optionally with a changed environment, another directory and captured
 * output, and makes sure that it does not outlive its object. Start fills m_pi and opens the
 * capture files asked for; Wait, Kill and ExitCode then work on the process handle, and Output and
 * Errors read the files back. A null process handle means that nothing was started, and Wait and
 * Kill then return true at once. Output is complete only after the child has ended, so Wait comes
 * before reading it.
 */
#include "ChildProcess.h"

#include <cstdio>

namespace {

// How long Kill waits for a terminated process to be really gone.
const DWORD kKillWaitMs = 10000;

// Under Wine, CreateProcess fails with ERROR_INTERNAL_ERROR when the new
// process died in Wine's own start, before the loader ran any code of the
// program (seen now and then on a loaded machine). Such a start is made
// again, a few times: the program has done nothing, so no fault of its own
// is hidden. Every other failure is the caller's to see.
const int kcStartAttempts = 4;
const DWORD kStartRetryPauseMs = 200;

// A temporary file the child writes and we read back; gone when closed.
HANDLE CaptureFile() {
  wchar_t szTemp[MAX_PATH], szPath[MAX_PATH];
  // With 0 as its number, GetTempFileNameW picks a free name and creates the file, so the open
  // below meets an existing file and empties it.
  if (!GetTempPathW(MAX_PATH, szTemp) || !GetTempFileNameW(szTemp, L"zcp", 0, szPath)) {
    return INVALID_HANDLE_VALUE;
  }
  // TRUE makes the handle inheritable; without it the child could not write to the file.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  return CreateFileW(szPath, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string ReadCapture(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return std::string();
  std::string text(GetFileSize(h, nullptr), '\0');
  // The child's inherited handle shares this file position, which its writes have left at the end.
  // For the same reason a read moves the position for a child that is still writing.
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  DWORD cb = 0;
  if (!text.empty()) ReadFile(h, &text[0], static_cast<DWORD>(text.size()), &cb, nullptr);
  text.resize(cb);
  return text;
}

// Without a '=' the whole entry is the name. Entries such as "=C:=C:\dir", which Windows keeps for
// itself, give an empty name.
std::wstring NameOf(const std::wstring &entry) { return entry.substr(0, entry.find(L'=')); }

// Our environment with the changes, as a block of NUL-terminated entries.
std::wstring EnvironmentBlock(const std::vector<std::wstring> &changes) {
  std::wstring block;
  wchar_t *pszOurs = GetEnvironmentStringsW();
  for (const wchar_t *psz = pszOurs; psz && *psz; psz += lstrlenW(psz) + 1) {
    const std::wstring entry(psz);
    bool bChanged = false;
    for (const std::wstring &change : changes) {
      // Names of environment variables do not depend on case, so a change to "Path" also replaces
      // "PATH".
      bChanged = bChanged || lstrcmpiW(NameOf(change).c_str(), NameOf(entry).c_str()) == 0;
    }
    if (!bChanged) block += entry + L'\0';
  }
  if (pszOurs) FreeEnvironmentStringsW(pszOurs);
  for (const std::wstring &change : changes) {
    // A change that ends in '=' adds nothing, so "NAME=" takes the variable out of the child's
    // environment. back() needs a change that is not empty.
    if (change.back() != L'=') block += change + L'\0';
  }
  return block + L'\0';
}

}  // namespace

CChildProcess::~CChildProcess() {
  if (m_pi.hProcess) {
    // The process is ended before its handles are closed, since closing them alone would leave it
    // running.
    Kill();
    CloseHandle(m_pi.hThread);
    CloseHandle(m_pi.hProcess);
  }
  if (m_hOut != INVALID_HANDLE_VALUE) CloseHandle(m_hOut);
  if (m_hErr != INVALID_HANDLE_VALUE) CloseHandle(m_hErr);
}

HRESULT CChildProcess::Start(const std::wstring &program, const std::wstring &commandLine,
                             const CChildOptions &options) {
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  const bool bCapture = options.m_bCaptureOutput || options.m_bCaptureErrors;
  if (bCapture) {
    if (options.m_bCaptureOutput) m_hOut = CaptureFile();
    if (options.m_bCaptureErrors) m_hErr = CaptureFile();
    // With this flag the child takes its standard handles from si, so a stream that is not
    // captured is given ours.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = options.m_bCaptureOutput ? m_hOut : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = options.m_bCaptureErrors ? m_hErr : GetStdHandle(STD_ERROR_HANDLE);
  }
  std::wstring environment;
  if (!options.m_environment.empty()) environment = EnvironmentBlock(options.m_environment);
  const auto create = [&]() -> DWORD {
    // CreateProcessW may write into the command line, so each attempt gets a fresh copy.
    std::wstring command = commandLine;
    if (CreateProcessW(program.empty() ? nullptr : program.c_str(), &command[0], nullptr, nullptr,
                       bCapture, environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                       environment.empty() ? nullptr : &environment[0],
                       options.m_directory.empty() ? nullptr : options.m_directory.c_str(), &si,
                       &m_pi)) {
      return ERROR_SUCCESS;
    }
    const DWORD dwError = GetLastError();
    // Cleared so that the destructor, Wait and Kill see no process after a failed start.
    m_pi = PROCESS_INFORMATION();
    return dwError;
  };
  DWORD dwError = create();
  // The first start counts as an attempt, so at most three more follow. Another error, or success,
  // ends the loop at once.
  for (int i = 1; i < kcStartAttempts && dwError == ERROR_INTERNAL_ERROR; ++i) {
    fprintf(stderr,
            "ChildProcess: %ls died in its start (ERROR_INTERNAL_ERROR); starting it again\n",
            commandLine.c_str());
    Sleep(kStartRetryPauseMs);
    dwError = create();
  }
  return HRESULT_FROM_WIN32(dwError);
}

bool CChildProcess::Wait(DWORD dwMs) {
  if (!m_pi.hProcess || WaitForSingleObject(m_pi.hProcess, dwMs) == WAIT_OBJECT_0) return true;
  // A child that overruns its time is killed, so it is not left running when false is returned.
  Kill();
  return false;
}

bool CChildProcess::Kill() {
  if (!m_pi.hProcess) return true;
  if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_OBJECT_0) return true;
  // 99 becomes the exit code of a child ended here; one that had already ended keeps its own.
  TerminateProcess(m_pi.hProcess, 99);
  return WaitForSingleObject(m_pi.hProcess, kKillWaitMs) == WAIT_OBJECT_0;
}

DWORD CChildProcess::ExitCode() const {
  // Also the answer when nothing was started, so it does not prove that a child is running.
  DWORD dwExit = STILL_ACTIVE;
  if (m_pi.hProcess) GetExitCodeProcess(m_pi.hProcess, &dwExit);
  return dwExit;
}

std::string CChildProcess::Output() const { return ReadCapture(m_hOut); }

std::string CChildProcess::Errors() const { return ReadCapture(m_hErr); }

// Puts every argument in quotes, so that spaces and empty arguments survive the way the C runtime
// splits a command line.
std::wstring CommandLine(const std::wstring &program, const std::vector<std::wstring> &args) {
  std::wstring line;
  for (size_t i = 0; i <= args.size(); ++i) {
    const std::wstring &arg = i == 0 ? program : args[i - 1];
    // Backslashes double only before a quote (and the closing one).
    std::wstring quoted = L"\"";
    size_t cBackslashes = 0;
    for (wchar_t ch : arg) {
      if (ch == L'\\') {
        ++cBackslashes;
        continue;
      }
      // Before a quote, n backslashes become 2n + 1, the odd one escaping the quote: a\"b gives
      // a\\\"b. Before another character they stay as they are.
      quoted.append(ch == L'"' ? 2 * cBackslashes + 1 : cBackslashes, L'\\');
      quoted += ch;
      cBackslashes = 0;
    }
    quoted.append(2 * cBackslashes, L'\\');
    line += (i ? L" " : L"") + quoted + L"\"";
  }
  return line;
}
