// Many converters binding, converting and releasing at once, and closing
// while the library's thread is still delivering, against the fake library.
#include "VendorTestFixture.h"

namespace {

using fakevd::Op;

const int kThreads = 16;

class ConverterVendorConcurrencyTest : public CVendorFixture {};

// Each thread's converter must get back exactly its own input's echo: a
// shared port would cross the streams or be refused by the fake.
TEST_F(ConverterVendorConcurrencyTest, SixteenConvertersNeverShareALivePort) {
  fakevd::SetEcho(true);
  const int nFaults =
      StressVendorConverters(kThreads, 20, 60000, [](CAudioConverter &conv, unsigned nSeed) {
        const std::vector<BYTE> input = MuLawTestBytes(300, nSeed);
        LONG cbOut = 0;
        const BYTE *pOut = conv.Convert(input.data(), 300, &cbOut, nullptr);
        return pOut && std::vector<BYTE>(pOut, pOut + cbOut) == fakevd::EchoOf(input);
      });
  EXPECT_EQ(0, nFaults);
  EXPECT_EQ(0, fakevd::DoubleOpens());
}

// Frame i carries the byte i throughout, so what Convert returns shows
// whether frames came whole and in order.
bool WholeFramesInOrder(const BYTE *pOut, LONG cbOut, int *piLast) {
  if (cbOut % VD_MAX_FRAME_BYTES) {
    return false;
  }
  for (LONG i = 0; i < cbOut; i += VD_MAX_FRAME_BYTES) {
    const int iFrame = pOut[i];
    if (iFrame <= *piLast || std::vector<BYTE>(pOut + i, pOut + i + VD_MAX_FRAME_BYTES) !=
                                 std::vector<BYTE>(VD_MAX_FRAME_BYTES, pOut[i])) {
      return false;
    }
    *piLast = iFrame;
  }
  return true;
}

TEST_F(ConverterVendorConcurrencyTest, CloseWhileFramesAreDelivered) {
  std::vector<fakevd::Frame> frames;
  for (int i = 0; i < 200; ++i) {
    frames.push_back(
        fakevd::AudioFrame(64, std::vector<BYTE>(VD_MAX_FRAME_BYTES, static_cast<BYTE>(i))));
  }
  for (int iRound = 0; iRound < 20; ++iRound) {
    ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
    ASSERT_EQ(64, m_conv.Port());
    fakevd::DeliverAsync(64, frames, 0);
    int iLast = -1;
    const BYTE input[16] = {};
    for (int iCall = 0; iCall < iRound % 4; ++iCall) {
      LONG cbOut = 0;
      const BYTE *pOut = m_conv.Convert(input, sizeof(input), &cbOut, nullptr);
      if (pOut) {
        ASSERT_TRUE(WholeFramesInOrder(pOut, cbOut, &iLast)) << "round " << iRound;
      }
    }
    // What waits while the library still delivers is whole frames, after
    // those collected.
    const std::vector<BYTE> waiting = TakeWaiting(m_conv);
    ASSERT_TRUE(WholeFramesInOrder(waiting.data(), static_cast<LONG>(waiting.size()), &iLast))
        << "round " << iRound;
    m_conv.Close();
    ExpectClosed(m_conv);
    ASSERT_TRUE(fakevd::WaitIdle(10000));
  }
}

}  // namespace
