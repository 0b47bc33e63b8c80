/*
 * Explains a result code as a fault of the vendor library or of its host program, naming the file
 * concerned. LibraryProblem and HostProblem each turn the codes they know into the end of a
 * sentence and give an empty string for the rest; LibraryCause tries them in that order and adds
 * the file names and path. FailForLibrary throws that sentence, while LibraryFileReport checks the
 * file itself and uses the same wording for what it finds.
 */
#include "LibraryCause.h"

#include "Console.h"
#include "FilterModule.h"
#include "HResultText.h"
#include "VendorLibraryFile.h"
#include "ZeltResults.h"

namespace {

const wchar_t g_wszHostName[] = L"ZeltVendorHost.exe";

// Keeps the last backslash, so a file name can be appended directly: "C:\a\f.dll" gives "C:\a\".
// Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::wstring FolderOf(const std::wstring &path) {
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The 64-bit filter's library is loaded by its host, in the same folder.
const wchar_t *LoadedBeside() {
#ifdef _WIN64
  return g_wszHostName;
#else
  return g_wszModuleName;
#endif
}

// The result code does not say which function is absent, so the file is checked again for the
// name. If that check gives no name, the general wording is used.
std::wstring Missing(const std::wstring &library) {
  const char *pszMissing = nullptr;
  CheckVendorLibraryFile(library.c_str(), &pszMissing);
  // Widens the name character by character, which suits plain ASCII export names.
  return pszMissing
             ? L"does not export " + std::wstring(pszMissing, pszMissing + strlen(pszMissing))
             : std::wstring(L"lacks one of the seven VD_* functions");
}

// What is wrong with the library itself, or empty.
std::wstring LibraryProblem(HRESULT hr, const std::wstring &library) {
  // The texts are predicates that follow the file's name, so a new one must read on from
  // "VendorDecoder.dll beside ...".
  switch (hr) {
  case HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND):
    return L"is missing";
  case HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT):
    return L"is not a 32-bit DLL";
  case HRESULT_FROM_WIN32(ERROR_EXE_MACHINE_TYPE_MISMATCH):
    return L"is a 64-bit DLL";
  case HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND):
    return Missing(library);
  case HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED):
    return L"refused to load (its DllMain failed)";
  case ZELT_E_NO_LIBRARY_PORT:
    return L"took no stream: every port refused";
  case ZELT_E_LIBRARY_STREAM:
    return L"opened no stream";
  case ZELT_E_LIBRARY_FAILED:
    return L"failed while decoding";
  default:
    // Empty tells the callers that the code is not about the library.
    return std::wstring();
  }
}

std::wstring HostProblem(HRESULT hr) {
  switch (hr) {
  case ZELT_E_NO_HOST:
    return L"is missing";
  case ZELT_E_HOST_START:
    return L"did not start";
  case ZELT_E_HOST_GONE:
    return L"ended while decoding";
  default:
    return std::wstring();
  }
}

}  // namespace

std::wstring VendorLibraryOf(const std::wstring &filterPath) {
  return FolderOf(filterPath) + ZELT_VENDOR_LIBRARY_NAME;
}

std::wstring LibraryCause(HRESULT hr, const std::wstring &filterPath) {
  const std::wstring library = VendorLibraryOf(filterPath);
  const std::wstring problem = LibraryProblem(hr, library);
  if (!problem.empty()) {
    // A missing library in a 32-bit build reads "VendorDecoder.dll beside
    // ZeltAudioDecodeFilter.dll is missing (path)".
    return Format(L"%ls beside %ls %ls (%ls)", ZELT_VENDOR_LIBRARY_NAME, LoadedBeside(),
                  problem.c_str(), library.c_str());
  }
  const std::wstring host = HostProblem(hr);
  if (!host.empty()) {
    return Format(L"%ls beside %ls %ls (%ls)", g_wszHostName, g_wszModuleName, host.c_str(),
                  (FolderOf(filterPath) + g_wszHostName).c_str());
  }
  return std::wstring();
}

void FailForLibrary(HRESULT hr, const std::wstring &filterPath) {
  const std::wstring cause = LibraryCause(hr, filterPath);
  if (!cause.empty()) Fail(ZELTDEC_MODULE, L"%ls", cause.c_str());
}

std::wstring LibraryFileReport(const std::wstring &filterPath) {
  const std::wstring library = VendorLibraryOf(filterPath);
  // No name is asked for here; on ERROR_PROC_NOT_FOUND, LibraryProblem fetches it through Missing.
  const HRESULT hr = CheckVendorLibraryFile(library.c_str(), nullptr);
  std::wstring text =
      Format(L"library:      %ls, loaded by %ls\n", library.c_str(), LoadedBeside());
  if (SUCCEEDED(hr)) {
    text += Format(L"library file: version %ls, a 32-bit DLL exporting the seven VD_* functions\n",
                   FileVersion(library).c_str());
  } else {
    const std::wstring problem = LibraryProblem(hr, library);
    // A code without wording of its own is shown by HResultText, whose temporary string lives
    // until Format has returned.
    text += Format(L"library file: not usable: %ls\n",
                   problem.empty() ? HResultText(hr).c_str() : problem.c_str());
  }
  return text;
}
