// What the built file itself carries: PE32 for i386 (PE32+ for AMD64 in a
// 64-bit tree), the four exports with their ordinals, the import list, and
// the version resource as its only resource.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ModuleTestSupport.h"

namespace {

// The module mapped as an image, neither its imports resolved nor DllMain run.
class CModuleImageTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_hModule = LoadLibraryExW(ModulePath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(nullptr, m_hModule) << "error " << GetLastError();
    const auto *pDos = At<IMAGE_DOS_HEADER>(0);
    ASSERT_EQ(IMAGE_DOS_SIGNATURE, pDos->e_magic);
    m_pNt = At<IMAGE_NT_HEADERS>(pDos->e_lfanew);
    ASSERT_EQ(IMAGE_NT_SIGNATURE, m_pNt->Signature);
  }
  void TearDown() override {
    if (m_hModule) {
      FreeLibrary(m_hModule);
    }
  }

  template <typename T> const T *At(DWORD rva) const {
    return reinterpret_cast<const T *>(reinterpret_cast<const BYTE *>(m_hModule) + rva);
  }
  const IMAGE_DATA_DIRECTORY &Directory(int nEntry) const {
    return m_pNt->OptionalHeader.DataDirectory[nEntry];
  }

  HMODULE m_hModule = nullptr;
  const IMAGE_NT_HEADERS *m_pNt = nullptr;  // of this program's bitness, as the module
};

#ifdef _WIN64
const WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
#else
const WORD kMachine = IMAGE_FILE_MACHINE_I386;
#endif

TEST_F(CModuleImageTest, IsADllForItsTreesMachine) {
  EXPECT_EQ(kMachine, m_pNt->FileHeader.Machine);
  EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR_MAGIC, m_pNt->OptionalHeader.Magic);
  EXPECT_TRUE(m_pNt->FileHeader.Characteristics & IMAGE_FILE_DLL);
}

TEST_F(CModuleImageTest, ExportsExactlyTheFourEntryPointsInOrdinalOrder) {
  ASSERT_NE(0u, Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
  const auto *pExports =
      At<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
  EXPECT_STREQ("ZeltAudioDecodeFilter.DLL", At<char>(pExports->Name));
  EXPECT_EQ(1u, pExports->Base);
  EXPECT_EQ(4u, pExports->NumberOfFunctions);

  const DWORD *pNames = At<DWORD>(pExports->AddressOfNames);
  const WORD *pOrdinals = At<WORD>(pExports->AddressOfNameOrdinals);
  std::vector<std::pair<std::string, DWORD>> exports;
  for (DWORD i = 0; i < pExports->NumberOfNames; i++) {
    exports.emplace_back(At<char>(pNames[i]), pExports->Base + pOrdinals[i]);
  }
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {"DllCanUnloadNow", 1},
      {"DllGetClassObject", 2},
      {"DllRegisterServer", 3},
      {"DllUnregisterServer", 4},
  };
  EXPECT_EQ(expected, exports);
}

// Only DLLs that every Windows installation has: a runtime DLL of the
// compiler would make the module fail to load elsewhere. The vendor's
// library is not imported, by name or delayed, which would let the loader
// take a VendorDecoder.dll from the current directory or PATH: the 32-bit
// module loads it by its full path beside itself, the 64-bit one reaches it
// through ZeltVendorHost.exe.
TEST_F(CModuleImageTest, ImportsOnlySystemDlls) {
  ASSERT_NE(0u, Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
  WCHAR wszSystem[MAX_PATH];
  ASSERT_NE(0u, GetSystemDirectoryW(wszSystem, MAX_PATH));
  bool bVendor = false;
  for (const auto *pImport =
           At<IMAGE_IMPORT_DESCRIPTOR>(Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
       pImport->Name; pImport++) {
    std::string name = At<char>(pImport->Name);
    if (lstrcmpiA(name.c_str(), "VendorDecoder.dll") == 0) {
      bVendor = true;
      continue;
    }
    std::wstring path = std::wstring(wszSystem) + L"\\" + std::wstring(name.begin(), name.end());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()))
        << name << " is not a system DLL";
  }
  EXPECT_FALSE(bVendor) << "VendorDecoder.dll is imported by name";
  EXPECT_EQ(0u, Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress);
}

// --- resources ----------------------------------------------------------------

using ResourceIds = std::vector<ULONG_PTR>;

BOOL CALLBACK AddType(HMODULE, LPWSTR pszType, LONG_PTR lParam) {
  reinterpret_cast<ResourceIds *>(lParam)->push_back(reinterpret_cast<ULONG_PTR>(pszType));
  return TRUE;
}
BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR pszName, LONG_PTR lParam) {
  reinterpret_cast<ResourceIds *>(lParam)->push_back(reinterpret_cast<ULONG_PTR>(pszName));
  return TRUE;
}
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD wLanguage, LONG_PTR lParam) {
  reinterpret_cast<ResourceIds *>(lParam)->push_back(wLanguage);
  return TRUE;
}

// No manifest, icon or string table beside them: one version resource, id
// 1, and the status page's dialog, id 100, both English (United States).
TEST_F(CModuleImageTest, CarriesOnlyTheVersionAndThePageDialog) {
  ResourceIds types, names, dialogs, languages, dialogLanguages;
  EnumResourceTypesW(m_hModule, AddType, reinterpret_cast<LONG_PTR>(&types));
  EnumResourceNamesW(m_hModule, RT_VERSION, AddName, reinterpret_cast<LONG_PTR>(&names));
  EnumResourceNamesW(m_hModule, RT_DIALOG, AddName, reinterpret_cast<LONG_PTR>(&dialogs));
  EnumResourceLanguagesW(m_hModule, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO), AddLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  EnumResourceLanguagesW(m_hModule, RT_DIALOG, MAKEINTRESOURCEW(100), AddLanguage,
                         reinterpret_cast<LONG_PTR>(&dialogLanguages));
  EXPECT_EQ((ResourceIds{reinterpret_cast<ULONG_PTR>(RT_DIALOG),
                         reinterpret_cast<ULONG_PTR>(RT_VERSION)}),
            types);
  EXPECT_EQ(ResourceIds{VS_VERSION_INFO}, names);
  EXPECT_EQ(ResourceIds{100}, dialogs);
  EXPECT_EQ(ResourceIds{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, languages);
  EXPECT_EQ(ResourceIds{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, dialogLanguages);
}

// One node of a version resource: key, text value (string entries only) and
// children, in the order they are stored.
struct CVersionNode {
  std::wstring key;
  std::wstring text;
  std::vector<CVersionNode> children;
};

const BYTE *AlignDword(const BYTE *p, const BYTE *pBase) { return pBase + ((p - pBase + 3) & ~3); }

// Parses the node at p; pBase is the start of the resource, against which
// every field is DWORD-aligned.
CVersionNode ParseVersionNode(const BYTE *p, const BYTE *pBase) {
  const WORD *pHeader = reinterpret_cast<const WORD *>(p);
  const WORD cbNode = pHeader[0], cValue = pHeader[1], wType = pHeader[2];
  const BYTE *pEnd = p + cbNode;
  CVersionNode node;
  node.key = reinterpret_cast<const WCHAR *>(p + 3 * sizeof(WORD));
  const BYTE *pValue =
      AlignDword(p + 3 * sizeof(WORD) + (node.key.size() + 1) * sizeof(WCHAR), pBase);
  size_t cbValue = wType == 1 ? cValue * sizeof(WCHAR) : cValue;
  if (wType == 1 && cValue) {
    node.text = reinterpret_cast<const WCHAR *>(pValue);
  }
  for (const BYTE *pChild = AlignDword(pValue + cbValue, pBase); pChild < pEnd;) {
    WORD cbChild = *reinterpret_cast<const WORD *>(pChild);
    if (cbChild == 0) {
      break;
    }
    node.children.push_back(ParseVersionNode(pChild, pBase));
    pChild = AlignDword(pChild + cbChild, pBase);
  }
  return node;
}

class CVersionResourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeW(ModulePath().c_str(), &dwHandle);
    ASSERT_NE(0u, cb) << "no version resource, error " << GetLastError();
    m_data.resize(cb);
    ASSERT_TRUE(GetFileVersionInfoW(ModulePath().c_str(), 0, cb, m_data.data()));
  }

  template <typename T> const T *Query(const WCHAR *pszPath, UINT *pcb) {
    void *pv = nullptr;
    return VerQueryValueW(m_data.data(), pszPath, &pv, pcb) ? static_cast<const T *>(pv) : nullptr;
  }

  std::vector<BYTE> m_data;
};

TEST_F(CVersionResourceTest, FixedPartIsVersion1001OfA32BitDll) {
  UINT cb = 0;
  const auto *pFixed = Query<VS_FIXEDFILEINFO>(L"\\", &cb);
  ASSERT_NE(nullptr, pFixed);
  ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), cb);
  EXPECT_EQ(0xFEEF04BDu, pFixed->dwSignature);
  EXPECT_EQ(MAKELONG(0, 1), pFixed->dwFileVersionMS);
  EXPECT_EQ(MAKELONG(1, 0), pFixed->dwFileVersionLS);
  EXPECT_EQ(MAKELONG(0, 1), pFixed->dwProductVersionMS);
  EXPECT_EQ(MAKELONG(1, 0), pFixed->dwProductVersionLS);
  EXPECT_EQ(0x3Fu, pFixed->dwFileFlagsMask);
  EXPECT_EQ(0u, pFixed->dwFileFlags);
  EXPECT_EQ(static_cast<DWORD>(VOS_NT_WINDOWS32), pFixed->dwFileOS);
  EXPECT_EQ(static_cast<DWORD>(VFT_DLL), pFixed->dwFileType);
  EXPECT_EQ(0u, pFixed->dwFileSubtype);
}

TEST_F(CVersionResourceTest, TranslationIsUsEnglishUnicode) {
  UINT cb = 0;
  const auto *pTranslation = Query<WORD>(L"\\VarFileInfo\\Translation", &cb);
  ASSERT_NE(nullptr, pTranslation);
  ASSERT_EQ(2 * sizeof(WORD), cb);
  EXPECT_EQ(0x0409, pTranslation[0]);
  EXPECT_EQ(1200, pTranslation[1]);
}

// Read off the stored tree, so that the order of the entries counts too.
TEST_F(CVersionResourceTest, StringBlockHoldsTheEightEntriesInOrder) {
  CVersionNode root = ParseVersionNode(m_data.data(), m_data.data());
  EXPECT_EQ(L"VS_VERSION_INFO", root.key);
  const CVersionNode *pStrings = nullptr;
  for (const CVersionNode &child : root.children) {
    if (child.key == L"StringFileInfo") {
      pStrings = &child;
    }
  }
  ASSERT_NE(nullptr, pStrings);
  ASSERT_EQ(1u, pStrings->children.size());
  const CVersionNode &block = pStrings->children[0];
  EXPECT_EQ(L"040904b0", block.key);

  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (const CVersionNode &entry : block.children) {
    entries.emplace_back(entry.key, entry.text);
  }
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"CompanyName", L""},
      {L"FileDescription", L"Custom DXMedia Filter Collection"},
      {L"FileVersion", L"1, 0, 0, 1"},
      {L"InternalName", L"ZeltAudioDecodeFilter"},
      {L"OriginalFilename", L"ZeltAudioDecodeFilter.DLL"},
      {L"ProductName", L""},
      {L"ProductVersion", L"1, 0, 0, 1"},
      {L"OLESelfRegister", L"DXM20"},
  };
  EXPECT_EQ(expected, entries);
}

}  // namespace
