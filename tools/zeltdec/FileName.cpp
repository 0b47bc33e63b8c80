/*
 * Builds names in two forms, a backslash path for opening and one for messages, where the folder's
 * separator replaces backslashes: "a\b" becomes "a/b" under a '/' folder.
 */
#include "FileName.h"

#include "Paths.h"

std::wstring CFileName::Relative(const std::wstring &name) const {
  std::wstring shown = name;
  for (wchar_t &ch : shown) {
    if (ch == L'\\') ch = m_chSeparator;
  }
  return shown;
}

CFileName CFileName::Child(const std::wstring &name) const {
  const std::wstring shown = Relative(name);
  return CFileName(EndsInSeparator(m_path) ? m_path + name : m_path + L'\\' + name,
                   EndsInSeparator(m_shown) ? m_shown + shown : m_shown + m_chSeparator + shown,
                   m_chSeparator);
}
