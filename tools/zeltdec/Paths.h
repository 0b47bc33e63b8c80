// Paths as text, of any length: their parts, their absolute form, and the
// program's own folder.
#ifndef ZELTDEC_PATHS_H
#define ZELTDEC_PATHS_H

#include <string>

bool EndsInSeparator(const std::wstring &path);
// The folder part of a path ("." for a bare name).
std::wstring DirectoryOf(const std::wstring &path);
// The absolute form of a path, or the path itself when it has none.
std::wstring FullPath(const std::wstring &path);
// The directory of the running program, with a trailing backslash.
std::wstring ProgramDirectory();

#endif
