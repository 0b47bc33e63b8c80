// zeltdec decode -o OUTDIR IN... end to end: a folder tree with vendor
// streams and files that must fail or be skipped, outputs equal to the
// single-file decode of each input, failures each on a line and counted,
// re-runs that keep complete outputs, a job killed mid-run, and the command
// line.
#include "ZeltdecTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <regex>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const Bytes kForeignWave = PcmWave({1, 2, 3, 4});

Bytes Codes(size_t n, unsigned seed) {
  Bytes codes(n);
  for (size_t i = 0; i < n; ++i) codes[i] = static_cast<uint8_t>(i * seed + (i >> 8));
  return codes;
}

// A vendor stream whose data chunk claims 1000 bytes more than the file
// holds; the RIFF size is the file's.
Bytes CutShort(const Bytes &codes) {
  Bytes file = VendorWave(codes);
  file.resize(file.size() - 1000);
  Bytes riffSize;
  PutLe(riffSize, static_cast<uint32_t>(file.size() - 8), 4);
  std::copy(riffSize.begin(), riffSize.end(), file.begin() + 4);
  return file;
}

Bytes PcmOf(const Bytes &file) {
  ParsedWave wave;
  EXPECT_TRUE(ParseStrict(file, &wave));
  return wave.m_data;
}

bool IsTemporary(const std::wstring &name) { return name.find(L".tmp") != std::wstring::npos; }

// Polls every 2 ms; false when dwMs pass first.
template <class F> bool WaitUntil(F bDone, DWORD dwMs) {
  const DWORD dwStart = GetTickCount();
  while (!bDone()) {
    if (GetTickCount() - dwStart > dwMs) return false;
    Sleep(2);
  }
  return true;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t nStart = 0;
  for (size_t n = text.find('\n'); n != std::string::npos; n = text.find('\n', nStart = n + 1)) {
    lines.push_back(text.substr(nStart, n - nStart));
    nStart = n + 1;
  }
  if (nStart < text.size()) lines.push_back(text.substr(nStart));
  return lines;
}

std::string Narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

// The summary's counts: decoded, total, already complete, failed.
struct Counts {
  int m_nDecoded, m_nAll, m_nComplete, m_nFailed;
};

::testing::AssertionResult SummaryCounts(const std::string &out, const Counts &want) {
  const std::regex summary(
      "(interrupted: )?decoded ([0-9]+) of ([0-9]+) files \\(([0-9]+) already complete, "
      "([0-9]+) of ([0-9]+) failed(, [0-9]+ files? not done)?\\): "
      "[0-9]+:[0-9]{2}:[0-9]{2} of audio in [0-9.]+ s, [0-9.]+x real time -> .*");
  const std::vector<std::string> lines = Lines(out);
  std::smatch m;
  if (lines.empty() || !std::regex_match(lines.back(), m, summary)) {
    return ::testing::AssertionFailure() << "no summary as the last line of \"" << out << "\"";
  }
  const Counts got = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
  if (got.m_nDecoded != want.m_nDecoded || got.m_nAll != want.m_nAll ||
      got.m_nComplete != want.m_nComplete || got.m_nFailed != want.m_nFailed || m[6] != m[3]) {
    return ::testing::AssertionFailure() << "summary \"" << lines.back() << "\"";
  }
  return ::testing::AssertionSuccess();
}

// A file held open without sharing: no other opener can read it.
class LockedFile {
public:
  explicit LockedFile(const std::wstring &path)
      : m_h(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    EXPECT_NE(m_h, INVALID_HANDLE_VALUE);
  }
  ~LockedFile() { Release(); }
  void Release() {
    if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE m_h;
};

class Archive : public ZeltdecTest {
protected:
  struct Stream {
    const wchar_t *m_pIn;   // below in\ .
    const wchar_t *m_pOut;  // below out\ .
    Bytes m_codes;
  };

  // in\: four vendor streams (one an odd length, one as .wav), a PCM file,
  // a text file, a vendor stream cut short and one that will be locked.
  void WriteTree() {
    MakeDir(L"in\\cam1\\deep");
    MakeDir(L"in\\cam2");
    m_streams = {{L"a.vnd", L"a.wav", Codes(16000, 7)},
                 {L"cam1\\b.wav", L"cam1\\b.wav", Codes(8001, 13)},
                 {L"cam1\\deep\\c.vnd", L"cam1\\deep\\c.wav", Codes(4000, 3)},
                 {L"cam2\\locked.wav", L"cam2\\locked.wav", Codes(3200, 5)}};
    for (const Stream &stream : m_streams)
      Write(L"in\\" + std::wstring(stream.m_pIn), VendorWave(stream.m_codes));
    Write(L"in\\cam2\\pcm.wav", PcmWave({1, 2, 3}));
    Write(L"in\\cam2\\cut.wav", CutShort(Codes(6400, 11)));
    Write(L"in\\notes.txt", Bytes(40, 'x'));
  }

  // The output of that stream, against its single-file decode and the
  // expansion of its codes.
  void ExpectDecoded(const Stream &stream) {
    SCOPED_TRACE(Narrow(stream.m_pIn));
    const RunResult single =
        Run({L"decode", Path(L"in\\" + std::wstring(stream.m_pIn)), Path(L"single.wav")});
    ASSERT_EQ(single.m_dwExit, 0u) << single.m_err;
    const Bytes out = Read(L"out\\" + std::wstring(stream.m_pOut));
    EXPECT_TRUE(out == Read(L"single.wav"));
    EXPECT_TRUE(PcmOf(out) == ExpandAll(stream.m_codes));
    DeleteFileW(Path(L"single.wav").c_str());
  }

  std::vector<Stream> m_streams;
};

// Three streams decode, each equal to its own decode; the locked and (with
// --strict) the cut-short file fail alone, a line each; the others are
// skipped.
TEST_F(Archive, DecodesTheTreeAndFailsBadFilesAlone) {
  WriteTree();
  LockedFile locked(Path(L"in\\cam2\\locked.wav"));
  const RunResult run =
      Run({L"decode", L"-o", Path(L"out"), L"--strict", L"--jobs", L"3", Path(L"in")});
  EXPECT_EQ(run.m_dwExit, 3u);
  const std::vector<std::string> out = Lines(run.m_out);
  ASSERT_EQ(out.size(), 2u) << run.m_out;
  EXPECT_EQ(out[0],
            Narrow(Path(L"in")) + ": 4 vendor streams, 1 unreadable file, 2 other files skipped");
  EXPECT_TRUE(SummaryCounts(run.m_out, {3, 5, 0, 2}));
  const std::vector<std::string> err = Lines(run.m_err);
  ASSERT_EQ(err.size(), 2u) << run.m_err;
  EXPECT_THAT(run.m_err, HasSubstr("zeltdec: " + Narrow(Path(L"in\\cam2\\cut.wav")) +
                                   ": truncated: chunk 'data' claims 6400 bytes, 5400 remain\n"));
  EXPECT_THAT(run.m_err,
              HasSubstr("zeltdec: cannot open " + Narrow(Path(L"in\\cam2\\locked.wav")) + ": "));
  // No temporary file, no folder for cam2, whose files all failed.
  EXPECT_THAT(Files(L"out"), ElementsAre(L"a.wav", L"cam1\\b.wav", L"cam1\\deep\\c.wav"));
  EXPECT_FALSE(Exists(L"out\\cam2"));
  locked.Release();
  for (size_t i = 0; i < 3; ++i) ExpectDecoded(m_streams[i]);
}

// A re-run keeps complete outputs (even one it did not write), redoes one
// cut short and decodes what failed before; --overwrite redoes them all.
TEST_F(Archive, RerunKeepsCompleteOutputsUnlessOverwriting) {
  WriteTree();
  {
    LockedFile locked(Path(L"in\\cam2\\locked.wav"));
    ASSERT_EQ(Run({L"decode", L"-o", Path(L"out"), L"--strict", Path(L"in")}).m_dwExit, 3u);
  }
  Write(L"out\\a.wav", kForeignWave);
  Bytes partial = Read(L"out\\cam1\\b.wav");
  partial.resize(partial.size() / 2);
  Write(L"out\\cam1\\b.wav", partial);

  const RunResult rerun = Run({L"decode", L"-o", Path(L"out"), L"--strict", Path(L"in")});
  EXPECT_EQ(rerun.m_dwExit, 3u);
  EXPECT_TRUE(SummaryCounts(rerun.m_out, {2, 5, 2, 1}));
  EXPECT_THAT(Lines(rerun.m_err), ElementsAre(HasSubstr("cut.wav: truncated")));
  EXPECT_TRUE(Read(L"out\\a.wav") == kForeignWave);
  ExpectDecoded(m_streams[1]);
  ExpectDecoded(m_streams[3]);

  const RunResult overwrite =
      Run({L"decode", L"-o", Path(L"out"), L"--strict", L"--overwrite", Path(L"in")});
  EXPECT_EQ(overwrite.m_dwExit, 3u);
  EXPECT_TRUE(SummaryCounts(overwrite.m_out, {4, 5, 0, 1}));
  for (const Stream &stream : m_streams) ExpectDecoded(stream);
  EXPECT_THAT(Files(L"out"),
              ElementsAre(L"a.wav", L"cam1\\b.wav", L"cam1\\deep\\c.wav", L"cam2\\locked.wav"));
}

// Killed while files are being written: what is left is whole outputs, each
// the decode of its input, and no temporary file.
TEST_F(Archive, KilledJobLeavesOnlyCompleteOutputs) {
  const int kcFiles = 24;
  MakeDir(L"in");
  for (int i = 0; i < kcFiles; ++i) {
    Write(L"in\\f" + std::to_wstring(100 + i) + L".vnd", VendorWave(Codes(16000 * 20, 3 + i)));
  }
  MakeDir(L"out");
  auto program = Start({L"decode", L"-o", Path(L"out"), L"--jobs", L"2", Path(L"in")});
  // Until a finished output is there and another is being written; the
  // kill then often lands as a temporary file is being made.
  auto InFlight = [&] {
    const std::vector<std::wstring> files = Files(L"out");
    const size_t cTemporary = std::count_if(files.begin(), files.end(), IsTemporary);
    return cTemporary > 0 && cTemporary < files.size();
  };
  ASSERT_TRUE(WaitUntil(InFlight, 30000)) << "no output was being written within 30 s";
  program->Kill();
  // Wine releases a killed process's files a few milliseconds after its
  // handle is signalled.
  auto Settled = [&] {
    const std::vector<std::wstring> files = Files(L"out");
    return std::none_of(files.begin(), files.end(), IsTemporary);
  };
  EXPECT_TRUE(WaitUntil(Settled, 5000)) << "temporary files are left 5 s after the kill";

  const std::vector<std::wstring> left = Files(L"out");
  EXPECT_LT(left.size(), static_cast<size_t>(kcFiles)) << "the job ended before the kill";
  for (const std::wstring &name : left) {
    SCOPED_TRACE(Narrow(name));
    const int i = std::stoi(name.substr(1, 3)) - 100;
    EXPECT_TRUE(PcmOf(Read(L"out\\" + name)) == ExpandAll(Codes(16000 * 20, 3 + i)));
  }
}

// Every failure on a line of its own; the exit code is the worst of them
// (4, output, over 3, input); the good files decode all the same.
TEST_F(Archive, FailuresGoOnAloneAndTheWorstCodeIsTheExitCode) {
  MakeDir(L"in");
  Write(L"in\\x.vnd", VendorWave(Codes(800, 3)));
  Write(L"in\\x.wav", VendorWave(Codes(900, 5)));
  Write(L"in\\good.vnd", VendorWave(Codes(1000, 7)));
  Write(L"in\\pcm.wav", PcmWave({1, 2, 3}));
  const RunResult run =
      Run({L"decode", L"-o", Path(L"out"), Path(L"in\\missing.vnd"), Path(L"in\\x.vnd"),
           Path(L"in\\pcm.wav"), Path(L"in\\x.wav"), Path(L"in\\good.vnd")});
  EXPECT_EQ(run.m_dwExit, 4u);
  EXPECT_TRUE(SummaryCounts(run.m_out, {2, 5, 0, 3}));
  const std::string x = Narrow(Path(L"in\\x.wav"));
  EXPECT_THAT(Lines(run.m_err),
              ::testing::UnorderedElementsAre(
                  StartsWith("zeltdec: cannot open " + Narrow(Path(L"in\\missing.vnd")) + ": "),
                  "zeltdec: " + Narrow(Path(L"in\\pcm.wav")) +
                      ": format tag 0x0001 is not a vendor stream (tag 0x6B68 expected)",
                  "zeltdec: " + x + ": its output " + Narrow(Path(L"out\\x.wav")) +
                      " is also that of " + Narrow(Path(L"in\\x.vnd"))));
  EXPECT_THAT(Files(L"out"), ElementsAre(L"good.wav", L"x.wav"));
  EXPECT_TRUE(PcmOf(Read(L"out\\x.wav")) == ExpandAll(Codes(800, 3)));
}

// OUTDIR inside the folder decoded is not walked; OUTDIR as that folder
// would put outputs over inputs, which is refused.
TEST_F(Archive, OutputsNeverReplaceInputs) {
  MakeDir(L"in");
  Write(L"in\\a.wav", VendorWave(Codes(800, 3)));
  ASSERT_EQ(Run({L"decode", L"-o", Path(L"in\\out"), Path(L"in")}).m_dwExit, 0u);
  const RunResult again = Run({L"decode", L"-o", Path(L"in\\out"), Path(L"in")});
  EXPECT_THAT(Lines(again.m_out),
              ::testing::Contains(HasSubstr(": 1 vendor stream, 0 other files skipped")));
  EXPECT_TRUE(SummaryCounts(again.m_out, {0, 1, 1, 0}));

  // a.vnd beside a.wav: its output would be the input a.wav.
  Write(L"in\\a.vnd", VendorWave(Codes(900, 5)));
  const RunResult over = Run({L"decode", L"-o", Path(L"in"), Path(L"in")});
  EXPECT_EQ(over.m_dwExit, 4u);
  EXPECT_TRUE(SummaryCounts(over.m_out, {0, 2, 0, 2}));
  EXPECT_THAT(Lines(over.m_err),
              ::testing::UnorderedElementsAre(
                  "zeltdec: " + Narrow(Path(L"in\\a.wav")) + ": the output would replace the input",
                  "zeltdec: " + Narrow(Path(L"in\\a.vnd")) + ": its output " +
                      Narrow(Path(L"in\\a.wav")) + " is the input " + Narrow(Path(L"in\\a.wav"))));
  EXPECT_TRUE(Read(L"in\\a.wav") == VendorWave(Codes(800, 3)));
  EXPECT_TRUE(Read(L"in\\a.vnd") == VendorWave(Codes(900, 5)));
  EXPECT_THAT(Files(L"in"), ElementsAre(L"a.vnd", L"a.wav", L"out\\a.wav"));

  // An output that is a link to an input, under another name.
  MakeDir(L"out2");
  MakeDir(L"in2");
  ASSERT_TRUE(CreateHardLinkW(Path(L"out2\\b.wav").c_str(), Path(L"in\\a.wav").c_str(), nullptr));
  Write(L"in2\\b.vnd", VendorWave(Codes(700, 9)));
  const RunResult link =
      Run({L"decode", L"-o", Path(L"out2"), Path(L"in\\a.wav"), Path(L"in2\\b.vnd")});
  EXPECT_EQ(link.m_dwExit, 4u);
  EXPECT_THAT(link.m_err, HasSubstr(Narrow(Path(L"in2\\b.vnd")) + ": its output " +
                                    Narrow(Path(L"out2\\b.wav")) + " is the input " +
                                    Narrow(Path(L"in\\a.wav"))));
  EXPECT_TRUE(Read(L"in\\a.wav") == VendorWave(Codes(800, 3)));
}

// Paths longer than MAX_PATH: the folder decoded named by a relative name
// whose full path is that long and OUTDIR inside it named in full are
// compared in full, as short ones are (OUTDIR is not walked), and a single
// decode puts its output there through a temporary file beside it.
TEST_F(Archive, PathsLongerThanMaxPath) {
  std::wstring in = L"in";
  while (Path(in).size() <= MAX_PATH) in += L"\\" + std::wstring(60, L'd');
  MakeDir(in);
  Write(in + L"\\a.vnd", VendorWave(Codes(800, 3)));
  const std::wstring out = Path(in + L"\\out");
  const RunResult first = Run({L"decode", L"-o", out, in});
  ASSERT_EQ(first.m_dwExit, 0u) << first.m_err;
  EXPECT_TRUE(PcmOf(Read(in + L"\\out\\a.wav")) == ExpandAll(Codes(800, 3)));
  const RunResult again = Run({L"decode", L"-o", out, in});
  EXPECT_THAT(Lines(again.m_out),
              ::testing::Contains(HasSubstr(": 1 vendor stream, 0 other files skipped")));
  EXPECT_TRUE(SummaryCounts(again.m_out, {0, 1, 1, 0}));

  const RunResult single = Run({L"decode", in + L"\\a.vnd", Path(in + L"\\single.wav")});
  ASSERT_EQ(single.m_dwExit, 0u) << single.m_err;
  EXPECT_TRUE(Read(in + L"\\single.wav") == Read(in + L"\\out\\a.wav"));
  EXPECT_THAT(Files(L"in"), ElementsAre(in.substr(3) + L"\\a.vnd", in.substr(3) + L"\\out\\a.wav",
                                        in.substr(3) + L"\\single.wav"));
}

// x.vnd.wav and y.vendor become x.wav and y.wav; a cut-short file is
// decoded with a line; a re-run redoes the output of an input changed since.
TEST_F(Archive, NamesCutShortFilesAndChangedInputs) {
  MakeDir(L"in");
  Write(L"in\\x.vnd.wav", VendorWave(Codes(800, 3)));
  Write(L"in\\y.vendor", VendorWave(Codes(900, 5)));
  Write(L"in\\cut.vnd", CutShort(Codes(3000, 7)));
  const RunResult run = Run({L"decode", L"-o", Path(L"out"), Path(L"in")});
  EXPECT_EQ(run.m_dwExit, 0u) << run.m_err;
  EXPECT_THAT(Files(L"out"), ElementsAre(L"cut.wav", L"x.wav", L"y.wav"));
  EXPECT_EQ(run.m_err, "zeltdec: " + Narrow(Path(L"in\\cut.vnd")) +
                           ": truncated: decoded 2000 of 3000 bytes\n");
  const Bytes cut = Codes(3000, 7);
  EXPECT_TRUE(PcmOf(Read(L"out\\cut.wav")) == ExpandAll(Bytes(cut.begin(), cut.begin() + 2000)));

  Sleep(50);  // a later write time than the output's
  Write(L"in\\y.vendor", VendorWave(Codes(1000, 11)));
  const RunResult rerun = Run({L"decode", L"-o", Path(L"out"), Path(L"in")});
  EXPECT_TRUE(SummaryCounts(rerun.m_out, {1, 3, 2, 0}));
  EXPECT_TRUE(PcmOf(Read(L"out\\y.wav")) == ExpandAll(Codes(1000, 11)));
}

// Twenty 8 kHz streams with the common mu-law header: the output type's
// assumption is said once for all of them, with their count, while each
// file cut short keeps its own line.
TEST_F(Archive, SaysTheOutputTypesAssumptionOnceForTheRun) {
  MakeDir(L"in");
  const Bytes fmt8k = Chunk("fmt ", FormatBody(0x6B68, 1, 8000, 8000, 1, 8));
  for (int i = 0; i < 20; ++i) {
    Write(L"in\\f" + std::to_wstring(i) + L".vnd", Riff({fmt8k, Chunk("data", Codes(800, 3))}));
  }
  Write(L"in\\cut.vnd", CutShort(Codes(3000, 7)));
  const RunResult run = Run({L"decode", L"-o", Path(L"out"), L"--jobs", L"4", Path(L"in")});
  EXPECT_EQ(run.m_dwExit, 0u) << run.m_err;
  EXPECT_TRUE(SummaryCounts(run.m_out, {21, 21, 0, 0}));
  const std::vector<std::string> err = Lines(run.m_err);
  ASSERT_EQ(err.size(), 2u) << run.m_err;
  EXPECT_EQ(err[0],
            "zeltdec: " + Narrow(Path(L"in\\cut.vnd")) + ": truncated: decoded 2000 of 3000 bytes");
  EXPECT_THAT(err[1], StartsWith("zeltdec: 20 files: the decoder's output type says 16-bit, block "
                                 "align 2, 32000 bytes/s; written as the 16-bit PCM it delivers at "
                                 "the type's 8000 Hz"));
}

// One line redrawn on stderr: files done of all, audio, speed and the
// files being decoded; the summary alone on stdout.
TEST_F(Archive, ProgressLineForTheWholeJob) {
  MakeDir(L"in");
  Write(L"in\\one.vnd", VendorWave(Codes(16000 * 30, 3)));
  Write(L"in\\two.vnd", VendorWave(Codes(16000 * 30, 5)));
  const RunResult run =
      Run({L"decode", L"-o", Path(L"out"), L"--progress", L"--jobs", L"1", Path(L"in")});
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  EXPECT_THAT(run.m_err, HasSubstr("\r0/2 files, 0:00:00 of 0:01:00 audio, "));
  EXPECT_THAT(run.m_err, HasSubstr("x real time: one.vnd"));
  EXPECT_THAT(run.m_err, HasSubstr("\r2/2 files, 0:01:00 of 0:01:00 audio, "));
  EXPECT_TRUE(SummaryCounts(run.m_out, {2, 2, 0, 0}));
}

// --- The command line -----------------------------------------------------------

struct UsageCase {
  const char *m_pName;
  std::vector<std::wstring> m_args;  // "IN" and "OUT" stand for paths
  const char *m_pMessage;
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.m_pName; }

class ArchiveUsage : public Archive, public ::testing::WithParamInterface<UsageCase> {};

// Exit 2, one line, and nothing made.
TEST_P(ArchiveUsage, RefusedWithOneLine) {
  MakeDir(L"in");
  Write(L"in\\a.vnd", VendorWave(Codes(800, 3)));
  std::vector<std::wstring> args;
  for (const std::wstring &arg : GetParam().m_args) {
    args.push_back(arg == L"IN" ? Path(L"in\\a.vnd") : arg == L"OUT" ? Path(L"out") : arg);
  }
  const RunResult run = Run(args);
  EXPECT_EQ(run.m_dwExit, 2u);
  EXPECT_EQ(run.m_out, "");
  EXPECT_THAT(Lines(run.m_err), ElementsAre(HasSubstr(GetParam().m_pMessage)));
  EXPECT_FALSE(Exists(L"out"));
}

const UsageCase g_rgUsage[] = {
    {"NoInput", {L"decode", L"-o", L"OUT"}, "decode -o OUTDIR takes one or more inputs"},
    {"NoFolder", {L"decode", L"IN", L"-o"}, "-o needs a value"},
    {"EmptyFolder", {L"decode", L"--output-dir", L"", L"IN"}, "--output-dir needs a folder"},
    {"JobsZero",
     {L"decode", L"-o", L"OUT", L"--jobs", L"0", L"IN"},
     "--jobs needs a number of graphs from 1 to 64, not '0'"},
    {"JobsTooMany", {L"decode", L"-o", L"OUT", L"--jobs", L"65", L"IN"}, "not '65'"},
    {"JobsNotANumber", {L"decode", L"-o", L"OUT", L"--jobs", L"two", L"IN"}, "not 'two'"},
    {"JobsWithoutFolder",
     {L"decode", L"--jobs", L"2", L"IN", L"OUT"},
     "--jobs and --overwrite go with -o OUTDIR"},
    {"OverwriteWithoutFolder",
     {L"decode", L"--overwrite", L"IN", L"OUT"},
     "--jobs and --overwrite go with"},
    {"EncodeWithFolder", {L"encode", L"-o", L"OUT", L"IN", L"IN"}, "encode takes no options"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveUsage, ::testing::ValuesIn(g_rgUsage),
                         [](const ::testing::TestParamInfo<UsageCase> &info) {
                           return info.param.m_pName;
                         });

}  // namespace
