// The vendor library's file, checked as the filter, its host, the installer
// and zeltdec check it before any of its code runs: a 32-bit DLL that
// exports the seven functions the converter calls. The same test for either
// bitness of the caller: the file is read, not mapped.
#ifndef ZELT_VENDORLIBRARYFILE_H
#define ZELT_VENDORLIBRARYFILE_H

#include <windows.h>

#define ZELT_VENDOR_LIBRARY_NAME L"VendorDecoder.dll"

// The seven functions, in the order the converter first calls them.
extern const char *const g_apszVendorFunctions[7];

// S_OK, or what is wrong with the file (the codes of ZeltResults.h);
// *ppszMissing (when given) names the first function it lacks, else null.
HRESULT CheckVendorLibraryFile(const wchar_t *pszPath, const char **ppszMissing);

// The vendor library's path beside the module that holds the given address
// (this code's own module when null); false when the module's path is not
// known or too long.
bool VendorLibraryBeside(const void *pInModule, wchar_t *pszPath, DWORD cchPath);

#endif
