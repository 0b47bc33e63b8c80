// The module on a Windows without Media Foundation (run with mfplat, mf and
// mfreadwrite disabled: CMakeLists.txt): it registers, its filter is
// created as ever, its transform is refused with the reason, and the trace
// says that Media Foundation is absent. Elsewhere the test is skipped.
#include <gtest/gtest.h>

#include <strmif.h>

#include "ModuleTestSupport.h"
#include "TraceCapture.h"

namespace {

const CLSID kClsidMft = {
    0x6F2B3C1E, 0x58D4, 0x4A7B, {0x9E, 0x61, 0x2C, 0x8D, 0x4B, 0x7A, 0x0F, 0x93}};

HRESULT Create(const CLoadedModule &module, REFCLSID rclsid) {
  IClassFactory *pFactory = nullptr;
  HRESULT hr =
      module.GetClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void **>(&pFactory));
  if (FAILED(hr)) return hr;
  IUnknown *pObject = nullptr;
  hr = pFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&pObject));
  if (pObject) pObject->Release();
  pFactory->Release();
  return hr;
}

TEST(CWithoutMediaFoundationTest, RegistersTheFilterAndSaysWhy) {
  const HMODULE hPlat = LoadLibraryW(L"mfplat.dll");
  if (hPlat) {
    FreeLibrary(hPlat);
    GTEST_SKIP() << "Media Foundation is present";
  }
  CComScope com(COINIT_MULTITHREADED);
  CTraceCapture trace;
  CLoadedModule module;
  ASSERT_TRUE(module.IsLoaded());
  EXPECT_EQ(module.RegisterServer(), S_OK);
  EXPECT_TRUE(ClassesKeyExists(ClassKey()));
  EXPECT_EQ(Create(module, kClsidZeltAudioDecoder), S_OK);
  EXPECT_EQ(Create(module, kClsidMft), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(trace.LinesWith("Media Foundation absent: mfplat.dll not loaded (error ").size(), 1u)
      << ::testing::PrintToString(trace.Lines());
  EXPECT_EQ(module.UnregisterServer(), S_OK);
}

}  // namespace
