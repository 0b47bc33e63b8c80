// What the filter asks of whatever gives it the library's seven functions
// (the loader of the 32-bit build, the bridge client of the 64-bit one, the
// tests' fake) when a call is refused: whether the library itself cannot be
// used, rather than the call refused.
#ifndef ZELT_VENDORLIBRARYSTATE_H
#define ZELT_VENDORLIBRARYSTATE_H

#include <windows.h>

// S_OK while the library can serve nPort as far as is known; else why it
// cannot (ZeltResults.h): it could not be loaded, or has gone for that port.
// May load the library.
HRESULT VendorLibraryProblem(LONG nPort);

// Whether a usable library is where it is loaded from, for registration and
// the filter's creation: the 32-bit build loads it (so a library that
// refuses to load fails them, as when it was imported by name); the 64-bit
// build checks its file and the host beside the module, and its host loads
// it when the first filter binds.
HRESULT VendorLibraryCheck();

#endif
