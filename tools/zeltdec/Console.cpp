/*
 * Formats messages, turns them into exceptions or writes them to the standard streams. Text stays
 * wide until the last step, where the kind of handle decides between console output and UTF-8
 * bytes. The status line builds on the same writer and remembers how many characters it last drew,
 * so that it can erase them.
 */
#include "Console.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

static std::wstring FormatV(const wchar_t *pFormat, va_list args) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list copy;
    // vswprintf uses up its argument list, and a retry with a larger buffer needs it from the
    // start.
    va_copy(copy, args);
    const int n = vswprintf(buffer.data(), buffer.size(), pFormat, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 4);  // vswprintf reports no length when it does not fit
  }
}

std::wstring Format(const wchar_t *pFormat, ...) {
  va_list args;
  va_start(args, pFormat);
  std::wstring text = FormatV(pFormat, args);
  va_end(args);
  return text;
}

void Fail(int nExit, const wchar_t *pFormat, ...) {
  va_list args;
  va_start(args, pFormat);
  std::wstring text = FormatV(pFormat, args);
  va_end(args);
  throw CToolError(nExit, std::move(text));
}

std::wstring SystemMessage(DWORD dwError) {
  wchar_t *pText = nullptr;
  const DWORD cch = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, dwError, 0, reinterpret_cast<wchar_t *>(&pText), 0, nullptr);
  std::wstring text = cch ? std::wstring(pText, cch) : std::wstring();
  if (pText) LocalFree(pText);
  // The final full stop goes as well as the line break, so the text can end a longer message.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return text;
}

std::wstring Win32ErrorText(DWORD dwError) {
  const std::wstring text = SystemMessage(dwError);
  return text.empty() ? Format(L"error %lu", dwError) : text;
}

bool IsTerminal(HANDLE h) {
  DWORD dwMode;
  return GetConsoleMode(h, &dwMode) || GetFileType(h) == FILE_TYPE_CHAR;
}

static void WriteTo(DWORD nStdHandle, const std::wstring &text) {
  const HANDLE h = GetStdHandle(nStdHandle);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD dwMode, cWritten;
  // GetConsoleMode fails for files and pipes, which makes it the test for WriteConsoleW;
  // redirected text goes on to the UTF-8 path.
  if (GetConsoleMode(h, &dwMode)) {
    WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &cWritten, nullptr);
    return;
  }
  // The first call only measures. The length is passed explicitly, so no terminating null is
  // counted or written.
  const int cb = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
  std::vector<char> utf8(cb > 0 ? cb : 0);
  if (cb > 0 && WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    utf8.data(), cb, nullptr, nullptr) == cb) {
    WriteFile(h, utf8.data(), static_cast<DWORD>(cb), &cWritten, nullptr);
  }
}

void WriteOut(const std::wstring &text) { WriteTo(STD_OUTPUT_HANDLE, text); }
void WriteErr(const std::wstring &text) { WriteTo(STD_ERROR_HANDLE, text); }

// Columns of the console behind stderr; 80 for other terminals.
static size_t ConsoleWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
  // The window's edges are inclusive: Left 0 and Right 119 make 120 columns.
  const int nWidth = info.srWindow.Right - info.srWindow.Left + 1;
  return nWidth > 1 ? static_cast<size_t>(nWidth) : 80;
}

// One column short of the width, so that the cursor never wraps.
void CStatusLine::Show(const std::wstring &text) {
  if (!m_bEnabled) return;
  std::wstring line = text.substr(0, ConsoleWidth() - 1);
  const size_t cch = line.size();
  if (cch < m_cchShown) line.append(m_cchShown - cch, L' ');  // over the longer line before
  WriteErr(L"\r" + line);
  // The length without padding is kept. After 50 characters, a line of 42 gets 8 blanks, and the
  // next one has only 42 to cover.
  m_cchShown = cch;
}

void CStatusLine::Clear() {
  if (m_bEnabled && m_cchShown > 0) WriteErr(L"\r" + std::wstring(m_cchShown, L' ') + L"\r");
  m_cchShown = 0;
}
