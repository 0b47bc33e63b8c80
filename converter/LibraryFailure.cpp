// A vendor library that cannot decode: why a binding failed, and a library
// that fails while its stream runs. Either way the converter yields no bytes
// (the filter gives silence and tells the graph), never the input as PCM.
#include "AudioConverter.h"
#include "VendorPath.h"

#include "VendorLibraryState.h"
#include "ZeltTrace.h"

const char *CVendorPath::LibraryProblemText(HRESULT hr) {
  switch (hr) {
  case HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND):
    return "no library file";
  case HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT):
    return "the library file is no 32-bit DLL";
  case HRESULT_FROM_WIN32(ERROR_EXE_MACHINE_TYPE_MISMATCH):
    return "the library is a 64-bit DLL";
  case HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND):
    return "the library lacks one of its functions";
  case HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED):
    return "the library refused to load";
  case ZELT_E_NO_LIBRARY_PORT:
    return "every port refused";
  case ZELT_E_LIBRARY_STREAM:
    return "the library opened no stream";
  case ZELT_E_HOST_START:
    return "the library's host did not start";
  case ZELT_E_HOST_GONE:
    return "the library's host has ended";
  case ZELT_E_NO_HOST:
    return "no host beside the filter";
  case ZELT_E_LIBRARY_HUNG:
    return "a call into the library did not return in time";
  case E_OUTOFMEMORY:
    return "out of memory";
  default:
    return "the library failed";
  }
}

HRESULT CAudioConverter::CheckLibraryBeforeCreation() {
  const HRESULT hr = VendorLibraryCheck();
  if (FAILED(hr)) {
    ZELT_TRACE("not created: %s (0x%08lX)", CVendorPath::LibraryProblemText(hr),
               static_cast<unsigned long>(hr));
  }
  return hr;
}

void CVendorPath::MarkLibraryFailed(HRESULT hr) {
  if (SUCCEEDED(hr)) {
    hr = ZELT_E_LIBRARY_FAILED;
  }
  if (InterlockedCompareExchange(&m_hrLibrary, hr, S_OK) == S_OK) {
    ZELT_TRACE("vendor library failed on port %ld: %s (0x%08lX)", static_cast<long>(m_nPort),
               LibraryProblemText(hr), static_cast<unsigned long>(hr));
  }
  // As Interrupt, without its lasting until Resume: the failure lasts
  // until the next Open.
  WakePort();
}

HRESULT CVendorPath::LibraryFailure() const {
  return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_hrLibrary), 0, 0);
}

// The library's own account of why it cannot be used comes first: a library
// that could not be loaded refuses every port, but the ports are not why.
bool CVendorPath::FailBinding(HRESULT hrWithoutCause) {
  const HRESULT hrProblem = VendorLibraryProblem(m_nPort);
  const HRESULT hr = FAILED(hrProblem) ? hrProblem : hrWithoutCause;
  InterlockedExchange(&m_hrLibrary, hr);
  ZELT_TRACE("vendor binding failed: %s (0x%08lX)", LibraryProblemText(hr),
             static_cast<unsigned long>(hr));
  return false;
}
