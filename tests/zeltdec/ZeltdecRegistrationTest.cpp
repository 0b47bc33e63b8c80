// zeltdec register, info, decode and unregister against the real registry
// and filter mapper. Each test runs in a Wine prefix of its own.
#include "ZeltdecTestSupport.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Registered : public ZeltdecTest {
protected:
  void SetUp() override {
    ZeltdecTest::SetUp();
    const RunResult info = Run({L"info"});
    ASSERT_THAT(info.m_out, HasSubstr("registered:   no\n")) << "the prefix is not fresh";
    const RunResult reg = Run({L"register"});
    ASSERT_EQ(reg.m_dwExit, 0u) << reg.m_err;
    ASSERT_THAT(reg.m_out, HasSubstr("registered "));
    ASSERT_THAT(reg.m_out, HasSubstr("ZeltAudioDecodeFilter.dll\n"));
  }

  Bytes Codes() {
    Bytes codes(8000);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i * 13);
    return codes;
  }
};

// Both mapper entries with their merits, the version resource and the DLL
// of bin/, which the registry names; unregistering removes all of it.
TEST_F(Registered, InfoShowsBothMapperEntriesUntilUnregistered) {
  const RunResult info = Run({L"info"});
  ASSERT_EQ(info.m_dwExit, 0u) << info.m_err;
  EXPECT_THAT(info.m_out, HasSubstr("registered:   yes, "));
  EXPECT_THAT(info.m_out, HasSubstr("0x00400000 (DirectShow Filters)"));
  EXPECT_THAT(info.m_out, HasSubstr("0x00800000 (category CLSID_AVIDec)"));
  EXPECT_THAT(info.m_out, HasSubstr("file version: 1.0.0.1\n"));
  EXPECT_THAT(info.m_out, HasSubstr("\\VendorDecoder.dll, loaded by "));
  // The stand-in has no version resource.
  EXPECT_THAT(info.m_out, HasSubstr("library file: version none, a 32-bit DLL exporting the seven "
                                    "VD_* functions\n"));
  EXPECT_THAT(info.m_out, HasSubstr("loaded from:  "));
  EXPECT_THAT(info.m_out, HasSubstr("\\ZeltAudioDecodeFilter.dll\n"));
  EXPECT_THAT(info.m_out, HasSubstr("mft:          registered, ZeltAudioDecoder "
                                    "{6F2B3C1E-58D4-4A7B-9E61-2C8D4B7A0F93}\n"));

  const RunResult unreg = Run({L"unregister"});
  ASSERT_EQ(unreg.m_dwExit, 0u) << unreg.m_err;
  const RunResult after = Run({L"info"});
  EXPECT_THAT(after.m_out, HasSubstr("registered:   no\n"));
  EXPECT_THAT(after.m_out, HasSubstr("merit:        none"));
  EXPECT_THAT(after.m_out, HasSubstr("mft:          not registered\n"));
}

// Registered, the decoder is found by intelligent connect: a copy of the
// program with no DLL beside it decodes through the registered one.
TEST_F(Registered, DecodeFindsTheRegisteredFilterWithoutTheDllBeside) {
  const Bytes codes = Codes();
  Write(L"in.vnd", VendorWave(codes));
  const std::wstring exe = Install(L"app", {L"zeltdec.exe"}) + L"\\zeltdec.exe";
  const RunResult run = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")}, exe);
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  EXPECT_THAT(run.m_out, HasSubstr("(registered filter)"));
  ParsedWave wave;
  ASSERT_TRUE(ParseStrict(Read(L"out.wav"), &wave));
  EXPECT_TRUE(wave.m_data == ExpandAll(codes));

  ASSERT_EQ(Run({L"unregister"}).m_dwExit, 0u);
  const RunResult unregistered = Run({L"decode", Path(L"in.vnd"), Path(L"out2.wav")}, exe);
  EXPECT_EQ(unregistered.m_dwExit, 5u);
  EXPECT_THAT(unregistered.m_err, HasSubstr("ZeltAudioDecodeFilter.dll not found"));
  EXPECT_THAT(unregistered.m_out, Not(HasSubstr("decoded")));
}

// Registered, each worker graph finds the decoder by intelligent connect: a
// copy of the program with no DLL beside it decodes a folder on 3 graphs.
TEST_F(Registered, ArchiveDecodesThroughTheRegisteredFilterOnEveryGraph) {
  const int kcFiles = 6;
  MakeDir(L"in");
  std::vector<Bytes> codes(kcFiles, Codes());
  for (int i = 0; i < kcFiles; ++i) {
    for (uint8_t &code : codes[i]) code = static_cast<uint8_t>(code + i);
    Write(L"in\\" + std::to_wstring(i) + L".vnd", VendorWave(codes[i]));
  }
  const std::wstring exe = Install(L"app", {L"zeltdec.exe"}) + L"\\zeltdec.exe";
  const RunResult run = Run({L"decode", L"-o", Path(L"out"), L"--jobs", L"3", Path(L"in")}, exe);
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  for (int i = 0; i < kcFiles; ++i) {
    ParsedWave wave;
    ASSERT_TRUE(ParseStrict(Read(L"out\\" + std::to_wstring(i) + L".wav"), &wave));
    EXPECT_TRUE(wave.m_data == ExpandAll(codes[i])) << i;
  }
}

// --engine mf: the source reader inserts the registered MFT, and the output
// is the one the filter graph makes; unregistered, there is no decoder.
TEST_F(Registered, MediaFoundationDecodesAsTheGraphDoes) {
  const Bytes codes = Codes();
  Write(L"in.vnd", VendorWave(codes));
  const RunResult run = Run({L"decode", L"--engine", L"mf", Path(L"in.vnd"), Path(L"mf.wav")});
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  EXPECT_THAT(run.m_out, HasSubstr("(Media Foundation source reader)"));
  ASSERT_EQ(Run({L"decode", Path(L"in.vnd"), Path(L"graph.wav")}).m_dwExit, 0u);
  EXPECT_TRUE(Read(L"mf.wav") == Read(L"graph.wav"));
  ParsedWave wave;
  ASSERT_TRUE(ParseStrict(Read(L"mf.wav"), &wave));
  EXPECT_TRUE(wave.m_data == ExpandAll(codes));

  ASSERT_EQ(Run({L"unregister"}).m_dwExit, 0u);
  const RunResult unregistered =
      Run({L"decode", L"--engine", L"mf", Path(L"in.vnd"), Path(L"mf2.wav")});
  EXPECT_EQ(unregistered.m_dwExit, 5u);
  EXPECT_THAT(unregistered.m_err, HasSubstr("Media Foundation found no decoder"));
  EXPECT_FALSE(Exists(L"mf2.wav"));
}

// A filter DLL without a usable library beside it is not registered, and
// register and info say why.
TEST_F(ZeltdecTest, RegisterWithoutAUsableLibraryFailsAndSaysWhy) {
#ifdef _WIN64
  const std::wstring app =
      Install(L"app", {L"zeltdec.exe", L"ZeltAudioDecodeFilter.dll", L"ZeltVendorHost.exe"});
  const std::string beside = "ZeltVendorHost.exe";
#else
  const std::wstring app = Install(L"app", {L"zeltdec.exe", L"ZeltAudioDecodeFilter.dll"});
  const std::string beside = "ZeltAudioDecodeFilter.dll";
#endif
  ASSERT_TRUE(CopyFileW((BinDir() + L"\\fixtures\\lacksone\\VendorDecoder.dll").c_str(),
                        (app + L"\\VendorDecoder.dll").c_str(), FALSE));
  const RunResult reg = Run({L"register"}, app + L"\\zeltdec.exe");
  EXPECT_EQ(reg.m_dwExit, 5u);
  EXPECT_EQ(reg.m_err, "zeltdec: DllRegisterServer of " + Narrow(app) +
                           "\\ZeltAudioDecodeFilter.dll failed: VendorDecoder.dll beside " +
                           beside + " does not export VD_Stop (" + Narrow(app) +
                           "\\VendorDecoder.dll)\n");
  const RunResult info = Run({L"info"}, app + L"\\zeltdec.exe");
  EXPECT_THAT(info.m_out, HasSubstr("registered:   no\n"));
  EXPECT_THAT(info.m_out, HasSubstr("library file: not usable: does not export VD_Stop\n"));
  EXPECT_EQ(info.m_dwExit, 5u);
}

}  // namespace
