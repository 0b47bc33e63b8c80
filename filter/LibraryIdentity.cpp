#include "LibraryIdentity.h"

#include <new>
#include <stdio.h>
#include <wchar.h>

namespace {

const WCHAR kszLibrary[] = L"VendorDecoder.dll";

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
LibraryIdentity g_identity;

bool FindLibrary(WCHAR *pszPath, DWORD cchPath) {
#ifdef _WIN64
  HMODULE hSelf = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&VendorLibraryIdentity), &hSelf)) {
    return false;
  }
  const DWORD cch = GetModuleFileNameW(hSelf, pszPath, cchPath);
  WCHAR *pszSlash = cch > 0 && cch < cchPath ? wcsrchr(pszPath, L'\\') : nullptr;
  if (!pszSlash || static_cast<size_t>(pszSlash - pszPath) + 1 + ARRAYSIZE(kszLibrary) > cchPath) {
    return false;
  }
  wcscpy(pszSlash + 1, kszLibrary);
  return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
#else
  const HMODULE hLibrary = GetModuleHandleW(kszLibrary);
  const DWORD cch = hLibrary ? GetModuleFileNameW(hLibrary, pszPath, cchPath) : 0;
  return cch > 0 && cch < cchPath;
#endif
}

void ReadVersion(const WCHAR *pszPath, WCHAR *pszVersion, size_t cchVersion) {
  DWORD dwHandle = 0;
  const DWORD cb = GetFileVersionInfoSizeW(pszPath, &dwHandle);
  BYTE *pb = cb ? new (std::nothrow) BYTE[cb] : nullptr;
  VS_FIXEDFILEINFO *pInfo = nullptr;
  UINT cbInfo = 0;
  if (pb && GetFileVersionInfoW(pszPath, 0, cb, pb) &&
      VerQueryValueW(pb, L"\\", reinterpret_cast<void **>(&pInfo), &cbInfo) &&
      cbInfo >= sizeof(*pInfo)) {
    swprintf(pszVersion, cchVersion, L"%u.%u.%u.%u", unsigned{HIWORD(pInfo->dwFileVersionMS)},
             unsigned{LOWORD(pInfo->dwFileVersionMS)}, unsigned{HIWORD(pInfo->dwFileVersionLS)},
             unsigned{LOWORD(pInfo->dwFileVersionLS)});
  }
  delete[] pb;
}

BOOL CALLBACK Find(INIT_ONCE *, void *, void **) {
  if (FindLibrary(g_identity.szPath, MAX_PATH)) {
    ReadVersion(g_identity.szPath, g_identity.szVersion, ARRAYSIZE(g_identity.szVersion));
  } else {
    g_identity.szPath[0] = L'\0';
  }
  return TRUE;
}

}  // namespace

const LibraryIdentity &VendorLibraryIdentity() {
  InitOnceExecuteOnce(&g_once, Find, nullptr, nullptr);
  return g_identity;
}
