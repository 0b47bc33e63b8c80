// Open and Close on the ACM path, against Wine's real ACM codecs.
#include <string>

#include <gtest/gtest.h>

#include "ConverterTestSupport.h"
#include "FakeVendorDecoder.h"
#include "WineOnly.h"

namespace {

// Copies at most 18 bytes of wfx into a block of cb bytes: cb 10 cuts the structure off inside
// nAvgBytesPerSec, and cb 22 leaves four zero bytes after it.
std::vector<BYTE> Block(const WAVEFORMATEX &wfx, size_t cb) {
  std::vector<BYTE> block(cb);
  memcpy(block.data(), &wfx, std::min(cb, sizeof(wfx)));
  return block;
}

WAVEFORMATEX WithCbSize(WAVEFORMATEX wfx, WORD cbSize) {
  wfx.cbSize = cbSize;
  return wfx;
}

// An MS ADPCM format as ACM itself describes it (coefficients included).
std::vector<BYTE> AdpcmBlock() {
  // The length of the coefficients is not known yet, so the block starts at ACM's largest format
  // size. The suggest flag makes ACM keep the tag set below and fill in the rest.
  DWORD cbMax = 0;
  acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &cbMax);
  std::vector<BYTE> block(cbMax);
  reinterpret_cast<WAVEFORMATEX *>(block.data())->wFormatTag = WAVE_FORMAT_ADPCM;
  WAVEFORMATEX pcm = PcmFormat(8000, 16, 1);
  EXPECT_EQ(MMSYSERR_NOERROR,
            acmFormatSuggest(nullptr, &pcm, reinterpret_cast<WAVEFORMATEX *>(block.data()), cbMax,
                             ACM_FORMATSUGGESTF_WFORMATTAG));
  // Trims the block to 18 plus cbSize, the length the format really has, because the block's size
  // is what Open receives as cbFormat.
  block.resize(sizeof(WAVEFORMATEX) + reinterpret_cast<WAVEFORMATEX *>(block.data())->cbSize);
  return block;
}

// One Open call and the state it must leave. source may hold more bytes than cbFormat, and
// override counts only when bOverride is set. A zero sample rate in expectedDst limits the
// comparison to the format tag.
struct OpenCase {
  std::string name;
  std::vector<BYTE> source;
  LONG cbFormat;  // passed as formatSize
  bool bOverride;
  WAVEFORMATEX override;
  int nResult;
  WAVEFORMATEX expectedDst;         // tag 0: only "PCM" is checked
  const char *pWineOnly = nullptr;  // the Wine fact the result rests on, if any
};

std::ostream &operator<<(std::ostream &os, const OpenCase &c) { return os << c.name; }

std::vector<OpenCase> OpenCases() {
  const WAVEFORMATEX pcm8k = PcmFormat(8000, 16, 1);
  const WAVEFORMATEX pcm16k = PcmFormat(16000, 16, 1);
  std::vector<BYTE> ten = Block(pcm8k, 10);
  ten.resize(18);  // bytes past formatSize must not be read: poison them
  std::fill(ten.begin() + 10, ten.end(), 0xCD);
  // Without an override a PCM source serves as the destination too, so the expected destination is
  // the ten bytes that count and zeros after them: nBlockAlign, wBitsPerSample and cbSize are 0,
  // and none of the 0xCD bytes shows up.
  WAVEFORMATEX tenDst = {};
  memcpy(&tenDst, ten.data(), 10);
  const WAVEFORMATEX pcm22 = WithCbSize(pcm8k, 4);
  std::vector<BYTE> block22 = Block(pcm22, 22);
  const WAVEFORMATEX none = {};
  return {
      {"Pcm", Block(pcm8k, 18), 18, false, none, CONVERTER_OK, pcm8k},
      {"PcmOverride", Block(pcm8k, 18), 18, true, PcmFormat(8000, 8, 1), CONVERTER_OK,
       PcmFormat(8000, 8, 1)},
      {"PcmFormatSize10", ten, 10, false, none, CONVERTER_E_ACMOPEN, tenDst,
       "Wine's PCM converter refuses a block whose rate and alignment are cut off"},
      {"Pcm22BytesCbSize4", block22, 22, false, none, CONVERTER_OK, pcm22},
      {"MuLaw8k", Block(MuLawFormat(8000), 18), 18, false, none, CONVERTER_OK, pcm8k},
      {"MsAdpcm", AdpcmBlock(), static_cast<LONG>(AdpcmBlock().size()), false, none, CONVERTER_OK,
       pcm8k},
      {"UnknownTag16k", Block(WAVEFORMATEX{0x1234, 1, 16000, 16000, 1, 8, 0}, 18), 18, false, none,
       CONVERTER_E_NOFORMAT, WAVEFORMATEX{WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0}},
      {"UnknownTag8k", Block(WAVEFORMATEX{0x1234, 1, 8000, 8000, 1, 8, 0}, 18), 18, false, none,
       CONVERTER_E_ACMOPEN, PcmFormat(8000, 8, 1),
       "Wine's G.711 driver suggests PCM for any 8-bit 8 kHz source, but no stream from tag "
       "0x1234 opens"},
      {"UnopenableDestination", Block(pcm16k, 18), 18, true, MuLawFormat(16000),
       CONVERTER_E_ACMOPEN, MuLawFormat(16000), "Wine's G.711 codec refuses 16 kHz"},
  };
}

class ConverterAcmOpenTest : public ::testing::TestWithParam<OpenCase> {
protected:
  void SetUp() override { fakevd::Reset(); }
  void TearDown() override {
    // Closing first lets the check below cover Close as well as the test body.
    m_conv.Close();
    EXPECT_TRUE(fakevd::Calls().empty());  // the ACM path never calls the library
  }
  CAudioConverter m_conv;
};

TEST_P(ConverterAcmOpenTest, ResultAndState) {
  const OpenCase &c = GetParam();
  if (c.pWineOnly) WINE_ONLY(c.pWineOnly);
  const int nResult = m_conv.Open(reinterpret_cast<const WAVEFORMATEX *>(c.source.data()),
                                  c.cbFormat, c.bOverride ? &c.override : nullptr);
  ASSERT_EQ(c.nResult, nResult);

  // The source copy: formatSize bytes, zero up to a full WAVEFORMATEX.
  const size_t cbCopy = std::max<size_t>(c.cbFormat, 18);
  ASSERT_EQ(cbCopy, CConverterProbe::SourceSize(m_conv));
  // Built from cbFormat bytes only, then padded with zeros: in the ten byte case the copy is 10
  // source bytes and 8 zeros, and in the 22 byte case all 22 are kept.
  std::vector<BYTE> expectedCopy(c.source.begin(), c.source.begin() + c.cbFormat);
  expectedCopy.resize(cbCopy);
  EXPECT_EQ(expectedCopy, std::vector<BYTE>(CConverterProbe::Source(m_conv),
                                            CConverterProbe::Source(m_conv) + cbCopy));

  // The tag is compared even when the open failed, since a refused stream still leaves the chosen
  // destination in place.
  EXPECT_EQ(c.expectedDst.wFormatTag, CConverterProbe::Destination(m_conv).wFormatTag);
  if (c.expectedDst.nSamplesPerSec) {
    EXPECT_EQ(0,
              memcmp(&c.expectedDst, &CConverterProbe::Destination(m_conv), sizeof(WAVEFORMATEX)));
  }
  EXPECT_FALSE(m_conv.VendorMode());
  EXPECT_EQ(0, m_conv.Port());
  EXPECT_EQ(nullptr, CConverterProbe::PortState(m_conv));
  // The failures in this table leave formats behind but neither a stream nor a staging buffer;
  // running out of memory, tested further down, keeps the stream.
  if (nResult != CONVERTER_OK) {
    EXPECT_EQ(nullptr, CConverterProbe::AcmStream(m_conv));
    EXPECT_EQ(nullptr, CConverterProbe::Staging(m_conv));
    EXPECT_EQ(0, CConverterProbe::StagingCapacity(m_conv));
    return;
  }
  // Open returns 0 only with the counter's frequency read (30004 otherwise).
  EXPECT_NE(nullptr, CConverterProbe::AcmStream(m_conv));
  EXPECT_TRUE(m_conv.HasOutputBuffer());
  // Staging holds two seconds of output: 32000 bytes for 8 kHz 16-bit mono, 16000 with the 8-bit
  // override.
  ASSERT_EQ(static_cast<LONG>(2 * CConverterProbe::Destination(m_conv).nAvgBytesPerSec),
            CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(std::vector<BYTE>(CConverterProbe::StagingCapacity(m_conv), 0),
            std::vector<BYTE>(
                CConverterProbe::Staging(m_conv),
                CConverterProbe::Staging(m_conv) + CConverterProbe::StagingCapacity(m_conv)));
}

TEST_P(ConverterAcmOpenTest, CloseReturnsToClosedState) {
  const OpenCase &c = GetParam();
  // The result is not checked, because Close must also clear up after the opens that fail and
  // leave their format copies.
  m_conv.Open(reinterpret_cast<const WAVEFORMATEX *>(c.source.data()), c.cbFormat,
              c.bOverride ? &c.override : nullptr);
  m_conv.Close();
  ExpectClosed(m_conv);
}

INSTANTIATE_TEST_SUITE_P(Sources, ConverterAcmOpenTest, ::testing::ValuesIn(OpenCases()),
                         [](const ::testing::TestParamInfo<OpenCase> &info) {
                           return info.param.name;
                         });

const char kAnyRateOpens[] = "Wine's PCM converter opens a stream whatever its average rate";

class ConverterAcmTest : public ::testing::Test {
protected:
  void SetUp() override { fakevd::Reset(); }
  CAudioConverter m_conv;
};

// Bad arguments leave an open converter exactly as it was, byte for byte.
TEST_F(ConverterAcmTest, BadArgumentsChangeNothing) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 16, 1)));
  // A snapshot of the object itself, not of the buffers it points to. Two of the refused calls
  // offer 16 kHz where 8 kHz is open, so a format stored in the object too early would show.
  std::vector<BYTE> before(sizeof(m_conv));
  memcpy(before.data(), &m_conv, sizeof(m_conv));
  const WAVEFORMATEX pcm = PcmFormat(16000, 16, 1);
  EXPECT_EQ(CONVERTER_E_BADARGS, m_conv.Open(nullptr, 18));
  EXPECT_EQ(CONVERTER_E_BADARGS, m_conv.Open(&pcm, 0));
  EXPECT_EQ(CONVERTER_E_BADARGS, m_conv.Open(&pcm, -5));
  EXPECT_EQ(0, memcmp(before.data(), &m_conv, sizeof(m_conv)));
}

TEST_F(ConverterAcmTest, BadArgumentsOnClosedConverter) {
  EXPECT_EQ(CONVERTER_E_BADARGS, m_conv.Open(nullptr, 18));
  ExpectClosed(m_conv);
}

// The second open fails before it would make a stream, so the first open's
// stream must be gone by then.
TEST_F(ConverterAcmTest, SecondOpenReleasesFirstStreamAndBuffers) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 16, 1)));
  // The handle is kept past the second open, and acmStreamSize serves as the probe: it accepts a
  // live stream and reports MMSYSERR_INVALHANDLE for a closed one.
  const HACMSTREAM hFirst = CConverterProbe::AcmStream(m_conv);
  DWORD cb = 0;
  ASSERT_EQ(MMSYSERR_NOERROR, acmStreamSize(hFirst, 100, &cb, ACM_STREAMSIZEF_SOURCE));
  EXPECT_EQ(CONVERTER_E_NOFORMAT, OpenWith(m_conv, WAVEFORMATEX{0x1234, 1, 16000, 16000, 1, 8, 0}));
  EXPECT_EQ(MMSYSERR_INVALHANDLE, acmStreamSize(hFirst, 100, &cb, ACM_STREAMSIZEF_SOURCE));
  EXPECT_EQ(nullptr, CConverterProbe::Staging(m_conv));
  EXPECT_EQ(0, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(0x1234,
            reinterpret_cast<const WAVEFORMATEX *>(CConverterProbe::Source(m_conv))->wFormatTag);
}

// Close can be repeated: it is called on a converter that was not opened yet, and twice in a row
// after an open.
TEST_F(ConverterAcmTest, CloseOnClosedConverterKeepsItClosed) {
  ExpectClosed(m_conv);
  m_conv.Close();
  ExpectClosed(m_conv);
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 16, 1)));
  m_conv.Close();
  m_conv.Close();
  ExpectClosed(m_conv);
}

// Two seconds of a rate of 0x3FFFFFFF bytes per second cannot be allocated
// in a 32-bit process.
TEST_F(ConverterAcmTest, StagingAllocationFailure) {
  WINE_ONLY(kAnyRateOpens);
  WAVEFORMATEX wfx = PcmFormat(8000, 16, 1);
  // Doubled, this is 0x7FFFFFFE, still positive as a LONG, so Open does ask for the buffer.
  wfx.nAvgBytesPerSec = 0x3FFFFFFF;
  EXPECT_EQ(CONVERTER_E_OUTOFMEMORY, OpenWith(m_conv, wfx));
  EXPECT_EQ(nullptr, CConverterProbe::Staging(m_conv));
  EXPECT_EQ(0, CConverterProbe::StagingCapacity(m_conv));
  // Unlike an open that gets no stream, this failure comes after the stream was made and leaves it
  // open, so Close is needed to release it.
  EXPECT_NE(nullptr, CConverterProbe::AcmStream(m_conv));
  m_conv.Close();
  ExpectClosed(m_conv);
}

// Twice the rate wraps to no positive size: no buffer, and the first input
// grows one.
TEST_F(ConverterAcmTest, RateWithoutPositiveStagingSize) {
  WINE_ONLY(kAnyRateOpens);
  WAVEFORMATEX wfx = PcmFormat(8000, 16, 1);
  // Doubled, this is 0x80000000, which is -2147483648 as a LONG; Open goes without the buffer and
  // still succeeds.
  wfx.nAvgBytesPerSec = 0x40000000;
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, wfx));
  EXPECT_EQ(nullptr, CConverterProbe::Staging(m_conv));
  EXPECT_EQ(0, CConverterProbe::StagingCapacity(m_conv));
  const std::vector<BYTE> input(640, 0x11);
  LONG cbOut = -1;
  // The elapsed-time pointer may be null. Capacity goes from 0 to the 640 bytes of input, and the
  // plain PCM comes back unchanged.
  const BYTE *pOut = m_conv.Convert(input.data(), 640, &cbOut, nullptr);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(640, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(input, std::vector<BYTE>(pOut, pOut + cbOut));
}

}  // namespace
