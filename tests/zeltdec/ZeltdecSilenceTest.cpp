// What zeltdec says of a file whose decoder inserted silence: a library
// that takes its input and never decodes (bin/fixtures/silent) beside
// zeltdec and the filter. One line per file, counted in an archive's
// summary; with --strict an error, and nothing written.
#include "ZeltdecTestSupport.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

struct SilenceCase {
  const char *m_pName;
  bool bArchive;  // decode -o out/ in/, else decode in.wav out.wav
  bool bStrict;
  DWORD m_dwExit;
};

class SilenceTest : public ZeltdecTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceTest, SaysHowMuchSilenceTheDecoderInserted) {
  const SilenceCase &c = GetParam();
  const std::wstring library = BinDir() + L"\\fixtures\\silent\\VendorDecoder.dll";
  if (GetFileAttributesW(library.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no 32-bit silent library in this tree";
  }
  const std::wstring app = Install(L"app", {L"zeltdec.exe", L"ZeltAudioDecodeFilter.dll"});
  ASSERT_TRUE(CopyFileW(library.c_str(), (app + L"\\VendorDecoder.dll").c_str(), FALSE));
  MakeDir(L"in");
  // One 40 ms sample: the filter waits its 2 s for a frame, then inserts
  // 40 ms of silence.
  Write(L"in\\rec.wav", VendorWave(Bytes(640, 0x55)));
  std::vector<std::wstring> args = {L"decode"};
  if (c.bStrict) args.push_back(L"--strict");
  if (c.bArchive) {
    args.insert(args.end(), {L"-o", Path(L"out"), Path(L"in")});
  } else {
    args.insert(args.end(), {Path(L"in\\rec.wav"), Path(L"out.wav")});
  }
  const RunResult run = Run(args, app + L"\\zeltdec.exe");
  EXPECT_EQ(run.m_dwExit, c.m_dwExit) << run.m_err;
  const std::wstring in = Path(L"in\\rec.wav");
  EXPECT_THAT(run.m_err, HasSubstr("zeltdec: " + std::string(in.begin(), in.end()) +
                                   ": 0.04 s of silence where the decoder gave nothing in "
                                   "time\n"));
  const std::wstring out = c.bArchive ? L"out\\rec.wav" : L"out.wav";
  EXPECT_EQ(Exists(out), !c.bStrict) << "written only when not strict";
  if (c.bArchive) {
    EXPECT_EQ(run.m_out.find(", 1 with inserted silence): ") != std::string::npos, !c.bStrict)
        << run.m_out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SilenceTest,
                         ::testing::Values(SilenceCase{"Decode", false, false, 0},
                                           SilenceCase{"DecodeStrict", false, true, 3},
                                           SilenceCase{"Archive", true, false, 0},
                                           SilenceCase{"ArchiveStrict", true, true, 3}),
                         [](const ::testing::TestParamInfo<SilenceCase> &info) {
                           return info.param.m_pName;
                         });

}  // namespace
