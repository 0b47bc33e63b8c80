#include "Paths.h"

#include <windows.h>

#include "VendorLibraryFile.h"

bool EndsInSeparator(const std::wstring &path) {
  return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

std::wstring DirectoryOf(const std::wstring &path) {
  const size_t n = path.find_last_of(L"\\/");
  if (n == std::wstring::npos) return L".";
  if (n == 0 || path[n - 1] == L':') return path.substr(0, n + 1);  // "\x" or "C:\x"
  return path.substr(0, n);
}

// A buffer too small gets the length needed, the terminator included; it
// is asked again at that length, as the current folder may change between.
std::wstring FullPath(const std::wstring &path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD cch =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (cch == 0) return path;
    if (cch < full.size()) {
      full.resize(cch);
      return full;
    }
    full.resize(cch);
  }
}

std::wstring ProgramDirectory() {
  const std::wstring path = ModulePath(nullptr);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}
