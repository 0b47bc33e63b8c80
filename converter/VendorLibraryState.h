// What the converter asks of whatever gives it the library's seven functions
// (the loader of the 32-bit build, the bridge client of the 64-bit one, the
// tests' fake) when a call is refused: whether the library itself cannot be
// used, rather than the call refused.
#ifndef ZELT_VENDORLIBRARYSTATE_H
#define ZELT_VENDORLIBRARYSTATE_H

#include <windows.h>

// S_OK while the library can serve nPort as far as is known; else why it
// cannot (ZeltResults.h): it could not be loaded, or has gone for that port.
HRESULT VendorLibraryProblem(LONG nPort);

#endif
