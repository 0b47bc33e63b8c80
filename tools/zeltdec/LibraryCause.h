// Why the vendor library cannot be used, in one line that names the file,
// for a result code that the filter, its host or its registration gave.
#ifndef ZELTDEC_LIBRARYCAUSE_H
#define ZELTDEC_LIBRARYCAUSE_H

#include <windows.h>
#include <string>

// The library the filter at filterPath uses: VendorDecoder.dll beside it.
std::wstring VendorLibraryOf(const std::wstring &filterPath);

// "VendorDecoder.dll beside ZeltVendorHost.exe is a 64-bit DLL (path)" and
// the like; empty when hr says nothing about the library or its host.
std::wstring LibraryCause(HRESULT hr, const std::wstring &filterPath);

// Fails with ZELTDEC_MODULE and the cause when hr has one; else returns.
void FailForLibrary(HRESULT hr, const std::wstring &filterPath);

// The library's file as zeltdec info shows it: its path, version and
// whether it is a 32-bit DLL exporting the seven functions, else why not.
std::wstring LibraryFileReport(const std::wstring &filterPath);

#endif
