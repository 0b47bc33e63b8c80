// zeltdec.exe end to end, unregistered (the filter comes from the DLL beside
// the program): encode and decode round trips against the G.711 expansion,
// the layouts a WAVE file may take, sample sizes, progress and summary, and
// every failure with its message, its exit code and OUT left as it was.
#include "ZeltdecTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <regex>

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

namespace {

const double kPi = 3.14159265358979323846;
const Bytes kSentinel = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};

std::vector<int16_t> Sine(size_t n, double dHz, double dAmplitude = 20000) {
  std::vector<int16_t> samples(n);
  for (size_t i = 0; i < n; ++i) {
    samples[i] =
        static_cast<int16_t>(std::lround(dAmplitude * std::sin(2 * kPi * dHz * i / 16000.0)));
  }
  return samples;
}

Bytes CodesOf(size_t n) {
  Bytes codes(n);
  for (size_t i = 0; i < n; ++i) codes[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
  return codes;
}

std::vector<int16_t> EveryValue() {
  std::vector<int16_t> samples;
  for (int v = -32768; v <= 32767; ++v) samples.push_back(static_cast<int16_t>(v));
  return samples;
}

std::vector<int16_t> CodeTable() {
  std::vector<int16_t> samples;
  for (int code = 0; code < 256; ++code) samples.push_back(MuLawExpand(static_cast<uint8_t>(code)));
  return samples;
}

// The bytes of the data chunk, after checking the vendor stream's layout.
Bytes VendorCodes(const Bytes &file) {
  ParsedWave wave;
  EXPECT_TRUE(ParseStrict(file, &wave));
  EXPECT_EQ(wave.m_fmt, VendorFormat());
  return wave.m_data;
}

// The PCM of a decoded file, after checking its layout and format.
Bytes DecodedPcm(const Bytes &file) {
  ParsedWave wave;
  EXPECT_TRUE(ParseStrict(file, &wave));
  EXPECT_EQ(wave.m_fmt, FormatBody(1, 1, 16000, 32000, 2, 16, 16));
  return wave.m_data;
}

const char kSummary[] =
    "decoded .*: input [0-9.]+ s, output [0-9]+ bytes = [0-9.]+ s of "
    "16000 Hz mono 16-bit PCM, [0-9.]+x real time \\(ZeltAudioDecodeFilter.dll beside "
    "zeltdec.exe\\) -> .*\n";

// gtest's own regular expressions on Windows lack classes and groups.
::testing::AssertionResult FullMatch(const std::string &text, const char *pPattern) {
  if (std::regex_match(text, std::regex(pPattern))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" does not match " << pPattern;
}

// --- Round trips ------------------------------------------------------------

struct RoundTripCase {
  const char *m_pName;
  std::vector<int16_t> (*m_pfnSamples)();
};

void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.m_pName; }

class RoundTrip : public ZeltdecTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Encode then decode, each over an existing output it must replace: the
// decoded PCM is the G.711 expansion of every encoded byte.
TEST_P(RoundTrip, DecodedPcmIsTheExpansionOfTheEncodedBytes) {
  const std::vector<int16_t> samples = GetParam().m_pfnSamples();
  Write(L"in.wav", PcmWave(samples));
  Write(L"in.vnd", kSentinel);
  Write(L"out.wav", kSentinel);

  const RunResult encode = Run({L"encode", Path(L"in.wav"), Path(L"in.vnd")});
  ASSERT_EQ(encode.m_dwExit, 0u) << encode.m_err;
  EXPECT_THAT(encode.m_out, HasSubstr(std::to_string(samples.size()) + " samples"));
  const Bytes codes = VendorCodes(Read(L"in.vnd"));
  ASSERT_EQ(codes.size(), samples.size());

  const RunResult decode = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")});
  ASSERT_EQ(decode.m_dwExit, 0u) << decode.m_err;
  EXPECT_EQ(decode.m_err, "");
  EXPECT_TRUE(FullMatch(decode.m_out, kSummary));
  EXPECT_THAT(decode.m_out, HasSubstr("output " + std::to_string(2 * samples.size()) + " bytes"));
  EXPECT_THAT(decode.m_out, Not(HasSubstr("short of")));
  EXPECT_TRUE(DecodedPcm(Read(L"out.wav")) == ExpandAll(codes));
  EXPECT_THAT(Listing(), UnorderedElementsAreArray({L"in.wav", L"in.vnd", L"out.wav"}));
}

std::vector<int16_t> OneSecond() { return Sine(16000, 440); }
std::vector<int16_t> OddLength() {
  return Sine(16001, 1000);
}  // the vendor data chunk gets a pad byte
std::vector<int16_t> OneSample() { return {1234}; }
std::vector<int16_t> Nothing() { return {}; }

INSTANTIATE_TEST_SUITE_P(
    Signals, RoundTrip,
    ::testing::Values(RoundTripCase{"OneSecond", OneSecond}, RoundTripCase{"OddLength", OddLength},
                      RoundTripCase{"EveryValue", EveryValue},
                      RoundTripCase{"OneSample", OneSample}, RoundTripCase{"Nothing", Nothing}),
    [](const ::testing::TestParamInfo<RoundTripCase> &info) { return info.param.m_pName; });

// --- The encoder ------------------------------------------------------------

// Each code's own expansion encodes back to the code (0x7F and 0xFF both
// expand to 0, which encodes as 0xFF).
TEST_F(ZeltdecTest, EncodeMapsEveryCodesExpansionBackToTheCode) {
  Write(L"in.wav", PcmWave(CodeTable()));
  ASSERT_EQ(Run({L"encode", Path(L"in.wav"), Path(L"out.vnd")}).m_dwExit, 0u);
  const Bytes codes = VendorCodes(Read(L"out.vnd"));
  ASSERT_EQ(codes.size(), 256u);
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(codes[code], code == 0x7F ? 0xFF : code) << "code " << code;
  }
}

// Every 16-bit value lands within half a step of its segment; beyond the
// clip level the extreme codes.
TEST_F(ZeltdecTest, EncodeQuantisesEveryValueWithinHalfAStep) {
  const std::vector<int16_t> samples = EveryValue();
  Write(L"in.wav", PcmWave(samples));
  ASSERT_EQ(Run({L"encode", Path(L"in.wav"), Path(L"out.vnd")}).m_dwExit, 0u);
  const Bytes codes = VendorCodes(Read(L"out.vnd"));
  ASSERT_EQ(codes.size(), samples.size());
  int nWrong = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int x = samples[i];
    const int segment = (static_cast<uint8_t>(~codes[i]) >> 4) & 7;
    const bool bClipped = std::abs(x) > 32635;
    const bool bOk = bClipped ? codes[i] == (x > 0 ? 0x80 : 0x00)
                              : std::abs(MuLawExpand(codes[i]) - x) <= (1 << (segment + 2));
    if (!bOk && ++nWrong <= 5) ADD_FAILURE() << "sample " << x << " -> code " << int(codes[i]);
  }
  EXPECT_EQ(nWrong, 0);
}

// --- Layouts a vendor stream file may have -----------------------------------

struct LayoutCase {
  const char *m_pName;
  Bytes (*m_pfnFile)(const Bytes &codes);
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.m_pName; }

class AcceptedLayout : public ZeltdecTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AcceptedLayout, DecodesTheDataChunk) {
  Bytes codes(3201);  // odd: the data chunk is padded where the layout says
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i * 7);
  Write(L"in.vnd", GetParam().m_pfnFile(codes));
  const RunResult run = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")});
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  EXPECT_TRUE(DecodedPcm(Read(L"out.wav")) == ExpandAll(codes));
}

Bytes Format16(const Bytes &codes) {
  return Riff(
      {Chunk("fmt ", FormatBody(0x6B68, 1, 16000, 16000, 2, 16, 16)), Chunk("data", codes)});
}
Bytes FormatWithExtraBytes(const Bytes &codes) {
  return Riff(
      {Chunk("fmt ", FormatBody(0x6B68, 1, 16000, 16000, 2, 16, 22, 4)), Chunk("data", codes)});
}
Bytes OddChunksPadded(const Bytes &codes) {
  return Riff({Chunk("fmt ", FormatBody(0x6B68, 1, 16000, 16000, 2, 16, 17)),
               Chunk("LIST", Bytes(5, 'x')), Chunk("data", codes)});
}
Bytes DataBeforeFormat(const Bytes &codes) {
  return Riff({Chunk("data", codes), Chunk("fmt ", VendorFormat())});
}
Bytes ChunksAfterData(const Bytes &codes) {
  return Riff({Chunk("fmt ", VendorFormat()), Chunk("data", codes), Chunk("fact", Bytes(4, 0)),
               Chunk("data", Bytes(10, 0x55))});  // a second data chunk is not read
}
Bytes LastPadMissing(const Bytes &codes) {
  return Riff({Chunk("fmt ", VendorFormat()), Chunk("data", codes, false)});
}
Bytes StrayTailBytes(const Bytes &codes) {
  return Riff({Chunk("fmt ", VendorFormat()), Chunk("data", codes), Bytes(3, 0)});
}
// The sizes a writer that cannot go back leaves, or one that a cut-short
// file no longer holds, at offset 4 (RIFF) and in the data chunk's header.
// No pad byte: a streamed file's data run to its very end.
Bytes WithSizes(const Bytes &codes, uint32_t cbRiff, uint32_t cbData) {
  Bytes file = Riff({Chunk("fmt ", VendorFormat()), Chunk("data", codes, false)});
  Bytes riff, data;
  PutLe(riff, cbRiff, 4);
  PutLe(data, cbData, 4);
  std::copy(riff.begin(), riff.end(), file.begin() + 4);
  std::copy(data.begin(), data.end(), file.begin() + 12 + 8 + 18 + 4);
  return file;
}
Bytes RiffSizeLargerThanFile(const Bytes &codes) {
  return WithSizes(codes, 4 + 26 + 8 + 3202 + 16, 3201);
}
Bytes RiffSizeZero(const Bytes &codes) { return WithSizes(codes, 0, 3201); }
Bytes StreamedSizes(const Bytes &codes) { return WithSizes(codes, 0xFFFFFFFF, 0xFFFFFFFF); }
Bytes DataSizeZero(const Bytes &codes) { return WithSizes(codes, 0, 0); }
Bytes NearlyTwoGiB(const Bytes &codes) { return WithSizes(codes, 0x80000032, 0x7FFFFFFF); }
Bytes Rf64(const Bytes &codes) {
  Bytes ds64;
  PutLe(ds64, 4 + 36 + 26 + 8 + 3202, 4), PutLe(ds64, 0, 4);   // RIFF size
  PutLe(ds64, 3201, 4), PutLe(ds64, 0, 4);                     // data size
  PutLe(ds64, 3201, 4), PutLe(ds64, 0, 4), PutLe(ds64, 0, 4);  // samples, table
  Bytes file = Riff({Chunk("ds64", ds64), Chunk("fmt ", VendorFormat()), Chunk("data", codes)});
  const char kRf64[] = {'R', 'F', '6', '4', -1, -1, -1, -1};
  std::copy(kRf64, kRf64 + 8, file.begin());
  std::fill(file.begin() + 12 + 36 + 26 + 4, file.begin() + 12 + 36 + 26 + 8, 0xFF);
  return file;
}
// WAVE_FORMAT_EXTENSIBLE, sub-format {00006B68-0000-0010-8000-00AA00389B71}.
Bytes Extensible(const Bytes &codes) {
  Bytes fmt = FormatBody(0xFFFE, 1, 16000, 16000, 2, 16, 40, 22);
  const uint8_t kTail[] = {0x68, 0x6B, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  fmt[18] = 16;                                               // valid bits
  fmt[20] = 4;                                                // channel mask: centre
  std::copy(kTail, kTail + sizeof(kTail), fmt.begin() + 24);  // sub-format
  return Riff({Chunk("fmt ", fmt), Chunk("data", codes)});
}
// The decoder's output type then says block align 0 too; the header
// written says what the bytes are all the same.
Bytes NoBlockAlign(const Bytes &codes) {
  return Riff({Chunk("fmt ", FormatBody(0x6B68, 1, 16000, 16000, 0, 16)), Chunk("data", codes)});
}

INSTANTIATE_TEST_SUITE_P(
    Files, AcceptedLayout,
    ::testing::Values(
        LayoutCase{"Format16Bytes", Format16},
        LayoutCase{"FormatWithExtraBytes", FormatWithExtraBytes},
        LayoutCase{"OddChunksPadded", OddChunksPadded},
        LayoutCase{"DataBeforeFormat", DataBeforeFormat},
        LayoutCase{"ChunksAfterData", ChunksAfterData},
        LayoutCase{"LastPadMissing", LastPadMissing}, LayoutCase{"StrayTailBytes", StrayTailBytes},
        LayoutCase{"RiffSizeLargerThanFile", RiffSizeLargerThanFile},
        LayoutCase{"RiffSizeZero", RiffSizeZero}, LayoutCase{"StreamedSizes", StreamedSizes},
        LayoutCase{"DataSizeZero", DataSizeZero}, LayoutCase{"NearlyTwoGiB", NearlyTwoGiB},
        LayoutCase{"Rf64", Rf64}, LayoutCase{"Extensible", Extensible},
        LayoutCase{"NoBlockAlign", NoBlockAlign}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return info.param.m_pName; });

// --- Sample sizes -------------------------------------------------------------

class SampleSize : public ZeltdecTest, public ::testing::WithParamInterface<int> {};

// Whatever the sample length, the output is the whole expansion of the
// input: what the library decodes after a sample has passed follows in
// later samples, and the end of the stream waits for the rest.
TEST_P(SampleSize, OutputIsTheWholeExpansion) {
  const int nMs = GetParam();
  Write(L"in.wav", PcmWave(Sine(32000, 300)));
  ASSERT_EQ(Run({L"encode", Path(L"in.wav"), Path(L"in.vnd")}).m_dwExit, 0u);
  const Bytes expansion = ExpandAll(VendorCodes(Read(L"in.vnd")));
  const RunResult run =
      Run({L"decode", L"--sample-ms", std::to_wstring(nMs), Path(L"in.vnd"), Path(L"out.wav")});
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  const Bytes pcm = DecodedPcm(Read(L"out.wav"));
  EXPECT_TRUE(pcm == expansion) << pcm.size() << " of " << expansion.size() << " bytes";
  EXPECT_THAT(run.m_out, HasSubstr("output " + std::to_string(pcm.size()) + " bytes"));
}

INSTANTIATE_TEST_SUITE_P(Ms, SampleSize, ::testing::Values(1, 10, 40, 100, 1000));

// --- The filter's trace ---------------------------------------------------------

// The trace that a user turns on with ZELT_TRACE, from the DLL that zeltdec
// loads: the converter's open, then a line for each sample whose times stay
// positive once shifted by 80.0055 ms (of 40 ms samples from 0: all but the
// first three).
TEST_F(ZeltdecTest, DecodeAppendsTheFilterTraceToTheFileThatZeltTraceNames) {
  Write(L"in.vnd", VendorWave(Bytes(16000, 0x55)));  // 1 s: 25 samples
  const RunResult run = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")}, std::wstring(),
                            {L"ZELT_TRACE=" + Path(L"trace.log")});
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  const Bytes log = Read(L"trace.log");
  const std::string trace(log.begin(), log.end());
  EXPECT_THAT(trace, HasSubstr(" ZeltAudioDecoder[1]: input type tag 0x6B68, 16000 Hz, 1 channels: "
                               "converter Open 0 (open)\r\n"));
  size_t cSampleLines = 0;
  for (size_t i = trace.find(" ZeltAudioDecoder[1]: Preroll = "); i != std::string::npos;
       i = trace.find(" ZeltAudioDecoder[1]: Preroll = ", i + 1)) {
    ++cSampleLines;
  }
  EXPECT_EQ(cSampleLines, 22u) << trace;
}

// Every filter that zeltdec makes is freed before it ends, and with it the
// library's stream: a stream left to the process's exit has a thread that
// the last stop started, and Wine's exit does not survive one still being
// started (the process dies of SIGSEGV after its work is done).
TEST_F(ZeltdecTest, DecodeAndInfoFreeTheFilterTheyMade) {
  Write(L"in.vnd", VendorWave(Bytes(8000, 0x55)));
  const std::vector<std::vector<std::wstring>> commands = {
      {L"decode", Path(L"in.vnd"), Path(L"out.wav")}, {L"info"}};
  for (const std::vector<std::wstring> &args : commands) {
    DeleteFileW(Path(L"trace.log").c_str());
    const RunResult run = Run(args, std::wstring(), {L"ZELT_TRACE=" + Path(L"trace.log")});
    ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
    const Bytes log = Read(L"trace.log");
    EXPECT_THAT(std::string(log.begin(), log.end()),
                HasSubstr(" ZeltAudioDecoder[1]: released\r\n"))
        << "zeltdec " << std::string(args[0].begin(), args[0].end());
  }
}

// --- Progress -------------------------------------------------------------------

TEST_F(ZeltdecTest, ProgressBarOnlyWhenAskedOrOnATerminal) {
  Write(L"in.vnd", VendorWave(Bytes(16000, 0x42)));
  const RunResult quiet = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")});
  ASSERT_EQ(quiet.m_dwExit, 0u);
  EXPECT_EQ(quiet.m_err, "");  // stderr is a file here: no bar
  const RunResult shown = Run({L"decode", L"--progress", Path(L"in.vnd"), Path(L"out.wav")});
  ASSERT_EQ(shown.m_dwExit, 0u);
  EXPECT_THAT(shown.m_err, HasSubstr("\rdecoding ["));
  EXPECT_THAT(shown.m_err, HasSubstr("] 100%"));
  EXPECT_TRUE(FullMatch(shown.m_out, kSummary));  // one line, on stdout
}

// --- Failures -------------------------------------------------------------------

enum class OutBefore { Absent, Sentinel, Directory };

struct FailureCase {
  FailureCase(const char *pName, std::vector<std::wstring> args, Bytes in, DWORD dwExit,
              const char *pMessage, OutBefore out = OutBefore::Sentinel,
              std::vector<std::wstring> install = {})
      : m_pName(pName), m_args(std::move(args)), m_in(std::move(in)), m_dwExit(dwExit),
        m_pMessage(pMessage), m_out(out), m_install(std::move(install)) {}

  const char *m_pName;
  std::vector<std::wstring> m_args;  // "IN", "OUT" and "OUT_IN_NO_DIR" stand for paths
  Bytes m_in;                        // empty: no input file
  DWORD m_dwExit;
  const char *m_pMessage;
  OutBefore m_out;
  std::vector<std::wstring> m_install;  // run a copy with just these files of bin/
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.m_pName; }

class Failure : public ZeltdecTest, public ::testing::WithParamInterface<FailureCase> {};

// One line on stderr, nothing on stdout, the exit code of its kind, and
// OUT as it was: kept byte for byte, or still absent, and no temporary file.
TEST_P(Failure, OneLineExitCodeAndOutUntouched) {
  const FailureCase &c = GetParam();
  std::vector<std::wstring> before;
  if (!c.m_in.empty()) {
    Write(L"in.wav", c.m_in);
    before.push_back(L"in.wav");
  }
  if (c.m_out == OutBefore::Sentinel) Write(L"out.wav", kSentinel);
  if (c.m_out == OutBefore::Directory) CreateDirectoryW(Path(L"out.wav").c_str(), nullptr);
  if (c.m_out != OutBefore::Absent) before.push_back(L"out.wav");
  std::wstring exe;
  if (!c.m_install.empty()) {
    exe = Install(L"app", c.m_install) + L"\\zeltdec.exe";
    before.push_back(L"app");
  }

  std::vector<std::wstring> args;
  for (const std::wstring &arg : c.m_args) {
    args.push_back(arg == L"IN"              ? Path(L"in.wav")
                   : arg == L"OUT"           ? Path(L"out.wav")
                   : arg == L"OUT_IN_NO_DIR" ? Path(L"no such dir\\out.wav")
                                             : arg);
  }
  const RunResult run = Run(args, exe);
  EXPECT_EQ(run.m_dwExit, c.m_dwExit);
  EXPECT_EQ(run.m_out, "");
  EXPECT_TRUE(FullMatch(run.m_err, "zeltdec: [^\n]*\n"));
  EXPECT_THAT(run.m_err, HasSubstr(c.m_pMessage));
  if (c.m_out == OutBefore::Sentinel) {
    EXPECT_TRUE(Read(L"out.wav") == kSentinel);
  }
  EXPECT_THAT(Listing(), UnorderedElementsAreArray(before));
}

Bytes Text() {
  return Bytes({'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e'});
}
Bytes Vendor(const Bytes &fmt) {
  return Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(640, 0x11))});
}
Bytes DataClaimsMore() {
  Bytes file = VendorWave(Bytes(640, 0x11));
  file.resize(file.size() - 100);  // data cut off, RIFF size fixed up
  file[4] -= 100;
  return file;
}
Bytes HeaderCutOff() { return Riff({Chunk("LIST", Bytes(4, 0)), Bytes(5, 'f')}); }
Bytes NoFormat() { return Riff({Chunk("data", Bytes(640, 0x11))}); }
Bytes NoData() { return Riff({Chunk("fmt ", VendorFormat())}); }

const FailureCase g_rgFailures[] = {
    // Command line
    {"NoCommand", {}, {}, 2, "no command given"},
    {"UnknownCommand", {L"frobnicate"}, {}, 2, "unknown command 'frobnicate'"},
    {"DecodeWithoutOut",
     {L"decode", L"IN"},
     VendorWave(Bytes(640, 1)),
     2,
     "decode takes an input and an output file"},
    {"SampleMsZero",
     {L"decode", L"--sample-ms", L"0", L"IN", L"OUT"},
     VendorWave(Bytes(640, 1)),
     2,
     "--sample-ms needs a number of milliseconds from 1 to 1000, not '0'"},
    {"SampleMsTooLarge",
     {L"decode", L"--sample-ms", L"1001", L"IN", L"OUT"},
     VendorWave(Bytes(640, 1)),
     2,
     "not '1001'"},
    {"SampleMsNotANumber",
     {L"decode", L"--sample-ms", L"4x", L"IN", L"OUT"},
     VendorWave(Bytes(640, 1)),
     2,
     "not '4x'"},
    {"SampleMsWithoutValue",
     {L"decode", L"IN", L"OUT", L"--sample-ms"},
     VendorWave(Bytes(640, 1)),
     2,
     "--sample-ms needs a value"},
    {"UnknownOption",
     {L"decode", L"--fast", L"IN", L"OUT"},
     VendorWave(Bytes(640, 1)),
     2,
     "unknown option --fast"},
    {"EncodeTakesNoOptions",
     {L"encode", L"--progress", L"IN", L"OUT"},
     PcmWave({1, 2}),
     2,
     "encode takes no options"},
    {"InfoTakesNoArguments", {L"info", L"OUT"}, {}, 2, "info takes no arguments"},
    // Input
    {"MissingInput", {L"decode", L"IN", L"OUT"}, {}, 3, "cannot open"},
    {"NotRiff", {L"decode", L"IN", L"OUT"}, Text(), 3, "not a RIFF WAVE file"},
    {"TooShort",
     {L"decode", L"IN", L"OUT"},
     Bytes({'R', 'I', 'F', 'F', 4}),
     3,
     "not a RIFF WAVE file"},
    {"DataClaimsMoreStrict",
     {L"decode", L"--strict", L"IN", L"OUT"},
     DataClaimsMore(),
     3,
     "truncated: chunk 'data' claims 640 bytes"},
    {"HeaderCutOff", {L"decode", L"IN", L"OUT"}, HeaderCutOff(), 3, "a chunk header is cut off"},
    {"FormatTooSmall",
     {L"decode", L"IN", L"OUT"},
     Vendor(FormatBody(0x6B68, 1, 16000, 16000, 2, 16, 14)),
     3,
     "fmt chunk too small (14 bytes"},
    {"CbSizePastChunk",
     {L"decode", L"IN", L"OUT"},
     Vendor(FormatBody(0x6B68, 1, 16000, 16000, 2, 16, 20, 8)),
     3,
     "cbSize 8 runs past the chunk's 20 bytes"},
    {"NoFormat", {L"decode", L"IN", L"OUT"}, NoFormat(), 3, "no fmt chunk"},
    {"NoData", {L"decode", L"IN", L"OUT"}, NoData(), 3, "no data chunk"},
    {"DecodePcm",
     {L"decode", L"IN", L"OUT"},
     PcmWave({1, 2, 3}),
     3,
     "format tag 0x0001 is not a vendor stream (tag 0x6B68 expected)"},
    {"NoByteRate",
     {L"decode", L"IN", L"OUT"},
     Vendor(FormatBody(0x6B68, 1, 16000, 0, 2, 16)),
     3,
     "the format gives no rate"},
    {"EncodeStereo44k",
     {L"encode", L"IN", L"OUT"},
     PcmWave({1, 2, 3, 4}, 44100, 2),
     3,
     "needs 16000 Hz mono 16-bit PCM, found format tag 0x0001, 44100 Hz, 2 channel(s), 16 bits"},
    {"EncodeVendorStream",
     {L"encode", L"IN", L"OUT"},
     VendorWave(Bytes(640, 1)),
     3,
     "found format tag 0x6B68"},
    {"EncodeTruncated",
     {L"encode", L"IN", L"OUT"},
     [] {
       Bytes file = PcmWave(std::vector<int16_t>(320, 7));
       file.resize(file.size() - 100);
       return file;
     }(),
     3,
     "truncated: chunk 'data' claims 640 bytes, 540 remain"},
    {"EncodeStrict",
     {L"encode", L"--strict", L"IN", L"OUT"},
     PcmWave({1}),
     2,
     "encode takes no options"},
    // Output
    {"OutIsADirectory",
     {L"decode", L"IN", L"OUT"},
     VendorWave(Bytes(640, 1)),
     4,
     "it is a directory (decode -o ",
     OutBefore::Directory},
    {"OutDirectoryMissing",
     {L"decode", L"IN", L"OUT_IN_NO_DIR"},
     VendorWave(Bytes(640, 1)),
     4,
     "cannot create a file beside",
     OutBefore::Absent},
    {"EncodeOutDirectoryMissing",
     {L"encode", L"IN", L"OUT_IN_NO_DIR"},
     PcmWave({1, 2}),
     4,
     "cannot create a file beside",
     OutBefore::Absent},
    // Filter module
    {"FilterDllMissing",
     {L"decode", L"IN", L"OUT"},
     VendorWave(Bytes(640, 1)),
     5,
     "ZeltAudioDecodeFilter.dll not found",
     OutBefore::Sentinel,
     {L"zeltdec.exe"}},
    {"VendorLibraryMissing",
     {L"decode", L"IN", L"OUT"},
     VendorWave(Bytes(640, 1)),
     5,
#ifdef _WIN64
     "VendorDecoder.dll beside ZeltVendorHost.exe is missing",
#else
     "VendorDecoder.dll beside ZeltAudioDecodeFilter.dll is missing",
#endif
     OutBefore::Sentinel,
     {L"zeltdec.exe", L"ZeltAudioDecodeFilter.dll"}},
    // Graph: 16-bit samples of 32768 channels need a block align beyond 65535,
    // which no WAVE format can hold: the decoder offers block align 0
    {"BlockAlignBeyondAWord",
     {L"decode", L"IN", L"OUT"},
     Vendor(FormatBody(0x6B68, 32768, 16000, 16000, 0, 16)),
     6,
     "cannot connect ZeltAudioDecoder to the WAV writer: VFW_E_NO_ACCEPTABLE_TYPES"},
};

// info reports what the registry says, then fails on the missing DLL.
TEST_F(ZeltdecTest, InfoWithoutTheDllReportsTheRegistryAndFails) {
  const RunResult run = Run({L"info"}, Install(L"app", {L"zeltdec.exe"}) + L"\\zeltdec.exe");
  EXPECT_EQ(run.m_dwExit, 5u);
  EXPECT_THAT(run.m_out, HasSubstr("registered:   no\n"));
  EXPECT_THAT(run.m_out, HasSubstr("merit:        none (not in the filter mapper)\n"));
  EXPECT_TRUE(FullMatch(run.m_err, "zeltdec: .*ZeltAudioDecodeFilter.dll not found[^\n]*\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, ::testing::ValuesIn(g_rgFailures),
                         [](const ::testing::TestParamInfo<FailureCase> &info) {
                           return info.param.m_pName;
                         });

// --- Files cut short, headers that describe the bytes -----------------------------

// What the file holds is decoded, one line says how much of the claim that
// is, and the exit code is 0 (--strict makes it an error: the table above).
TEST_F(ZeltdecTest, CutShortFileDecodesWhatItHolds) {
  const Bytes codes = CodesOf(640);
  Bytes file = VendorWave(codes);
  file.resize(file.size() - 100);
  Write(L"in.vnd", file);
  const RunResult run = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")});
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  EXPECT_EQ(run.m_err,
            "zeltdec: " + Narrow(Path(L"in.vnd")) + ": truncated: decoded 540 of 640 bytes\n");
  EXPECT_TRUE(DecodedPcm(Read(L"out.wav")) == ExpandAll(Bytes(codes.begin(), codes.begin() + 540)));
}

// The common mu-law header (8-bit, block align 1, 8000 bytes/s) of 1 s at
// 8 kHz: the decoder's type says 16-bit at 32000 bytes/s, the output is
// 16-bit with fields that agree, one line says what was assumed, and the
// summary's durations are both 1 s.
TEST_F(ZeltdecTest, OutputHeaderDescribesTheSixteenBitPcm) {
  const Bytes codes = CodesOf(8000);
  Write(L"in.vnd",
        Riff({Chunk("fmt ", FormatBody(0x6B68, 1, 8000, 8000, 1, 8)), Chunk("data", codes)}));
  const RunResult run = Run({L"decode", Path(L"in.vnd"), Path(L"out.wav")});
  ASSERT_EQ(run.m_dwExit, 0u) << run.m_err;
  ParsedWave wave;
  ASSERT_TRUE(ParseStrict(Read(L"out.wav"), &wave));
  EXPECT_EQ(wave.m_fmt, FormatBody(1, 1, 8000, 16000, 2, 16, 16));
  EXPECT_TRUE(wave.m_data == ExpandAll(codes));
  EXPECT_TRUE(FullMatch(run.m_err,
                        "zeltdec: .*in\\.vnd: the decoder's output type says 16-bit, "
                        "block align 2, 32000 bytes/s; written as [^\n]*16000 bytes/s\n"));
  EXPECT_THAT(run.m_out, HasSubstr("input 1.000 s, output 16000 bytes = 1.000 s of 8000 Hz mono"));
}

// --- An output never replaces an input ----------------------------------------------

struct OverInputCase {
  const char *m_pName;
  const wchar_t *m_pCommand;
  bool m_bLink;  // OUT is a hard link to IN, else IN itself
};

void PrintTo(const OverInputCase &c, std::ostream *os) { *os << c.m_pName; }

class OverInput : public ZeltdecTest, public ::testing::WithParamInterface<OverInputCase> {};

// Refused before anything is written: exit 4, one line, the input as it was.
TEST_P(OverInput, IsRefusedAndTheInputKept) {
  const OverInputCase &c = GetParam();
  const Bytes in = std::wstring(c.m_pCommand) == L"encode" ? PcmWave(Sine(1600, 300))
                                                           : VendorWave(CodesOf(1600));
  Write(L"in.wav", in);
  std::vector<std::wstring> names = {L"in.wav"};
  std::wstring out = Path(L"in.wav");
  if (c.m_bLink) {
    ASSERT_TRUE(CreateHardLinkW(Path(L"link.wav").c_str(), out.c_str(), nullptr));
    out = Path(L"link.wav");
    names.push_back(L"link.wav");
  }
  const RunResult run = Run({c.m_pCommand, Path(L"in.wav"), out});
  EXPECT_EQ(run.m_dwExit, 4u);
  EXPECT_EQ(run.m_out, "");
  EXPECT_TRUE(FullMatch(run.m_err, "zeltdec: [^\n]* is the input [^\n]*: it would be destroyed\n"));
  EXPECT_TRUE(Read(L"in.wav") == in);
  EXPECT_THAT(Listing(), UnorderedElementsAreArray(names));
}

INSTANTIATE_TEST_SUITE_P(Cases, OverInput,
                         ::testing::Values(OverInputCase{"DecodeItself", L"decode", false},
                                           OverInputCase{"DecodeLink", L"decode", true},
                                           OverInputCase{"EncodeItself", L"encode", false},
                                           OverInputCase{"EncodeLink", L"encode", true}),
                         [](const ::testing::TestParamInfo<OverInputCase> &info) {
                           return info.param.m_pName;
                         });

// --- Version and usage ----------------------------------------------------------------

TEST_F(ZeltdecTest, VersionAndUsageOfEachCommand) {
  const RunResult version = Run({L"--version"});
  EXPECT_EQ(version.m_dwExit, 0u);
  EXPECT_TRUE(FullMatch(version.m_out, "zeltdec [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"));
  for (const wchar_t *pHelp : {L"-h", L"--help"}) {
    const RunResult all = Run({pHelp});
    EXPECT_EQ(all.m_dwExit, 0u);
    EXPECT_THAT(all.m_out, HasSubstr("zeltdec decode -o OUTDIR"));
    EXPECT_THAT(all.m_out, HasSubstr("zeltdec encode IN.wav OUT"));
    EXPECT_THAT(all.m_out, HasSubstr("zeltdec info"));
  }
  const RunResult decode = Run({L"decode", L"--help"});
  EXPECT_EQ(decode.m_dwExit, 0u);
  EXPECT_THAT(decode.m_out, HasSubstr("--strict"));
  EXPECT_THAT(decode.m_out, Not(HasSubstr("zeltdec encode")));
  EXPECT_THAT(decode.m_out, HasSubstr("exit codes:"));
}

}  // namespace
