// A file as the program opens it and as messages name it.
#ifndef ZELTDEC_FILENAME_H
#define ZELTDEC_FILENAME_H

#include <string>

// As the user gave it, which differs from the path when the launcher
// mapped a Linux path.
struct CFileName {
  CFileName() = default;
  explicit CFileName(std::wstring path) : m_path(path), m_shown(std::move(path)) {}
  CFileName(std::wstring path, std::wstring shown, wchar_t chSeparator)
      : m_path(std::move(path)), m_shown(std::move(shown)), m_chSeparator(chSeparator) {}

  // The entry name (a relative path with backslashes) below this folder.
  CFileName Child(const std::wstring &name) const;
  // That name with this one's separator, as messages show it.
  std::wstring Relative(const std::wstring &name) const;
  const wchar_t *Shown() const { return m_shown.c_str(); }
  // "-": standard input or output.
  bool IsStdio() const { return m_path == L"-"; }

  std::wstring m_path;
  std::wstring m_shown;
  wchar_t m_chSeparator = L'\\';  // between the names of m_shown
};

#endif
