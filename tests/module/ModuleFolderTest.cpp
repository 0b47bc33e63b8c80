// The module loaded from a folder whose path is longer than MAX_PATH, with
// the library beside it: the filter takes the vendor format from there (the
// 32-bit build loads the library then), and its status names the library
// by the path's end after "...", as the field holds no more.
#include <gtest/gtest.h>

#include <dshow.h>
#include <initguid.h>
#include <mmreg.h>

#include "ModuleTestSupport.h"
#include "ZeltStatus.h"

namespace {

const WCHAR kLibraryName[] = L"VendorDecoder.dll";
// What the module needs beside it: a 64-bit one its host, too.
const WCHAR *const kapszCopied[] = {kModuleFileName, kLibraryName,
#ifdef _WIN64
                                    L"ZeltVendorHost.exe"
#endif
};

class ModuleFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    WCHAR szTemp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, szTemp), 0u);
    m_folder = std::wstring(szTemp) + L"zmf" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    m_levels.push_back(m_folder);
    while (m_folder.size() <= MAX_PATH) {
      m_folder += L"\\" + std::wstring(60, L'm');
      ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
      m_levels.push_back(m_folder);
    }
    const std::wstring bin = ModulePath().substr(0, ModulePath().rfind(L'\\') + 1);
    for (const WCHAR *pszName : kapszCopied) {
      ASSERT_TRUE(CopyFileW((bin + pszName).c_str(), (m_folder + L"\\" + pszName).c_str(), TRUE));
    }
  }
  void TearDown() override {
    if (m_hModule) FreeLibrary(m_hModule);
    // A 32-bit module loads the library for the process and keeps it: freed
    // here, once the filter and its module are gone, so that its file can go.
    if (const HMODULE hLibrary = GetModuleHandleW(kLibraryName)) FreeLibrary(hLibrary);
    for (const WCHAR *pszName : kapszCopied) {
      DeleteFileW((m_folder + L"\\" + pszName).c_str());
    }
    for (auto it = m_levels.rbegin(); it != m_levels.rend(); ++it) RemoveDirectoryW(it->c_str());
  }

  // The filter of the module copy, or null.
  ComPtr<IBaseFilter> CreateFilter() {
    m_hModule = LoadLibraryW((m_folder + L"\\" + kModuleFileName).c_str());
    EXPECT_NE(m_hModule, nullptr) << GetLastError();
    typedef HRESULT(STDAPICALLTYPE * PFNGETCLASSOBJECT)(REFCLSID, REFIID, void **);
    const PFNGETCLASSOBJECT pfn =
        m_hModule ? reinterpret_cast<PFNGETCLASSOBJECT>(
                        reinterpret_cast<void *>(GetProcAddress(m_hModule, "DllGetClassObject")))
                  : nullptr;
    ComPtr<IClassFactory> pFactory;
    ComPtr<IBaseFilter> pFilter;
    HRESULT hr = pfn ? pfn(kClsidZeltAudioDecoder, IID_IClassFactory,
                           reinterpret_cast<void **>(pFactory.GetAddressOf()))
                     : E_FAIL;
    if (SUCCEEDED(hr)) {
      hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter,
                                    reinterpret_cast<void **>(pFilter.GetAddressOf()));
    }
    EXPECT_EQ(hr, S_OK) << "the filter from the copy";
    return pFilter;
  }

  CComScope m_com{COINIT_APARTMENTTHREADED};
  std::wstring m_folder;
  std::vector<std::wstring> m_levels;  // the folders made, outermost first
  HMODULE m_hModule = nullptr;
};

TEST_F(ModuleFolderTest, StatusNamesTheLibraryByItsEnd) {
  ComPtr<IBaseFilter> pFilter = CreateFilter();
  ASSERT_TRUE(pFilter);
#ifndef _WIN64
  ComPtr<IPin> pInput;
  ASSERT_EQ(pFilter->FindPin(L"In", pInput.GetAddressOf()), S_OK);
  WAVEFORMATEX wfx = {0x6B68, 1, 16000, 16000, 2, 16, 0};
  AM_MEDIA_TYPE mt = {};
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = kSubtypeVendorAudio;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.cbFormat = sizeof(wfx);
  mt.pbFormat = reinterpret_cast<BYTE *>(&wfx);
  EXPECT_EQ(pInput->QueryAccept(&mt), S_OK) << "the library beside the module opened";
#endif
  ComPtr<IZeltDecoderStatus> pStatus;
  ASSERT_EQ(pFilter->QueryInterface(IID_IZeltDecoderStatus,
                                    reinterpret_cast<void **>(pStatus.GetAddressOf())),
            S_OK);
  ZeltDecoderStatus s = {};
  s.cbSize = sizeof(s);
  ASSERT_EQ(pStatus->GetStatus(&s), S_OK);
  const std::wstring library = m_folder + L"\\" + kLibraryName;
  const size_t cchTail = ARRAYSIZE(s.szLibraryPath) - 1 - 3;
  EXPECT_EQ(std::wstring(s.szLibraryPath), L"..." + library.substr(library.size() - cchTail));
}

}  // namespace
