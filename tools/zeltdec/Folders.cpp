/*
 * Makes an output folder by trying the deepest one first and climbing to its parent only when
 * Windows reports the path above as missing.
 */
#include "Folders.h"

#include <windows.h>

#include "Console.h"
#include "Paths.h"

namespace {

// Makes the folder, and first its parent when that is missing too.
BOOL MakeFolder(const std::wstring &path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return TRUE;
  const DWORD dwError = GetLastError();
  // Something of that name is there already, which is a success only if it is a folder.
  if (dwError == ERROR_ALREADY_EXISTS) {
    const DWORD dwAttributes = GetFileAttributesW(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  const std::wstring parent = DirectoryOf(path);
  // An unchanged parent or "." ends the recursion, as there is nothing higher to make.
  if (dwError != ERROR_PATH_NOT_FOUND || parent == path || parent == L".") return FALSE;
  return MakeFolder(parent) &&
         (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

}  // namespace

void CreateFolders(const CFileName &folder) {
  if (!MakeFolder(folder.m_path)) {
    Fail(ZELTDEC_OUTPUT, L"cannot make the folder %ls: %ls", folder.Shown(),
         Win32ErrorText(GetLastError()).c_str());
  }
}
