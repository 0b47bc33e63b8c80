#include "Console.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

static std::wstring FormatV(const wchar_t *pFormat, va_list args) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list copy;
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
  if (GetConsoleMode(h, &dwMode)) {
    WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &cWritten, nullptr);
    return;
  }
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
