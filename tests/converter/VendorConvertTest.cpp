// Convert on the vendor path and the intake of decoded frames, with frames
// delivered from the fake library's own thread.
#include <thread>

#include "VendorTestFixture.h"

namespace {

using fakevd::Frame;
using fakevd::Op;

const LONG kPort = 64;

class ConverterVendorConvertTest : public CVendorFixture {
protected:
  void SetUp() override {
    CVendorFixture::SetUp();
    ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
    ASSERT_EQ(kPort, m_conv.Port());
  }

  // Converts m_input, timing the call by the wall clock.
  const BYTE *TimedConvert() {
    const ULONGLONG ullStart = GetTickCount64();
    const BYTE *pOut =
        m_conv.Convert(m_input.data(), static_cast<LONG>(m_input.size()), &m_cbOut, &m_elapsed);
    m_msTaken = GetTickCount64() - ullStart;
    return pOut;
  }
  std::vector<BYTE> Output(const BYTE *pOut) const {
    return std::vector<BYTE>(pOut, pOut + m_cbOut);
  }

  std::vector<BYTE> m_input = CountingBytes(320, 7);
  LONG m_cbOut = -1;
  LONGLONG m_elapsed = -1;
  ULONGLONG m_msTaken = 0;
};

TEST_F(ConverterVendorConvertTest, WithoutFramesReturnsNullAfter2000ms) {
  EXPECT_EQ(nullptr, TimedConvert());
  EXPECT_GE(m_msTaken, 1900u);
  EXPECT_LT(m_msTaken, 4000u);
  EXPECT_EQ(-1, m_cbOut);
  // The measured span covers the wait: about 20000 units of 100 us.
  EXPECT_GE(m_elapsed, 19000);
  EXPECT_LT(m_elapsed, 40000);
  const std::vector<fakevd::Call> inputs = fakevd::CallsOf(Op::InputData);
  ASSERT_EQ(1u, inputs.size());
  EXPECT_EQ(kPort, inputs[0].nPort);
  EXPECT_EQ(m_input, inputs[0].bytes);
}

// Bytes already waiting: the new input still goes to the library, and they
// come back at once, several frames concatenated in delivery order.
TEST_F(ConverterVendorConvertTest, WaitingFramesReturnedConcatenatedWithoutWait) {
  const std::vector<BYTE> a = CountingBytes(100, 1), b = CountingBytes(1280, 2),
                          c = CountingBytes(7, 3);
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, a), fakevd::AudioFrame(kPort, b),
                          fakevd::AudioFrame(kPort, c)});
  const BYTE *pOut = TimedConvert();
  ASSERT_EQ(CConverterProbe::Staging(m_conv), pOut);
  std::vector<BYTE> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(expected, Output(pOut));
  EXPECT_LT(m_msTaken, 1000u);
  EXPECT_LT(m_elapsed, 10000);
  EXPECT_EQ(1u, fakevd::CallsOf(Op::InputData).size());
  EXPECT_TRUE(TakeWaiting(m_conv).empty());
}

TEST_F(ConverterVendorConvertTest, FrameDuringWaitWakesConvert) {
  const std::vector<BYTE> frame = CountingBytes(640, 9);
  fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, frame)}, 300);
  const BYTE *pOut = TimedConvert();
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(frame, Output(pOut));
  EXPECT_GE(m_msTaken, 250u);
  EXPECT_LT(m_msTaken, 1500u);
}

// An empty frame is a wake-up without data: the wait ends at once, null.
TEST_F(ConverterVendorConvertTest, EmptyFrameEndsWaitWithNull) {
  fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, {})}, 300);
  EXPECT_EQ(nullptr, TimedConvert());
  EXPECT_LT(m_msTaken, 1500u);
  EXPECT_EQ(-1, m_cbOut);
}

// An input larger than the staging buffer grows it; the staging buffer
// stays at least as large as everything that can be waiting.
TEST_F(ConverterVendorConvertTest, LargeInputGrowsStaging) {
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, CountingBytes(1280, 4))});
  m_input = CountingBytes(64001, 5);
  const BYTE *pOut = TimedConvert();
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(64001, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(CountingBytes(1280, 4), Output(pOut));
}

// Frames beyond the initial 64000 bytes are kept: the buffer grows, and the
// staging buffer with it, so one collection returns them all, in order.
TEST_F(ConverterVendorConvertTest, FramesBeyondTheInitialCapacityAreKept) {
  std::vector<Frame> frames;
  for (int i = 0; i < 120; ++i) {
    frames.push_back(fakevd::AudioFrame(kPort, CountingBytes(1280, static_cast<BYTE>(i))));
  }
  fakevd::Deliver(kPort, frames);
  const BYTE *pOut = TimedConvert();
  ASSERT_NE(nullptr, pOut);
  ASSERT_EQ(120 * 1280, m_cbOut);
  EXPECT_GE(CConverterProbe::StagingCapacity(m_conv), 120 * 1280);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(CountingBytes(1280, static_cast<BYTE>(i)),
              std::vector<BYTE>(pOut + i * 1280, pOut + (i + 1) * 1280));
  }
  // The next frames are taken in after the collection as before.
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, {0x42})});
  EXPECT_EQ(std::vector<BYTE>{0x42}, TakeWaiting(m_conv));
}

// The growth has a bound: a frame that would take the waiting bytes past it
// is dropped whole and sets no event; the bytes already waiting stay.
TEST_F(ConverterVendorConvertTest, FrameBeyondTheLimitIsDropped) {
  const LONG cbBig = CAudioConverter::kcbAccumLimit - 1000;
  fakevd::Frame big =
      fakevd::AudioFrame(kPort, std::vector<BYTE>(static_cast<size_t>(cbBig), 0x11));
  fakevd::Deliver(kPort, {big});
  ResetEvent(CConverterProbe::FrameEvent(m_conv));
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, CountingBytes(1280, 1))});
  EXPECT_FALSE(IsEventSet(CConverterProbe::FrameEvent(m_conv)));
  // What fills the rest exactly is still taken in, after the big frame.
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, CountingBytes(1000, 1))});
  std::vector<BYTE> expected = big.bytes;
  const std::vector<BYTE> rest = CountingBytes(1000, 1);
  expected.insert(expected.end(), rest.begin(), rest.end());
  ASSERT_EQ(static_cast<size_t>(CAudioConverter::kcbAccumLimit), expected.size());
  EXPECT_TRUE(expected == TakeWaiting(m_conv));
}

struct IntakeCase {
  const char *name;
  Frame frame;
  LONG cbTaken;
  bool bWakes;  // a Convert waiting with nothing delivered
};

Frame Variant(LONG cbSize, const std::function<void(Frame &)> &change) {
  Frame frame = fakevd::AudioFrame(kPort, CountingBytes(10, 0x30));
  frame.cbSize = cbSize;
  change(frame);
  return frame;
}

std::vector<IntakeCase> IntakeCases() {
  return {
      {"Audio", Variant(10, [](Frame &) {}), 10, true},
      {"EmptyFrame", Variant(0, [](Frame &) {}), 0, true},
      {"EmptyFrameWithoutBuffer", Variant(0, [](Frame &f) { f.bNullBuffer = true; }), 0, true},
      {"OtherPort", Variant(10, [](Frame &f) { f.nPort = kPort + 1; }), 0, false},
      {"NoFrameInfo", Variant(10, [](Frame &f) { f.bNullInfo = true; }), 0, false},
      {"OtherFrameType", Variant(10, [](Frame &f) { f.nFrameType = 102; }), 0, false},
      {"SizeWithoutBuffer", Variant(10, [](Frame &f) { f.bNullBuffer = true; }), 0, false},
      {"NegativeSize", Variant(-4, [](Frame &) {}), 0, false},
      {"NoUserValue", Variant(10, [](Frame &f) { f.bNullUser = true; }), 0, false},
  };
}

class ConverterIntakeTest : public ConverterVendorConvertTest,
                            public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(ConverterIntakeTest, TakesOrIgnoresFrame) {
  const IntakeCase &c = GetParam();
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, CountingBytes(5, 0x10))});
  fakevd::Deliver(kPort, {c.frame});
  std::vector<BYTE> expected = CountingBytes(5, 0x10);
  const std::vector<BYTE> taken = CountingBytes(static_cast<size_t>(c.cbTaken), 0x30);
  expected.insert(expected.end(), taken.begin(), taken.end());
  EXPECT_EQ(expected, TakeWaiting(m_conv));
}

// Delivered to a Convert that waits with nothing delivered: a frame taken
// in ends the wait, an ignored one does not.
TEST_P(ConverterIntakeTest, WakesAWaitingConvertOrNot) {
  const IntakeCase &c = GetParam();
  fakevd::CSignal inputTaken;
  fakevd::SetHook([&](const fakevd::Call &call) {
    if (call.op == Op::InputData) inputTaken.Set();
  });
  fakevd::CSignal returned;
  std::thread converting([&] {
    LONG cbOut = 0;
    m_conv.Convert(m_input.data(), static_cast<LONG>(m_input.size()), &cbOut, nullptr);
    returned.Set();
  });
  ASSERT_TRUE(inputTaken.WaitMs(5000));
  Sleep(50);  // into the wait
  fakevd::Deliver(kPort, {c.frame});
  EXPECT_EQ(c.bWakes, returned.WaitMs(500));
  m_conv.Interrupt();
  converting.join();
}

// Frames that nobody waits for set no event: the library's thread spares
// the kernel call.
TEST_F(ConverterVendorConvertTest, FramesWithoutAWaiterSetNoEvent) {
  ResetEvent(CConverterProbe::FrameEvent(m_conv));
  fakevd::Deliver(
      kPort, {fakevd::AudioFrame(kPort, CountingBytes(5, 0x10)), fakevd::AudioFrame(kPort, {})});
  EXPECT_FALSE(IsEventSet(CConverterProbe::FrameEvent(m_conv)));
  ASSERT_NE(nullptr, m_conv.Convert(CountingBytes(4, 0xFF).data(), 4, &m_cbOut, nullptr));
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, CountingBytes(3, 0x20))});
  EXPECT_FALSE(IsEventSet(CConverterProbe::FrameEvent(m_conv)));
}

INSTANTIATE_TEST_SUITE_P(Frames, ConverterIntakeTest, ::testing::ValuesIn(IntakeCases()),
                         [](const ::testing::TestParamInfo<IntakeCase> &info) {
                           return info.param.name;
                         });

// Frames reach the port's shared state, never the converter: a converter
// closed under a late callback is not touched, and a callback without a
// user value is ignored.
TEST(ConverterDecodeCallbackTest, ClosedConverterIgnoresFrames) {
  CAudioConverter conv;
  const BYTE bytes[4] = {1, 2, 3, 4};
  DecoderFrameInfo info = {0, 0, 16000, VD_FRAME_TYPE_AUDIO};
  CVendorPort::DecodeCallback(0, const_cast<BYTE *>(bytes), 4, &info, nullptr, 0);
  ExpectClosed(conv);
}

}  // namespace
