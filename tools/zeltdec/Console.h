// Console output and the tool's error type. Messages are wide strings:
// written with WriteConsoleW to a console, as UTF-8 to files and pipes.
#ifndef ZELTDEC_CONSOLE_H
#define ZELTDEC_CONSOLE_H

#include <windows.h>
#include <string>

// Exit codes, one per kind of failure, so scripts can tell them apart.
enum ZeltdecExit {
  ZELTDEC_OK = 0,
  ZELTDEC_USAGE = 2,          // bad command line
  ZELTDEC_INPUT = 3,          // input missing, unreadable or not a usable WAVE file
  ZELTDEC_OUTPUT = 4,         // output cannot be written
  ZELTDEC_MODULE = 5,         // filter module or vendor library missing or unloadable
  ZELTDEC_GRAPH = 6,          // COM, graph, registration failure or timeout
  ZELTDEC_INTERRUPTED = 130,  // stopped by Ctrl+C (128 + SIGINT, as shells report it)
};

// What a command throws: main prints "zeltdec: <m_message>" and exits with m_nExit.
class CToolError {
public:
  CToolError(int nExit, std::wstring message) : m_nExit(nExit), m_message(std::move(message)) {}
  int m_nExit;
  std::wstring m_message;
};

// printf-style formatting into a wide string (%ls for wide strings).
std::wstring Format(const wchar_t *pFormat, ...);
[[noreturn]] void Fail(int nExit, const wchar_t *pFormat, ...);

// The system's text for a message code, without the trailing newline;
// empty when the system has none.
std::wstring SystemMessage(DWORD dwError);
// SystemMessage, or "error N" when there is none.
std::wstring Win32ErrorText(DWORD dwError);

void WriteOut(const std::wstring &text);
void WriteErr(const std::wstring &text);
// True when the handle is a console or a character device (a terminal).
bool IsTerminal(HANDLE h);

// A line redrawn in place on stderr, cut to the console's width; nothing
// when disabled.
class CStatusLine {
public:
  explicit CStatusLine(bool bEnabled) : m_bEnabled(bEnabled), m_cchShown(0) {}
  void Show(const std::wstring &text);
  void Clear();  // blanks the line, for other output or the end

private:
  const bool m_bEnabled;
  size_t m_cchShown;
};

#endif
