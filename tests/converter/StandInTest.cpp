// The converter with the stand-in VendorDecoder.dll: real decoding on the
// library's own thread, checked against the G.711 expansion and against
// Wine's own mu-law codec.
#include <gtest/gtest.h>

#include "ConverterTestSupport.h"

namespace {

const size_t kcbChunk = 640;  // 40 ms at 16 kHz, as a splitter delivers it
const DWORD kCollectMs = 15000;

class ConverterStandInTest : public ::testing::Test {
protected:
  // Feeds input through a vendor converter and returns its decoded PCM, cut
  // to input's expansion; fails when something else came back.
  static std::vector<BYTE> DecodeThroughLibrary(CAudioConverter &conv,
                                                const std::vector<BYTE> &input) {
    std::vector<BYTE> fed;
    std::vector<BYTE> pcm =
        FeedAndCollect(conv, input, kcbChunk, 2 * input.size(), kCollectMs, &fed);
    const std::vector<BYTE> expected = MuLawExpand(fed);
    EXPECT_LE(pcm.size(), expected.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), expected.begin()))
        << "not a prefix of the expansion";
    pcm.resize(std::min(pcm.size(), 2 * input.size()));
    return pcm;
  }
};

TEST_F(ConverterStandInTest, DecodesMuLawToItsExpansion) {
  CAudioConverter conv;
  ASSERT_EQ(CONVERTER_OK, OpenWith(conv, VendorFormat()));
  const std::vector<BYTE> input = MuLawTestBytes(16000, 1);
  EXPECT_EQ(MuLawExpand(input), DecodeThroughLibrary(conv, input));
}

// An independent check of the stand-in: the same bytes through Wine's G.711
// codec (labelled 8 kHz, which it takes; the expansion is the same).
TEST_F(ConverterStandInTest, AgreesWithAcmMuLawCodec) {
  const std::vector<BYTE> input = MuLawTestBytes(8000, 2);
  CAudioConverter acm;
  ASSERT_EQ(CONVERTER_OK, OpenWith(acm, MuLawFormat(8000)));
  LONG cbAcm = 0;
  const BYTE *pAcm = acm.Convert(input.data(), static_cast<LONG>(input.size()), &cbAcm, nullptr);
  ASSERT_NE(nullptr, pAcm);
  const std::vector<BYTE> viaAcm(pAcm, pAcm + cbAcm);

  CAudioConverter vendor;
  ASSERT_EQ(CONVERTER_OK, OpenWith(vendor, VendorFormat()));
  EXPECT_EQ(viaAcm, DecodeThroughLibrary(vendor, input));
}

// The library refuses a port whose stream is open, so a binding passes over
// the port that another user of the library in this process opened itself;
// a port that a converter gave back is the first taken again.
TEST_F(ConverterStandInTest, BindingPassesOverAPortAnotherUserHolds) {
  const BYTE header[VD_STREAM_HEADER_SIZE] = {0x34, 0x48, 0x4B, 0x48};
  ASSERT_TRUE(VD_SetDecodeCallback(64, nullptr, nullptr));
  ASSERT_TRUE(VD_OpenStream(64, header, sizeof(header), 65536));
  CAudioConverter convs[3];
  ASSERT_EQ(CONVERTER_OK, OpenWith(convs[0], VendorFormat()));
  ASSERT_EQ(CONVERTER_OK, OpenWith(convs[1], VendorFormat()));
  EXPECT_EQ(65, convs[0].Port());
  EXPECT_EQ(66, convs[1].Port());
  convs[0].Close();
  ASSERT_EQ(CONVERTER_OK, OpenWith(convs[2], VendorFormat()));
  EXPECT_EQ(65, convs[2].Port());
  EXPECT_TRUE(VD_InputData(64, header, 4));  // the other user's stream is still open
  VD_CloseStream(64);
  const std::vector<BYTE> input = MuLawTestBytes(1280, 3);
  EXPECT_EQ(MuLawExpand(input), DecodeThroughLibrary(convs[2], input));
  EXPECT_EQ(MuLawExpand(input), DecodeThroughLibrary(convs[1], input));
}

// Each converter must get back exactly its own input's expansion.
TEST_F(ConverterStandInTest, SixteenConvertersNeverShareALivePort) {
  const int nFaults =
      StressVendorConverters(16, 8, 90000, [](CAudioConverter &conv, unsigned nSeed) {
        const std::vector<BYTE> input = MuLawTestBytes(1920, nSeed);
        std::vector<BYTE> fed;
        const std::vector<BYTE> pcm =
            FeedAndCollect(conv, input, kcbChunk, 2 * input.size(), kCollectMs, &fed);
        const std::vector<BYTE> expected = MuLawExpand(fed);
        return pcm.size() >= 2 * input.size() && pcm.size() <= expected.size() &&
               std::equal(pcm.begin(), pcm.end(), expected.begin());
      });
  EXPECT_EQ(0, nFaults);
}

// Close while the library's thread is still delivering: the release stops
// it first, and the converter ends closed every time.
TEST_F(ConverterStandInTest, CloseWhileLibraryDelivers) {
  const std::vector<BYTE> input = MuLawTestBytes(16000, 4);
  CAudioConverter conv;
  for (int iRound = 0; iRound < 30; ++iRound) {
    ASSERT_EQ(CONVERTER_OK, OpenWith(conv, VendorFormat()));
    ASSERT_EQ(64, conv.Port());  // the port given back by the last round
    LONG cbOut = 0;
    const BYTE *pOut = conv.Convert(input.data(), static_cast<LONG>(input.size()), &cbOut, nullptr);
    if (pOut) {
      const std::vector<BYTE> expected = MuLawExpand(input);
      ASSERT_LE(static_cast<size_t>(cbOut), expected.size());
      ASSERT_TRUE(std::equal(pOut, pOut + cbOut, expected.begin()));
    }
    conv.Close();
    ExpectClosed(conv);
  }
  // The port works again afterwards.
  ASSERT_EQ(CONVERTER_OK, OpenWith(conv, VendorFormat()));
  const std::vector<BYTE> again = MuLawTestBytes(1280, 5);
  EXPECT_EQ(MuLawExpand(again), DecodeThroughLibrary(conv, again));
}

}  // namespace
