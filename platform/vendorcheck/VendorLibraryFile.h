// The vendor library's file, checked as the filter, its host, the installer
// and zeltdec check it before any of its code runs: a 32-bit DLL that
// exports the seven functions the converter calls. The same test for either
// bitness of the caller: the file is read, not mapped.
#ifndef ZELT_VENDORLIBRARYFILE_H
#define ZELT_VENDORLIBRARYFILE_H

#include <windows.h>

#include <string>

#define ZELT_VENDOR_LIBRARY_NAME L"VendorDecoder.dll"

// The seven functions, in the order the converter first calls them.
extern const char *const g_apszVendorFunctions[7];

// S_OK, or what is wrong with the file (the codes of ZeltResults.h);
// *ppszMissing (when given) names the first function it lacks, else null.
HRESULT CheckVendorLibraryFile(const wchar_t *pszPath, const char **ppszMissing);

// The file of a loaded module (the program for null), of any length; empty
// when it is not known.
std::wstring ModulePath(HMODULE hModule);

// The folder, with its final backslash, of the module that holds the given
// address (this code's own module when null), of any length; empty when it
// is not known.
std::wstring ModuleFolderOf(const void *pInModule);

// The vendor library's path beside that module; empty when not known.
std::wstring VendorLibraryBeside(const void *pInModule);

#endif
