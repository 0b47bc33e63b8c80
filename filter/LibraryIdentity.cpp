/*
 * Finds the library's path and version on the first call and keeps them for the life of the
 * process. One-time initialisation makes concurrent first callers wait for a single search, after
 * which g_identity is only read.
 */
#include "LibraryIdentity.h"

#include <new>
#include <stdio.h>
#include <wchar.h>

#include "VendorLibraryFile.h"

namespace {

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
LibraryIdentity g_identity;

std::wstring FindLibrary() {
#ifdef _WIN64
  const std::wstring path =
      VendorLibraryBeside(reinterpret_cast<const void *>(&VendorLibraryIdentity));
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES
             ? path
             : std::wstring();
#else
  const HMODULE hLibrary = GetModuleHandleW(ZELT_VENDOR_LIBRARY_NAME);
  return hLibrary ? ModulePath(hLibrary) : std::wstring();
#endif
}

// Leaves pszVersion untouched when a step fails, which for the zero-initialised g_identity means
// empty. A high half of 0x00010002 prints as 1.2.
void ReadVersion(const WCHAR *pszPath, WCHAR *pszVersion, size_t cchVersion) {
  DWORD dwHandle = 0;
  const DWORD cb = GetFileVersionInfoSizeW(pszPath, &dwHandle);
  BYTE *pb = cb ? new (std::nothrow) BYTE[cb] : nullptr;
  VS_FIXEDFILEINFO *pInfo = nullptr;
  UINT cbInfo = 0;
  if (pb && GetFileVersionInfoW(pszPath, 0, cb, pb) &&
      VerQueryValueW(pb, L"\\", reinterpret_cast<void **>(&pInfo), &cbInfo) &&
      cbInfo >= sizeof(*pInfo)) {
    // pInfo points into pb, so the text has to be made before the buffer is freed.
    swprintf(pszVersion, cchVersion, L"%u.%u.%u.%u", unsigned{HIWORD(pInfo->dwFileVersionMS)},
             unsigned{LOWORD(pInfo->dwFileVersionMS)}, unsigned{HIWORD(pInfo->dwFileVersionLS)},
             unsigned{LOWORD(pInfo->dwFileVersionLS)});
  }
  delete[] pb;
}

// Succeeds even when no library was found, so an empty result is kept too and not searched for
// again.
BOOL CALLBACK Find(INIT_ONCE *, void *, void **) {
  g_identity.path = FindLibrary();
  if (!g_identity.path.empty()) {
    ReadVersion(g_identity.path.c_str(), g_identity.szVersion, ARRAYSIZE(g_identity.szVersion));
  }
  return TRUE;
}

}  // namespace

const LibraryIdentity &VendorLibraryIdentity() {
  InitOnceExecuteOnce(&g_once, Find, nullptr, nullptr);
  return g_identity;
}
