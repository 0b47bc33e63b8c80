// The 32-bit build's answer for a library imported by name: once the module
// has loaded, so has the library, and only its calls can refuse.
#include "VendorLibraryState.h"

HRESULT VendorLibraryProblem(LONG /*nPort*/) { return S_OK; }
