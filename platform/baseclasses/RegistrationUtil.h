// Shared by the module's registration and the mapper filing.
#ifndef ZELT_BASECLASSES_REGISTRATIONUTIL_H
#define ZELT_BASECLASSES_REGISTRATIONUTIL_H

#include <windows.h>

// Removing what is not there leaves the wanted state: no entry.
inline HRESULT NotFoundIsSuccess(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

#endif
