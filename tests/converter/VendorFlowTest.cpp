// Flow control of the vendor path against the fake library: input the
// library's queue refuses, the drain at the end of a stream, the wake-up and
// discard of a flush or stop, and Close against a Convert on another thread.
#include <atomic>
#include <thread>

#include "VendorTestFixture.h"

namespace {

using fakevd::Op;

const LONG kPort = 64;

class ConverterVendorFlowTest : public CVendorFixture {
protected:
  void SetUp() override {
    CVendorFixture::SetUp();
    ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
    ASSERT_EQ(kPort, m_conv.Port());
  }
  static void OnCall(Op op, std::function<void(const fakevd::Call &)> hook) {
    fakevd::SetHook([op, hook](const fakevd::Call &call) {
      if (call.op == op) hook(call);
    });
  }
  // Runs Convert on a thread of its own; Joined() waits for it.
  void ConvertOnThread(std::vector<BYTE> input) {
    m_thread = std::thread([this, input] {
      LONG cbOut = 0;
      m_pOut = m_conv.Convert(input.data(), static_cast<LONG>(input.size()), &cbOut, nullptr);
      m_bReturned = true;
    });
  }
  void TearDown() override {
    if (m_thread.joinable()) {
      m_thread.join();
    }
    CVendorFixture::TearDown();
  }

  std::thread m_thread;
  std::atomic<const BYTE *> m_pOut{reinterpret_cast<const BYTE *>(1)};
  std::atomic<bool> m_bReturned{false};
};

// A queue that refuses input larger than 50000 bytes, and every second
// offer: the input goes in whole, in order, in pieces the queue takes.
TEST_F(ConverterVendorFlowTest, RefusedInputIsOfferedAgainInPieces) {
  std::vector<BYTE> taken;
  int nOffers = 0;
  fakevd::SetRule(Op::InputData, [&](const fakevd::Call &call) {
    const bool bTake = call.dwArg <= 50000 && ++nOffers % 2 == 0;
    if (bTake) taken.insert(taken.end(), call.bytes.begin(), call.bytes.end());
    return bTake ? TRUE : FALSE;
  });
  // A frame already waiting, so that Convert has no frame to wait for.
  const std::vector<BYTE> frame = CountingBytes(1280, 7);
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, frame)});
  const std::vector<BYTE> input = CountingBytes(120000, 5);
  LONG cbOut = 0;
  const ULONGLONG ullStart = GetTickCount64();
  const BYTE *pOut = m_conv.Convert(input.data(), static_cast<LONG>(input.size()), &cbOut, nullptr);
  EXPECT_LT(GetTickCount64() - ullStart, 1500u);
  EXPECT_EQ(input, taken);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(frame, std::vector<BYTE>(pOut, pOut + cbOut));
}

// A library that takes nothing: the offer gives up after the frame wait,
// and no frame is waited for on top of it.
TEST_F(ConverterVendorFlowTest, InputNeverTakenEndsAfterTheFrameWait) {
  fakevd::SetRule(Op::InputData, [](const fakevd::Call &) { return FALSE; });
  const std::vector<BYTE> input = CountingBytes(640, 1);
  LONG cbOut = 0;
  const ULONGLONG ullStart = GetTickCount64();
  EXPECT_EQ(nullptr, m_conv.Convert(input.data(), 640, &cbOut, nullptr));
  const ULONGLONG ullTaken = GetTickCount64() - ullStart;
  EXPECT_GE(ullTaken, 1900u);
  EXPECT_LT(ullTaken, 3000u);
}

// One Convert whose first frame comes dwReplyMs after the input: the drain
// takes its quiet from the longest the library has been silent.
void ConvertWithReplyAfter(CAudioConverter &conv, DWORD dwReplyMs) {
  fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, CountingBytes(2, 1))}, dwReplyMs);
  const BYTE input[4] = {};
  LONG cbOut = 0;
  ASSERT_NE(nullptr, conv.Convert(input, 4, &cbOut, nullptr));
}

ULONGLONG TimedDrain(CAudioConverter &conv) {
  const ULONGLONG ullStart = GetTickCount64();
  LONG cbOut = 0;
  conv.Drain(&cbOut);
  return GetTickCount64() - ullStart;
}

// Frames 20 ms apart keep the drain going; it returns them all once the
// library has been quiet, and nothing when nothing comes.
TEST_F(ConverterVendorFlowTest, DrainCollectsFramesUntilTheLibraryGoesQuiet) {
  ConvertWithReplyAfter(m_conv, 15);
  std::vector<BYTE> expected;
  for (int i = 0; i < 5; ++i) {
    const std::vector<BYTE> frame = CountingBytes(1280, static_cast<BYTE>(i));
    fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, frame)}, 20);
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  LONG cbOut = 0;
  const BYTE *pOut = m_conv.Drain(&cbOut);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(expected, std::vector<BYTE>(pOut, pOut + cbOut));
  EXPECT_TRUE(TakeWaiting(m_conv).empty());

  const ULONGLONG ullStart = GetTickCount64();
  cbOut = -1;
  EXPECT_EQ(nullptr, m_conv.Drain(&cbOut));
  EXPECT_EQ(-1, cbOut);
  EXPECT_LT(GetTickCount64() - ullStart, 1000u);
}

struct QuietCase {
  const char *name;
  bool bConvert;      // one Convert before the drain
  DWORD dwReplyMs;    // its first frame this long after the input; 0: at once
  ULONGLONG ullMin;   // the drain's length, from
  ULONGLONG ullUpTo;  // to before
};

class ConverterVendorQuietTest : public ConverterVendorFlowTest,
                                 public ::testing::WithParamInterface<QuietCase> {};

// With nothing more to come the drain lasts twice the longest silence the
// library has shown in this stream, 30 ms at least and its 2000 ms bound
// at most; a library that has given back all its input decodes to (the
// echo, at once) is waited for only as long as its own gaps, without the
// 30 ms.
TEST_P(ConverterVendorQuietTest, DrainLastsTwiceTheLongestSilence) {
  const QuietCase &c = GetParam();
  fakevd::SetEcho(c.bConvert && c.dwReplyMs == 0);
  if (c.dwReplyMs > 0) {
    ConvertWithReplyAfter(m_conv, c.dwReplyMs);
  } else if (c.bConvert) {
    const BYTE input[4] = {};
    LONG cbOut = 0;
    ASSERT_NE(nullptr, m_conv.Convert(input, 4, &cbOut, nullptr));
  }
  const ULONGLONG ullTaken = TimedDrain(m_conv);
  EXPECT_GE(ullTaken, c.ullMin);
  EXPECT_LT(ullTaken, c.ullUpTo);
}

// A reply is timed from before its input reaches the library, so the
// silence the converter sees can be somewhat shorter than the reply's delay.
INSTANTIATE_TEST_SUITE_P(Silences, ConverterVendorQuietTest,
                         ::testing::Values(QuietCase{"NoAnswerYet", false, 0, 29, 300},
                                           QuietCase{"AnsweredAtOnce", true, 0, 0, 20},
                                           QuietCase{"Answered150MsLate", true, 150, 250, 700},
                                           QuietCase{"Answered1500MsLate", true, 1500, 1990, 3000}),
                         [](const ::testing::TestParamInfo<QuietCase> &info) {
                           return info.param.name;
                         });

// A discard starts a new stream: the silences of the old one count no more.
TEST_F(ConverterVendorFlowTest, DiscardForgetsTheSilencesSeen) {
  ConvertWithReplyAfter(m_conv, 150);
  m_conv.Discard();
  EXPECT_LT(TimedDrain(m_conv), 250u);
}

// A frame after a silence longer than any the library has shown, within
// the drain's margin, is still collected.
TEST_F(ConverterVendorFlowTest, DrainCollectsAFrameAfterALongerSilenceThanAnySeen) {
  ConvertWithReplyAfter(m_conv, 150);
  const std::vector<BYTE> frame = CountingBytes(1280, 3);
  fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, frame)}, 250);
  LONG cbOut = 0;
  const BYTE *pOut = m_conv.Drain(&cbOut);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(frame, std::vector<BYTE>(pOut, pOut + cbOut));
}

// Once the library has given back all its input decodes to, a frame that
// comes a little after its longest gap (its thread held up a moment) is
// still collected.
TEST_F(ConverterVendorFlowTest, DrainCollectsAFrameJustAfterTheLongestGapOnceAllIsBack) {
  fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, CountingBytes(8, 1))}, 40);
  const BYTE input[4] = {};  // 8 bytes of PCM at the declared rates
  LONG cbOut = 0;
  ASSERT_NE(nullptr, m_conv.Convert(input, 4, &cbOut, nullptr));
  const std::vector<BYTE> frame = CountingBytes(2, 3);
  fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, frame)}, 55);
  const BYTE *pOut = m_conv.Drain(&cbOut);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(frame, std::vector<BYTE>(pOut, pOut + cbOut));
}

// A busy machine keeps the draining thread off the processor past the end
// of its quiet, and the decoder too: the library's frame comes only once
// the drain runs again. A wait that came back that late is no quiet, and
// the frame is collected.
TEST_F(ConverterVendorFlowTest, DrainOutlastsAStallOfItsOwnThread) {
  ConvertWithReplyAfter(m_conv, 0);  // 2 of its 8 bytes: the library owes more
  HANDLE hDrainer = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                              &hDrainer, THREAD_SUSPEND_RESUME, FALSE, 0));
  const std::vector<BYTE> frame = CountingBytes(6, 3);
  std::thread machine([hDrainer, &frame] {
    Sleep(5);  // into the drain's quiet
    SuspendThread(hDrainer);
    Sleep(80);  // well past it
    ResumeThread(hDrainer);
    Sleep(5);
    fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, frame)}, 0);
  });
  LONG cbOut = 0;
  const BYTE *pOut = m_conv.Drain(&cbOut);
  machine.join();
  CloseHandle(hDrainer);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(frame, std::vector<BYTE>(pOut, pOut + cbOut));
}

// The drain waits 2000 ms at most, however long the library goes on. Its
// first reply, 250 ms late, makes the quiet half a second, so that only the
// bound ends the drain however late a busy machine runs the frames after.
TEST_F(ConverterVendorFlowTest, DrainIsBoundedByTheFrameWait) {
  ConvertWithReplyAfter(m_conv, 250);
  for (int i = 0; i < 150; ++i) {
    fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, CountingBytes(2, 1))}, 20);
  }
  const ULONGLONG ullStart = GetTickCount64();
  LONG cbOut = 0;
  EXPECT_NE(nullptr, m_conv.Drain(&cbOut));
  const ULONGLONG ullTaken = GetTickCount64() - ullStart;
  EXPECT_GE(ullTaken, 1900u);
  EXPECT_LT(ullTaken, 3000u);
  m_conv.Close();
}

// Interrupt releases a Convert waiting for a frame at once; until Resume no
// Convert or Drain waits.
TEST_F(ConverterVendorFlowTest, InterruptReleasesAWaitingConvert) {
  fakevd::CSignal inputTaken;
  OnCall(Op::InputData, [&](const fakevd::Call &) { inputTaken.Set(); });
  ConvertOnThread(CountingBytes(640, 2));
  ASSERT_TRUE(inputTaken.WaitMs(5000));
  Sleep(100);  // into the wait
  ASSERT_FALSE(m_bReturned);
  const ULONGLONG ullStart = GetTickCount64();
  m_conv.Interrupt();
  m_thread.join();
  EXPECT_LT(GetTickCount64() - ullStart, 1000u);
  EXPECT_EQ(nullptr, m_pOut.load());

  LONG cbOut = 0;
  const BYTE input[4] = {};
  const ULONGLONG ullAgain = GetTickCount64();
  EXPECT_EQ(nullptr, m_conv.Convert(input, 4, &cbOut, nullptr));
  EXPECT_EQ(nullptr, m_conv.Drain(&cbOut));
  EXPECT_LT(GetTickCount64() - ullAgain, 1000u);
  // After Resume the library is given input, and waited for, again.
  m_conv.Resume();
  const size_t cInputs = fakevd::CallsOf(Op::InputData).size();
  fakevd::DeliverAsync(kPort, {fakevd::AudioFrame(kPort, CountingBytes(8, 3))}, 100);
  const BYTE *pOut = m_conv.Convert(input, 4, &cbOut, nullptr);
  ASSERT_NE(nullptr, pOut);
  EXPECT_EQ(CountingBytes(8, 3), std::vector<BYTE>(pOut, pOut + cbOut));
  EXPECT_EQ(cInputs + 1, fakevd::CallsOf(Op::InputData).size());
}

// A library marked failed from another thread (as a watchdog does for a
// call that never returns) releases a Convert waiting for it at once; it
// gets no more input and yields nothing, whatever Resume says, and keeps
// the first cause given, until the next Open binds the library anew.
TEST_F(ConverterVendorFlowTest, LibraryMarkedFailedReleasesAWaitingConvertUntilTheNextOpen) {
  fakevd::CSignal inputTaken;
  OnCall(Op::InputData, [&](const fakevd::Call &) { inputTaken.Set(); });
  ConvertOnThread(CountingBytes(640, 4));
  ASSERT_TRUE(inputTaken.WaitMs(5000));
  Sleep(100);  // into the wait
  ASSERT_FALSE(m_bReturned);
  const ULONGLONG ullStart = GetTickCount64();
  m_conv.MarkLibraryFailed(ZELT_E_LIBRARY_FAILED);
  m_conv.MarkLibraryFailed(E_FAIL);
  m_thread.join();
  EXPECT_LT(GetTickCount64() - ullStart, 1000u);
  EXPECT_EQ(nullptr, m_pOut.load());
  EXPECT_EQ(ZELT_E_LIBRARY_FAILED, m_conv.LibraryFailure());

  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, CountingBytes(1280, 5))});
  m_conv.Resume();
  const size_t cInputs = fakevd::CallsOf(Op::InputData).size();
  LONG cbOut = 0;
  const BYTE input[4] = {};
  EXPECT_EQ(nullptr, m_conv.Convert(input, 4, &cbOut, nullptr));
  EXPECT_EQ(cInputs, fakevd::CallsOf(Op::InputData).size());

  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ(S_OK, m_conv.LibraryFailure());
}

// Input refused by a library that says it has gone for the port: the
// converter takes that as its failure at once instead of offering the input
// again for the frame wait.
TEST_F(ConverterVendorFlowTest, InputRefusedByALibraryThatHasGoneFailsIt) {
  fakevd::SetRule(Op::InputData, [](const fakevd::Call &) { return FALSE; });
  fakevd::SetProblem([](LONG nPort) { return nPort == kPort ? ZELT_E_HOST_GONE : S_OK; });
  LONG cbOut = 0;
  const std::vector<BYTE> input = CountingBytes(640, 6);
  EXPECT_EQ(nullptr, m_conv.Convert(input.data(), 640, &cbOut, nullptr));
  EXPECT_EQ(1u, fakevd::CallsOf(Op::InputData).size());
  EXPECT_EQ(ZELT_E_HOST_GONE, m_conv.LibraryFailure());
}

// Discard empties the converter and the library's queue (stop, then play
// again) and keeps the binding.
TEST_F(ConverterVendorFlowTest, DiscardDropsWhatIsInFlightAndKeepsThePort) {
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, CountingBytes(1280, 3))});
  const size_t cCalls = fakevd::Calls().size();
  EXPECT_EQ(1280, m_conv.Discard());
  const std::vector<Op> ops = fakevd::Ops();
  EXPECT_EQ(std::vector<Op>(ops.begin() + static_cast<ptrdiff_t>(cCalls), ops.end()),
            (std::vector<Op>{Op::Stop, Op::Play}));
  EXPECT_EQ((std::vector<LONG>{kPort}), PortsOf(Op::Stop));
  EXPECT_TRUE(m_conv.VendorMode());
  EXPECT_EQ(kPort, m_conv.Port());
  EXPECT_TRUE(TakeWaiting(m_conv).empty());
  // Frames of new input are taken in as before.
  fakevd::Deliver(kPort, {fakevd::AudioFrame(kPort, CountingBytes(4, 9))});
  EXPECT_EQ(CountingBytes(4, 9), TakeWaiting(m_conv));
}

// Close on another thread while Convert waits for a frame: the Convert is
// woken and has left before the library is stopped and anything freed.
TEST_F(ConverterVendorFlowTest, CloseWaitsForAWaitingConvertToLeave) {
  for (int iRound = 0; iRound < 20; ++iRound) {
    SCOPED_TRACE(iRound);
    if (iRound > 0) {
      fakevd::Reset();
      ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
    }
    fakevd::CSignal inputTaken;
    std::atomic<bool> bIdleAtStop{false};
    fakevd::SetHook([&](const fakevd::Call &call) {
      if (call.op == Op::InputData) inputTaken.Set();
      if (call.op == Op::Stop) bIdleAtStop = CConverterProbe::Busy(m_conv) == 0;
    });
    ConvertOnThread(CountingBytes(320, 4));
    ASSERT_TRUE(inputTaken.WaitMs(5000));
    Sleep(iRound % 4 * 5);  // before, at and into the wait
    const ULONGLONG ullStart = GetTickCount64();
    m_conv.Close();
    EXPECT_LT(GetTickCount64() - ullStart, 1000u);
    EXPECT_TRUE(bIdleAtStop);
    m_thread.join();
    EXPECT_EQ(nullptr, m_pOut.load());
    ExpectClosed(m_conv);
  }
}

// The library's stop joins its decode thread; other converters bind
// meanwhile instead of waiting for it.
TEST_F(ConverterVendorFlowTest, ReleaseDoesNotHoldUpOtherBindings) {
  fakevd::CSignal stopEntered;
  OnCall(Op::Stop, [&](const fakevd::Call &call) {
    if (call.nPort == kPort) {
      stopEntered.Set();
      Sleep(2000);
    }
  });
  std::thread closing([this] { m_conv.Close(); });
  ASSERT_TRUE(stopEntered.WaitMs(5000));
  const ULONGLONG ullStart = GetTickCount64();
  EXPECT_EQ(CONVERTER_OK, OpenWith(m_convs[1], VendorFormat()));
  EXPECT_LT(GetTickCount64() - ullStart, 1000u);
  closing.join();
}

}  // namespace
