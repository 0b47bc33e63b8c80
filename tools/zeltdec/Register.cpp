// zeltdec register, unregister and info.
#include "Commands.h"

#include "ComAdopt.h"
#include "ComInit.h"
#include "Console.h"
#include "FilterModule.h"
#include "HResultText.h"
#include "LibraryCause.h"
#include "MfRuntime.h"
#include "ZeltUids.h"

#include <uuids.h>

#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

std::wstring GuidText(REFGUID guid) {
  // The braced text is 38 characters, 39 with its terminator.
  wchar_t text[40];
  StringFromGUID2(guid, text, ARRAYSIZE(text));
  return text;
}

// Closes a registry key on every path out.
class CRegKey {
public:
  CRegKey() : m_hKey(nullptr) {}
  ~CRegKey() {
    if (m_hKey) RegCloseKey(m_hKey);
  }
  // A copy would close the same key a second time.
  CRegKey(const CRegKey &) = delete;
  CRegKey &operator=(const CRegKey &) = delete;
  bool Open(HKEY hParent, const std::wstring &subkey) {
    return RegOpenKeyExW(hParent, subkey.c_str(), 0, KEY_READ, &m_hKey) == ERROR_SUCCESS;
  }
  HKEY Get() const { return m_hKey; }
  std::wstring String(const wchar_t *pName) const {
    wchar_t value[260] = {};
    // One wchar_t is held back from the 520 bytes, so the zeroed buffer still ends in a terminator
    // when the stored string lacks one. A value over 518 bytes fails the query and reads as empty.
    DWORD cb = sizeof(value) - sizeof(wchar_t), dwType;
    if (RegQueryValueExW(m_hKey, pName, nullptr, &dwType, reinterpret_cast<BYTE *>(value), &cb) !=
            ERROR_SUCCESS ||
        dwType != REG_SZ) {
      return std::wstring();
    }
    return value;
  }

  // The whole value (a short read leaves the buffer undefined); empty when absent.
  std::vector<BYTE> Binary(const wchar_t *pName) const {
    // The first query asks just for the size. If the value grows before the second, that one fails
    // and the result is empty; if it shrinks, the vector is cut to what was read.
    DWORD cb = 0;
    if (RegQueryValueExW(m_hKey, pName, nullptr, nullptr, nullptr, &cb) != ERROR_SUCCESS) return {};
    std::vector<BYTE> data(cb);
    if (RegQueryValueExW(m_hKey, pName, nullptr, nullptr, data.data(), &cb) != ERROR_SUCCESS)
      return {};
    data.resize(cb);
    return data;
  }

private:
  HKEY m_hKey;
};

// The filter's entry in one mapper category: REGFILTER2 data begins with
// the version and the merit.
struct CMapperCategory {
  const GUID *m_pCategory;
  const wchar_t *m_pName;
};
const CMapperCategory g_rgCategories[] = {
    {&CLSID_LegacyAmFilterCategory, L"DirectShow Filters"},
    {&CLSID_AVIDec, L"category CLSID_AVIDec"},
};

// "0x00400000 (DirectShow Filters)" for every category holding the filter.
std::vector<std::wstring> MapperMerits() {
  std::vector<std::wstring> merits;
  const std::wstring clsid = GuidText(CLSID_ZeltAudioDecoder);
  for (const CMapperCategory &category : g_rgCategories) {
    CRegKey instances;
    if (!instances.Open(HKEY_CLASSES_ROOT,
                        L"CLSID\\" + GuidText(*category.m_pCategory) + L"\\Instance")) {
      // A category that has no Instance key, or cannot be read, adds no line.
      continue;
    }
    wchar_t name[260];
    for (DWORD i = 0;; ++i) {
      // RegEnumKeyExW replaces cch with the length of the name it returns, so the full capacity
      // has to be set again on each turn.
      DWORD cch = ARRAYSIZE(name);
      if (RegEnumKeyExW(instances.Get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        // The end of the list and a real error both stop the enumeration; merits found so far are
        // kept.
        break;
      }
      CRegKey instance;
      // The match is on the entry's CLSID value, not its key name, and ignores case because the
      // hex digits of a GUID may be written either way.
      if (!instance.Open(instances.Get(), name) ||
          _wcsicmp(instance.String(L"CLSID").c_str(), clsid.c_str()) != 0) {
        continue;
      }
      const std::vector<BYTE> data = instance.Binary(L"FilterData");
      // The merit is the second little-endian DWORD: bytes 00 00 40 00 at offsets 4 to 7 print as
      // 0x00400000. With fewer than 8 bytes the entry is still listed, as unreadable.
      merits.push_back(data.size() >= 8 ? Format(L"0x%08lX (%ls)",
                                                 data[4] | (data[5] << 8) | (data[6] << 16) |
                                                     (static_cast<DWORD>(data[7]) << 24),
                                                 category.m_pName)
                                        : Format(L"unreadable (%ls)", category.m_pName));
    }
  }
  return merits;
}

// The MFT's entry in Media Foundation's registry of transforms.
std::wstring MftState() {
  if (!CMfRuntime::Get()) return L"none (Media Foundation absent)";
  const std::wstring clsid = GuidText(CLSID_ZeltAudioDecoderMft);
  CRegKey entry;
  // The key is named by the CLSID without braces, so substr(1, 36) drops the first and last of its
  // 38 characters.
  return entry.Open(HKEY_CLASSES_ROOT, L"MediaFoundation\\Transforms\\" + clsid.substr(1, 36))
             ? L"registered, ZeltAudioDecoder " + clsid
             : L"not registered";
}

// The decoder made the way decode makes it: through COM when registered,
// else from the DLL beside the program.
IBaseFilter *CreateDecoder(bool bRegistered, CFilterModule *pModule) {
  if (!bRegistered) return pModule->CreateDecoder();
  IBaseFilter *pFilter = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_ZeltAudioDecoder, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, reinterpret_cast<void **>(&pFilter));
  if (FAILED(hr)) {
    // The library-specific report comes first; the general message with the HRESULT's text is used
    // if that call returns.
    FailForLibrary(hr, RegisteredServerPath());
    Fail(ZELTDEC_MODULE, L"cannot create the registered ZeltAudioDecoder: %ls",
         HResultText(hr).c_str());
  }
  // The caller receives the reference that came with the new object; RunInfo hands it to a ComPtr
  // through Adopt.
  return pFilter;
}

}  // namespace

int RunRegister(bool bRegister) {
  CComInit com;
  CFilterModule module;
  const HRESULT hr = module.Register(bRegister);
  // The cause decides the exit category: a failure that LibraryCause can explain is reported as
  // ZELTDEC_MODULE, one it cannot as ZELTDEC_GRAPH with the HRESULT's text.
  const std::wstring cause = FAILED(hr) ? LibraryCause(hr, module.Path()) : std::wstring();
  if (!cause.empty()) {
    Fail(ZELTDEC_MODULE, L"%ls of %ls failed: %ls",
         bRegister ? L"DllRegisterServer" : L"DllUnregisterServer", module.Path().c_str(),
         cause.c_str());
  }
  if (FAILED(hr)) {
    Fail(ZELTDEC_GRAPH, L"%ls of %ls failed: %ls",
         bRegister ? L"DllRegisterServer" : L"DllUnregisterServer", module.Path().c_str(),
         HResultText(hr).c_str());
  }
  WriteOut(
      Format(L"%ls %ls\n", bRegister ? L"registered" : L"unregistered", module.Path().c_str()));
  return ZELTDEC_OK;
}

int RunInfo() {
  CComInit com;
  CFilterModule module;
  // An empty path means not registered. It decides the "registered" line, which DLL the file
  // report covers and how the decoder is created below.
  const std::wstring server = RegisteredServerPath();
  const std::vector<std::wstring> merits = MapperMerits();
  std::wstring text =
      Format(L"filter:       ZeltAudioDecoder %ls\n", GuidText(CLSID_ZeltAudioDecoder).c_str());
  // The temporary string behind c_str() lives until the end of this whole statement, so Format can
  // still read it.
  text += Format(L"registered:   %ls\n", server.empty() ? L"no" : (L"yes, " + server).c_str());
  text += L"merit:        ";
  for (size_t i = 0; i < merits.size(); ++i) text += (i ? L", " : L"") + merits[i];
  text += merits.empty() ? L"none (not in the filter mapper)\n" : L"\n";
  text += Format(L"mft:          %ls\n", MftState().c_str());
  text += LibraryFileReport(server.empty() ? module.Path() : server);
  // Written before the decoder is created, so the registry and file details still appear when
  // creation fails.
  WriteOut(text);

  // Declared after com and module, so the decoder is released before either of them is destroyed.
  ComPtr<IBaseFilter> pDecoder;
  Adopt(pDecoder, CreateDecoder(!server.empty(), &module));
  // Asks the live object which module it came from instead of repeating the registered path.
  const std::wstring loaded = ModuleOfObject(pDecoder.Get());
  WriteOut(Format(L"file version: %ls\nloaded from:  %ls\n", FileVersion(loaded).c_str(),
                  loaded.c_str()));
  return ZELTDEC_OK;
}
