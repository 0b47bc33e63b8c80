// One way to run another program, for the tests and the benchmark: start
// it, wait for it (always bounded) or kill it, and read what it wrote to
// stdout and stderr when those go to capture files (temporary files that
// are deleted when closed).
#ifndef ZELT_TESTS_CHILDPROCESS_H
#define ZELT_TESTS_CHILDPROCESS_H

#include <windows.h>

#include <string>
#include <vector>

struct CChildOptions {
  std::wstring m_directory;  // its working directory; empty: ours
  bool m_bCaptureOutput = false;
  bool m_bCaptureErrors = false;  // else stderr is ours
  // "NAME=value" sets, "NAME=" removes a variable of a copy of our
  // environment; none: it inherits ours.
  std::vector<std::wstring> m_environment;
};

class CChildProcess {
public:
  CChildProcess() = default;
  ~CChildProcess();  // kills a child that still runs
  CChildProcess(const CChildProcess &) = delete;
  CChildProcess &operator=(const CChildProcess &) = delete;

  // program: the executable's path, or empty for the first word of the
  // command line (found on the search path). S_OK or why it did not start.
  HRESULT Start(const std::wstring &program, const std::wstring &commandLine,
                const CChildOptions &options = CChildOptions());
  // Until it ends, at most dwMs; false when it had to be killed.
  bool Wait(DWORD dwMs);
  // Ends it at once, as kill -9 does: no handler runs. True once it has
  // ended (within 10 s).
  bool Kill();
  bool Started() const { return m_pi.hProcess != nullptr; }
  DWORD ExitCode() const;  // STILL_ACTIVE while it runs
  std::string Output() const;
  std::string Errors() const;

private:
  PROCESS_INFORMATION m_pi = {};
  HANDLE m_hOut = INVALID_HANDLE_VALUE;
  HANDLE m_hErr = INVALID_HANDLE_VALUE;
};

// A program and its arguments as one command line, each in quotes as the
// C runtime's parsing reads them back.
std::wstring CommandLine(const std::wstring &program, const std::vector<std::wstring> &args);

#endif
