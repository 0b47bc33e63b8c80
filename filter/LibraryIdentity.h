// The vendor library file this process's filters use, and its version: in
// a 32-bit process the VendorDecoder.dll loaded with the filter, in a
// 64-bit one the copy beside this module that its host loads. Found once
// per process (its file version read then), so that the status never
// reads a file again.
#ifndef ZELT_LIBRARYIDENTITY_H
#define ZELT_LIBRARYIDENTITY_H

#include <windows.h>

#include <string>

struct LibraryIdentity {
  std::wstring path;    // of any length; empty when it cannot be found
  WCHAR szVersion[32];  // empty without a version resource
};

const LibraryIdentity &VendorLibraryIdentity();

#endif
