/*
 * Turns a result code into one line of text for messages. A fixed table is searched first, because
 * its names and wording suit this program better than the system's general text. A code that is
 * not in the table is passed to SystemMessage, and if that has no text either, the bare number is
 * shown, so the result is not empty. The table is constant and nothing else is kept between calls.
 */
#include "HResultText.h"

#include "Console.h"
#include "ZeltResults.h"

#include <olectl.h>
#include <vfwmsgs.h>
#include <winerror.h>

namespace {

// One row of the table. Its strings are literals, so the pointers stay valid for the whole run and
// nothing frees them.
struct CHResultName {
  // Compared as a whole, so a Win32 error has to be entered as its HRESULT: ERROR_DISK_FULL is 112
  // and is stored as 0x80070070.
  HRESULT m_hr;
  // Printed before the number. Rows for Win32 errors carry the plain Win32 name, without the
  // HRESULT_FROM_WIN32 around it.
  const wchar_t *m_pName;
  // Printed after the number in place of the system's text, so it can say what the code means in
  // this program, as the 4 GB limit for ERROR_FILE_TOO_LARGE does.
  const wchar_t *m_pText;
};

// The codes graph building, streaming, COM and registration commonly give.
const CHResultName g_rgNames[] = {
    {E_FAIL, L"E_FAIL", L"unspecified failure"},
    {E_OUTOFMEMORY, L"E_OUTOFMEMORY", L"out of memory"},
    {E_INVALIDARG, L"E_INVALIDARG", L"invalid argument"},
    {E_POINTER, L"E_POINTER", L"invalid pointer"},
    {E_NOINTERFACE, L"E_NOINTERFACE", L"interface not supported"},
    {E_NOTIMPL, L"E_NOTIMPL", L"not implemented"},
    {E_UNEXPECTED, L"E_UNEXPECTED", L"unexpected call"},
    {E_ABORT, L"E_ABORT", L"aborted"},
    {E_ACCESSDENIED, L"E_ACCESSDENIED", L"access denied (registration needs administrator rights)"},
    {CO_E_NOTINITIALIZED, L"CO_E_NOTINITIALIZED", L"COM is not initialised"},
    {REGDB_E_CLASSNOTREG, L"REGDB_E_CLASSNOTREG", L"class not registered"},
    {CLASS_E_CLASSNOTAVAILABLE, L"CLASS_E_CLASSNOTAVAILABLE",
     L"the module does not provide this class"},
    {CLASS_E_NOAGGREGATION, L"CLASS_E_NOAGGREGATION", L"class cannot be aggregated"},
    {SELFREG_E_CLASS, L"SELFREG_E_CLASS", L"the module could not register its classes"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), L"ERROR_MOD_NOT_FOUND",
     L"a DLL or one of the DLLs it needs was not found"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"ERROR_FILE_NOT_FOUND", L"file not found"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), L"ERROR_ACCESS_DENIED", L"access denied"},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), L"ERROR_DISK_FULL", L"the disk is full"},
    {HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), L"ERROR_FILE_TOO_LARGE",
     L"the output would exceed the 4 GB size limit of a WAVE file"},
    {VFW_E_INVALIDMEDIATYPE, L"VFW_E_INVALIDMEDIATYPE", L"the media type is invalid"},
    {VFW_E_ALREADY_CONNECTED, L"VFW_E_ALREADY_CONNECTED", L"the pin is already connected"},
    {VFW_E_NOT_CONNECTED, L"VFW_E_NOT_CONNECTED", L"the pin is not connected"},
    {VFW_E_NO_ALLOCATOR, L"VFW_E_NO_ALLOCATOR", L"no sample buffer allocator was set"},
    {VFW_E_RUNTIME_ERROR, L"VFW_E_RUNTIME_ERROR", L"a run-time error occurred"},
    {VFW_E_BUFFER_NOTSET, L"VFW_E_BUFFER_NOTSET", L"no buffer space has been set"},
    {VFW_E_BUFFER_OVERFLOW, L"VFW_E_BUFFER_OVERFLOW", L"the buffer is not big enough"},
    {VFW_E_BADALIGN, L"VFW_E_BADALIGN", L"invalid buffer alignment"},
    {VFW_E_ALREADY_COMMITTED, L"VFW_E_ALREADY_COMMITTED", L"the allocator is already committed"},
    {VFW_E_NOT_COMMITTED, L"VFW_E_NOT_COMMITTED", L"the allocator is not committed"},
    {VFW_E_SIZENOTSET, L"VFW_E_SIZENOTSET", L"the allocator's buffer size is not set"},
    {VFW_E_NO_ACCEPTABLE_TYPES, L"VFW_E_NO_ACCEPTABLE_TYPES",
     L"no common media type between these pins"},
    {VFW_E_INVALID_DIRECTION, L"VFW_E_INVALID_DIRECTION", L"two pins of the same direction"},
    {VFW_E_NOT_FOUND, L"VFW_E_NOT_FOUND", L"an object or name was not found"},
    {VFW_E_CANNOT_CONNECT, L"VFW_E_CANNOT_CONNECT",
     L"no combination of intermediate filters could make the connection"},
    {VFW_E_CANNOT_RENDER, L"VFW_E_CANNOT_RENDER",
     L"no combination of filters could render the stream"},
    {VFW_E_TYPE_NOT_ACCEPTED, L"VFW_E_TYPE_NOT_ACCEPTED", L"the media type was not accepted"},
    {VFW_E_WRONG_STATE, L"VFW_E_WRONG_STATE", L"the operation is not allowed in this state"},
    {VFW_E_NOT_STOPPED, L"VFW_E_NOT_STOPPED", L"the filter must be stopped first"},
    {VFW_E_SAMPLE_TIME_NOT_SET, L"VFW_E_SAMPLE_TIME_NOT_SET", L"the sample has no time stamps"},
    {VFW_E_TIMEOUT, L"VFW_E_TIMEOUT", L"timed out"},
    {VFW_E_NO_CLOCK, L"VFW_E_NO_CLOCK", L"no reference clock"},
    {VFW_E_START_TIME_AFTER_END, L"VFW_E_START_TIME_AFTER_END", L"the start time is after the end"},
    {ZELT_E_NO_LIBRARY_PORT, L"ZELT_E_NO_LIBRARY_PORT", L"the vendor library refused every port"},
    {ZELT_E_LIBRARY_STREAM, L"ZELT_E_LIBRARY_STREAM", L"the vendor library opened no stream"},
    {ZELT_E_LIBRARY_FAILED, L"ZELT_E_LIBRARY_FAILED", L"the vendor library failed while decoding"},
    {ZELT_E_HOST_START, L"ZELT_E_HOST_START", L"ZeltVendorHost.exe did not start"},
    {ZELT_E_HOST_GONE, L"ZELT_E_HOST_GONE", L"ZeltVendorHost.exe ended while decoding"},
    {ZELT_E_NO_HOST, L"ZELT_E_NO_HOST", L"ZeltVendorHost.exe is not beside the filter"},
};

}  // namespace

std::wstring HResultText(HRESULT hr) {
  // The first match wins, so the order of rows matters where two have the same value: 0x80070005
  // is both E_ACCESSDENIED and the HRESULT of ERROR_ACCESS_DENIED, and gets the text of the
  // earlier row.
  for (const CHResultName &name : g_rgNames) {
    if (name.m_hr == hr) {
      // For a full disk this gives "ERROR_DISK_FULL (0x80070070): the disk is full". The cast
      // matches the unsigned long that %08lX expects.
      return Format(L"%ls (0x%08lX): %ls", name.m_pName, static_cast<unsigned long>(hr),
                    name.m_pText);
    }
  }
  // Success codes come here as well, since the table holds failures.
  const std::wstring text = SystemMessage(static_cast<DWORD>(hr));
  // Without a text the colon is left out too, so the message does not end in an empty explanation.
  return text.empty() ? Format(L"0x%08lX", static_cast<unsigned long>(hr))
                      : Format(L"0x%08lX: %ls", static_cast<unsigned long>(hr), text.c_str());
}
