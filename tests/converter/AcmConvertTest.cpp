// Convert on the ACM path through Wine's codecs, the guards common to both
// paths, and the elapsed-time arithmetic.
#include <gtest/gtest.h>

#include "ConverterTestSupport.h"
#include "FakeVendorDecoder.h"
#include "WineOnly.h"

namespace {

// Convert hands over the whole vector and stores both outputs in the members; Output then copies
// m_cbOut bytes. Call Output before the next Convert, which overwrites m_cbOut and may reuse the
// same staging buffer.
class ConverterAcmConvertTest : public ::testing::Test {
protected:
  void SetUp() override { fakevd::Reset(); }

  const BYTE *Convert(const std::vector<BYTE> &input) {
    return m_conv.Convert(input.data(), static_cast<LONG>(input.size()), &m_cbOut, &m_elapsed);
  }
  std::vector<BYTE> Output(const BYTE *pOut) const {
    return std::vector<BYTE>(pOut, pOut + m_cbOut);
  }

  CAudioConverter m_conv;
  // Both outputs start at -1, so a test that still reads -1 after a call knows Convert wrote
  // neither.
  LONG m_cbOut = -1;
  LONGLONG m_elapsed = -1;
};

TEST_F(ConverterAcmConvertTest, PcmPassesThroughUnchanged) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 16, 1)));
  const std::vector<BYTE> input = MuLawTestBytes(640, 1);
  const BYTE *pOut = Convert(input);
  ASSERT_EQ(CConverterProbe::Staging(m_conv), pOut);
  EXPECT_EQ(input, Output(pOut));
  EXPECT_GE(m_elapsed, 0);
}

// The stream goes to the override: 16-bit samples come out as 8-bit ones.
TEST_F(ConverterAcmConvertTest, PcmConvertsToOverride) {
  const WAVEFORMATEX src = PcmFormat(8000, 16, 1);
  const WAVEFORMATEX dst = PcmFormat(8000, 8, 1);
  ASSERT_EQ(CONVERTER_OK, m_conv.Open(&src, 18, &dst));
  // Four little-endian samples: 0, 0x7F00, -32768 and -1. Eight-bit PCM is unsigned around 0x80,
  // so each result is the high byte plus 0x80, wrapped to a byte: 0x7F gives 0xFF, 0x80 gives 0x00
  // and 0xFF gives 0x7F.
  const std::vector<BYTE> input = {0x00, 0x00, 0x00, 0x7F, 0x00, 0x80, 0xFF, 0xFF};
  const BYTE *pOut = Convert(input);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ((std::vector<BYTE>{0x80, 0xFF, 0x00, 0x7F}), Output(pOut));
}

// Wine's G.711 codec and the reference expansion agree.
TEST_F(ConverterAcmConvertTest, MuLawDecodesToG711Expansion) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, MuLawFormat(8000)));
  // The 4000 bytes hold all 256 codes first and pseudo-random ones after them; each becomes two
  // output bytes, 8000 in all.
  const std::vector<BYTE> input = MuLawTestBytes(4000, 2);
  const BYTE *pOut = Convert(input);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(MuLawExpand(input), Output(pOut));
}

// The format block is the 18 bytes of WAVEFORMATEX plus the 4 that cbSize announces, left zero
// here. Open gets 22 as the size, and the extra bytes must not keep plain PCM from passing
// through.
TEST_F(ConverterAcmConvertTest, ExtendedPcmBlockIsTheSource) {
  WAVEFORMATEX wfx = PcmFormat(8000, 16, 1);
  wfx.cbSize = 4;
  std::vector<BYTE> block(22, 0);
  memcpy(block.data(), &wfx, sizeof(wfx));
  ASSERT_EQ(CONVERTER_OK, m_conv.Open(reinterpret_cast<const WAVEFORMATEX *>(block.data()), 22));
  const std::vector<BYTE> input = MuLawTestBytes(320, 3);
  const BYTE *pOut = Convert(input);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(input, Output(pOut));
}

// No stream after a failed open: the conversion fails, and outSize still
// gets the count the header holds.
TEST_F(ConverterAcmConvertTest, FailedConversionReturnsNullWithCount) {
  WINE_ONLY("Wine's G.711 driver suggests PCM for 8-bit 8 kHz tag 0x1234, which does not open");
  ASSERT_EQ(CONVERTER_E_ACMOPEN, OpenWith(m_conv, WAVEFORMATEX{0x1234, 1, 8000, 8000, 1, 8, 0}));
  const std::vector<BYTE> input(100, 0x55);
  EXPECT_EQ(nullptr, Convert(input));
  EXPECT_EQ(0, m_cbOut);
  EXPECT_EQ(100, CConverterProbe::StagingCapacity(m_conv));  // grown all the same
}

// Staging grows to exactly the size needed and does not shrink: two seconds at 8000 bytes per
// second give 16000, one byte more makes it 16001, and a later input of 100 bytes reuses that
// buffer at the same address.
TEST_F(ConverterAcmConvertTest, StagingGrowsToLargerInputOnly) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 8, 1)));
  ASSERT_EQ(16000, CConverterProbe::StagingCapacity(m_conv));
  const std::vector<BYTE> big = MuLawTestBytes(16001, 4);
  const BYTE *pOut = Convert(big);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(16001, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(big, Output(pOut));
  const BYTE *pStaging = CConverterProbe::Staging(m_conv);
  const std::vector<BYTE> small = MuLawTestBytes(100, 5);
  EXPECT_EQ(pStaging, Convert(small));
  EXPECT_EQ(16001, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(small, Output(pStaging));
}

// A growth that cannot be allocated keeps the old buffer and touches nothing.
TEST_F(ConverterAcmConvertTest, StagingGrowthFailureKeepsOldBuffer) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 8, 1)));
  const BYTE *pStaging = CConverterProbe::Staging(m_conv);
  // Only 16 bytes stand behind a claimed size of 2147483647, so the call has to fail at the
  // allocation, before it copies any input.
  const BYTE input[16] = {};
  EXPECT_EQ(nullptr, m_conv.Convert(input, 0x7FFFFFFF, &m_cbOut, &m_elapsed));
  EXPECT_EQ(pStaging, CConverterProbe::Staging(m_conv));
  EXPECT_EQ(16000, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(-1, m_cbOut);
  EXPECT_EQ(-1, m_elapsed);
}

// No frequency (as after a failed open): the elapsed time is 0, no fault.
TEST_F(ConverterAcmConvertTest, ElapsedWithoutFrequencyIsZero) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 8, 1)));
  CConverterProbe::ForgetFrequency(m_conv);
  const std::vector<BYTE> input(100, 0x55);
  ASSERT_NE(nullptr, Convert(input));
  EXPECT_EQ(0, m_elapsed);
}

// One call that Convert must refuse. bOpen also runs a good conversion first, bCloseAfter closes
// the converter again, and cbInput is passed as it stands.
struct GuardCase {
  const char *name;
  bool bOpen;
  bool bCloseAfter;
  bool bNullInput;
  LONG cbInput;
};

class ConverterGuardTest : public ConverterAcmConvertTest,
                           public ::testing::WithParamInterface<GuardCase> {};

// Refused calls touch neither output parameter nor the staging buffer, and
// a refused call after a conversion leaves that conversion's output where it
// was.
TEST_P(ConverterGuardTest, ReturnsNullAndTouchesNothing) {
  const GuardCase &c = GetParam();
  const std::vector<BYTE> input(64, 0x55);
  const std::vector<BYTE> first = MuLawTestBytes(64, 6);
  if (c.bOpen) {
    ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 8, 1)));
    ASSERT_NE(nullptr, Convert(first));
    // The good conversion wrote both outputs, so they go back to -1 before the refused call.
    m_cbOut = -1;
    m_elapsed = -1;
  }
  if (c.bCloseAfter) {
    m_conv.Close();
  }
  // Taken after the optional Close, so the comparison covers only what the refused call does.
  const BYTE *pStaging = CConverterProbe::Staging(m_conv);
  const LONG cbStaging = CConverterProbe::StagingCapacity(m_conv);
  EXPECT_EQ(nullptr,
            m_conv.Convert(c.bNullInput ? nullptr : input.data(), c.cbInput, &m_cbOut, &m_elapsed));
  EXPECT_EQ(-1, m_cbOut);
  EXPECT_EQ(-1, m_elapsed);
  EXPECT_EQ(pStaging, CConverterProbe::Staging(m_conv));
  EXPECT_EQ(cbStaging, CConverterProbe::StagingCapacity(m_conv));
  // Close releases the staging buffer, so its content can be read only where the converter is
  // still open. PCM passes through unchanged, so the buffer must still start with first.
  if (c.bOpen && !c.bCloseAfter) {
    EXPECT_EQ(first, std::vector<BYTE>(pStaging, pStaging + first.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Refused, ConverterGuardTest,
                         ::testing::Values(GuardCase{"BeforeOpen", false, false, false, 64},
                                           GuardCase{"AfterClose", true, true, false, 64},
                                           GuardCase{"NullInput", true, false, true, 64},
                                           GuardCase{"ZeroSize", true, false, false, 0},
                                           GuardCase{"NegativeSize", true, false, false, -5}),
                         [](const ::testing::TestParamInfo<GuardCase> &info) {
                           return info.param.name;
                         });

struct ElapsedCase {
  const char *name;
  LONGLONG liStart;
  LONGLONG liEnd;
  LONGLONG liFrequency;
  LONGLONG expected;
};

class ConverterElapsedTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ConverterElapsedTest, Arithmetic) {
  const ElapsedCase &c = GetParam();
  EXPECT_EQ(c.expected, CAudioConverter::ElapsedUnits(c.liStart, c.liEnd, c.liFrequency));
}

// The result is (end - start) * 10000 / frequency in integer arithmetic. At 3579545 counts per
// second, 357 counts give 3570000 / 3579545, which truncates to 0, while 358 give 3580000 and so
// 1. One count backwards at frequency 3 gives -10000 / 3, or -3333. The wrapping case is 2^52 *
// 10000, whose low 64 bits are 0x7100000000000000. Frequency 0 yields 0 instead of a division.
INSTANTIATE_TEST_SUITE_P(
    Spans, ConverterElapsedTest,
    ::testing::Values(ElapsedCase{"OneSecond", 1000, 1000 + 3579545, 3579545, 10000},
                      ElapsedCase{"BelowOneUnit", 5, 5 + 357, 3579545, 0},
                      ElapsedCase{"JustOneUnit", 0, 358, 3579545, 1},
                      ElapsedCase{"NegativeTruncatesTowardZero", 1000, 999, 3, -3333},
                      // The product keeps its low 64 bits.
                      ElapsedCase{"ProductWraps", 0, 0x0010000000000000LL, 1,
                                  static_cast<LONGLONG>(0x0010000000000000ULL * 10000u)},
                      ElapsedCase{"NoFrequency", 0, 1000, 0, 0}),
    [](const ::testing::TestParamInfo<ElapsedCase> &info) { return info.param.name; });

}  // namespace
