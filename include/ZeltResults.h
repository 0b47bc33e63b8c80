// Result codes of the filter for a vendor library that cannot decode, shared
// by the filter, its registration and the tools that explain them. A library
// file that is missing or unfit gives the Win32 code that says what is wrong
// with it (as HRESULT_FROM_WIN32):
//   ERROR_MOD_NOT_FOUND              no VendorDecoder.dll beside the module
//   ERROR_BAD_EXE_FORMAT             the file is no 32-bit x86 DLL
//   ERROR_EXE_MACHINE_TYPE_MISMATCH  it is a 64-bit DLL
//   ERROR_PROC_NOT_FOUND             one of the seven functions is not exported
//   ERROR_DLL_INIT_FAILED            the library refused to load (its entry point failed)
// A host that cannot use its library ends with one of these as its exit
// code, which the filter reports.
// The library's own refusals and failures have codes of their own (FACILITY_ITF,
// above the range DirectShow uses):
#ifndef ZELT_ZELTRESULTS_H
#define ZELT_ZELTRESULTS_H

#include <windows.h>

// The library took no decode callback on any port.
#define ZELT_E_NO_LIBRARY_PORT ((HRESULT)0x8004A101L)
// The library refused to open a stream on the port it gave.
#define ZELT_E_LIBRARY_STREAM ((HRESULT)0x8004A102L)
// The library failed while a stream was decoding.
#define ZELT_E_LIBRARY_FAILED ((HRESULT)0x8004A103L)
// 64-bit: ZeltVendorHost.exe could not be started, or ended, or is not
// beside the filter.
#define ZELT_E_HOST_START ((HRESULT)0x8004A104L)
#define ZELT_E_HOST_GONE ((HRESULT)0x8004A105L)
#define ZELT_E_NO_HOST ((HRESULT)0x8004A106L)
// 32-bit: a call into the library did not return within the call timeout.
#define ZELT_E_LIBRARY_HUNG ((HRESULT)0x8004A107L)

#endif
