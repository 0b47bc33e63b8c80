// The stand-in decoder library through its import library, as the converter
// uses it: refusals, the decoded PCM against the system's ACM mu-law codec,
// the frame records, and the promise that no callback outlives a stop.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "DecoderTestSupport.h"

namespace {

// Shared by all tests but the one with many ports, so each must leave it closed. A registration
// survives a close; a test that expects frames therefore registers its own callback first.
const LONG kPort = 100;
const DWORD kWaitMs = 5000;

Bytes Concat(const Bytes &a, const Bytes &b) {
  Bytes joined(a);
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

BOOL Input(LONG nPort, const Bytes &bytes) {
  return VD_InputData(nPort, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Feeds the bytes as a producer would: a refusal for want of room is retried
// once the decode thread has made some.
bool Feed(LONG nPort, const Bytes &bytes) {
  const ULONGLONG ullDeadline = GetTickCount64() + kWaitMs;
  // Any refusal is retried, not only one for want of room. A closed port, or a block larger than
  // the whole queue, therefore shows up as false after the 5 s deadline.
  while (!Input(nPort, bytes)) {
    if (GetTickCount64() > ullDeadline) return false;
    Sleep(1);
  }
  return true;
}

class PortTest : public ::testing::Test {
protected:
  // Runs after a failed assertion too, and before m_sink is destroyed, so the decoder is done with
  // the sink's address by then. Closing a port that is already closed succeeds.
  void TearDown() override { VD_CloseStream(kPort); }
  // Gives the playing port fresh input; exactly its PCM is to come back.
  void ExpectDecoded(const Bytes &input) {
    // A fatal assertion leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Input(kPort, input));
    ASSERT_TRUE(m_sink.WaitForBytes(2 * input.size(), kWaitMs));
    // Compares all the sink has ever received, so the sink must be empty before the call. PCM left
    // from earlier input makes this fail.
    EXPECT_EQ(m_sink.Pcm(), ExpectedPcm(input));
  }
  CFrameSink m_sink;
};

TEST_F(PortTest, EveryCodeDecodesAsTheAcmCodecDoes) {
  Bytes codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<BYTE>(i);
  const Bytes oracle = DecodeWithAcm(codes);
  // A failed conversion returns no bytes. Stopping here tells a missing codec apart from a wrong
  // decoder.
  ASSERT_EQ(oracle.size(), 512u) << "the ACM mu-law codec did not convert";
  ASSERT_TRUE(OpenAndPlay(kPort, m_sink));
  ASSERT_TRUE(Input(kPort, codes));
  ASSERT_TRUE(m_sink.WaitForBytes(512, kWaitMs));
  const Bytes pcm = m_sink.Pcm();
  EXPECT_EQ(pcm, oracle);
  auto sample = [&](BYTE code) {
    return static_cast<int16_t>(pcm[2 * code] | (pcm[2 * code + 1] << 8));
  };
  // Fixed values beside the oracle: 0xFF is silence, 0x00 and 0x80 are the negative and positive
  // extremes. They also pin the byte order, since -32124 must arrive as 0x84, 0x82.
  EXPECT_EQ(sample(0xFF), 0);
  EXPECT_EQ(sample(0x00), -32124);
  EXPECT_EQ(sample(0x80), 32124);
}

// One run of StreamTest. No chunk may be larger than cbQueue, or Feed would retry it until its
// deadline.
struct StreamCase {
  const char *pszName;
  std::vector<size_t> chunks;  // sizes of successive VD_InputData calls
  DWORD cbQueue;
};

class StreamTest : public ::testing::TestWithParam<StreamCase> {
protected:
  void TearDown() override { VD_CloseStream(kPort); }
  CFrameSink m_sink;
};

TEST_P(StreamTest, DeliversTheExpansionOfAllInputInOrder) {
  const StreamCase &test = GetParam();
  ASSERT_TRUE(OpenAndPlay(kPort, m_sink, test.cbQueue));
  Bytes input;
  unsigned seed = 1;
  for (size_t cb : test.chunks) {
    // A new seed for each chunk gives them different contents, so that larger blocks delivered in
    // the wrong order or twice do not compare equal.
    const Bytes chunk = RandomBytes(cb, seed++);
    ASSERT_TRUE(Feed(kPort, chunk));
    input = Concat(input, chunk);
  }
  ASSERT_TRUE(m_sink.WaitForBytes(2 * input.size(), kWaitMs));
  EXPECT_EQ(m_sink.Pcm(), ExpectedPcm(input));

  // Samples delivered so far. One input byte makes one sample of two bytes, so this is also the
  // input offset at which the next frame must start: after a first frame of 1280 bytes, the second
  // must report 640.
  DWORD dwSamples = 0;
  const std::vector<FrameRecord> frames = m_sink.Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameRecord &frame = frames[i];
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(frame.nPort, kPort);
    // Where the input is cut into frames is left open. The checks ask for whole samples, a size
    // within the limit, and numbers and offsets without gaps.
    EXPECT_GT(frame.cbBuffer, 0);
    EXPECT_LE(frame.cbBuffer, VD_MAX_FRAME_BYTES);
    EXPECT_EQ(frame.cbBuffer % 2, 0);
    EXPECT_EQ(frame.info.nFrameType, VD_FRAME_TYPE_AUDIO);
    EXPECT_EQ(frame.info.dwFrameNumber, i);
    EXPECT_EQ(frame.info.dwInputOffset, dwSamples);
    EXPECT_EQ(frame.info.dwSampleRate, 16000u);
    EXPECT_EQ(frame.pUser, &m_sink);
    EXPECT_EQ(frame.dwReserved, 0u);
    dwSamples += frame.cbBuffer / 2;
  }
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StreamCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const StreamCase &test, std::ostream *pStream) { *pStream << test.pszName; }

// The sizes lie around 640 bytes: 639 + 1 reaches it in two calls, 641 passes it by one.
// LargeBlocks totals 192000 bytes and fits its queue even if nothing is drained. WrapsASmallQueue
// sends 40 * 333 = 13320 bytes through 1000, where three chunks (999) fit at once, so Feed depends
// on the decode thread making room.
const StreamCase g_streamCases[] = {
    {"OneByte", {1}, 200000},
    {"JustBelowAFrame", {639, 1, 640}, 200000},
    {"FrameAndABit", {640, 641}, 200000},
    {"OddSizes", {1281, 7, 5000, 3}, 200000},
    {"LargeBlocks", {64000, 64000, 64000}, 200000},
    {"WrapsASmallQueue", std::vector<size_t>(40, 333), 1000},
    {"FillsATinyQueue", std::vector<size_t>(300, 1), 1},
};
INSTANTIATE_TEST_SUITE_P(Sizes, StreamTest, ::testing::ValuesIn(g_streamCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Every operation refuses a port outside 0 to VD_MAX_PORTS-1, with
// otherwise valid arguments.
struct PortCall {
  const char *pszName;
  std::function<BOOL(LONG)> call;
};

void PrintTo(const PortCall &call, std::ostream *pStream) { *pStream << call.pszName; }

const PortCall g_portCalls[] = {
    {"SetDecodeCallback",
     [](LONG n) { return VD_SetDecodeCallback(n, CFrameSink::Callback, nullptr); }},
    {"SetStreamOpenMode", [](LONG n) { return VD_SetStreamOpenMode(n, 0); }},
    {"OpenStream", [](LONG n) { return OpenStream(n) ? TRUE : FALSE; }},
    {"Play", [](LONG n) { return VD_Play(n, 0); }},
    {"InputData",
     [](LONG n) {
       const BYTE b = 0xFF;
       return VD_InputData(n, &b, 1);
     }},
    {"Stop", [](LONG n) { return VD_Stop(n); }},
    {"CloseStream", [](LONG n) { return VD_CloseStream(n); }},
};

// The tuple holds one operation and one port number; Combine below pairs each operation with each
// port.
class OutOfRangePortTest : public ::testing::TestWithParam<std::tuple<PortCall, LONG>> {};

TEST_P(OutOfRangePortTest, IsRefused) {
  const PortCall &call = std::get<0>(GetParam());
  EXPECT_FALSE(call.call(std::get<1>(GetParam())));
}

// 7 operations by 3 ports make 21 tests. VD_MAX_PORTS is the first number past the range; -1 and
// the lowest LONG would slip through a signed check that has only an upper bound.
INSTANTIATE_TEST_SUITE_P(Calls, OutOfRangePortTest,
                         ::testing::Combine(::testing::ValuesIn(g_portCalls),
                                            ::testing::Values(-1, VD_MAX_PORTS, LONG(0x80000000))),
                         [](const auto &info) {
                           // Test names may hold only letters, digits and underscores, so the port
                           // is spelled as a word; "-1" would not be accepted.
                           const LONG nPort = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).pszName) +
                                  (nPort == VD_MAX_PORTS ? "Max"
                                   : nPort == -1         ? "Minus1"
                                                         : "Lowest");
                         });

// The answers of the operations to a port in range, closed or open (not
// playing, 1000-byte queue).
struct StateCase {
  // With bOpen the port is opened before call runs; otherwise call meets it closed.
  const char *pszName;
  bool bOpen;
  std::function<BOOL()> call;
  BOOL bExpected;
};

// Goes straight to VD_OpenStream, unlike OpenStream, so that a case can vary the header, its
// length and the queue size one at a time.
BOOL OpenWithHeader(const std::array<BYTE, VD_STREAM_HEADER_SIZE> &header, DWORD cbHeader,
                    DWORD cbQueue = 1000) {
  return VD_OpenStream(kPort, header.data(), cbHeader, cbQueue);
}

std::array<BYTE, VD_STREAM_HEADER_SIZE> BadMagicHeader() {
  std::array<BYTE, VD_STREAM_HEADER_SIZE> header = StreamHeader();
  // Byte 3 holds bits 24 to 31 of the magic. A single flipped bit must be enough for a refusal.
  header[3] ^= 0x01;
  return header;
}

void PrintTo(const StateCase &test, std::ostream *pStream) { *pStream << test.pszName; }

// Limits are tested from both sides: a header one byte short and one long, a queue of 16 << 20 =
// 16777216 bytes and one byte more. The port is not playing, so nothing drains and the free room
// is exact: 1000 bytes fit, 1001 do not, and 600 + 401 fails on the second call.
const StateCase g_stateCases[] = {
    {"CallbackOnOpenPort", true,
     [] { return VD_SetDecodeCallback(kPort, CFrameSink::Callback, nullptr); }, FALSE},
    {"CallbackOnClosedPort", false, [] { return VD_SetDecodeCallback(kPort, nullptr, nullptr); },
     TRUE},
    {"CallbackAfterClose", true,
     [] {
       // The case is entered with the port open, where registering is refused; after this close
       // the same operation must succeed.
       VD_CloseStream(kPort);
       return VD_SetDecodeCallback(kPort, nullptr, nullptr);
     },
     TRUE},
    {"OpenModeOne", false, [] { return VD_SetStreamOpenMode(kPort, 1); }, FALSE},
    {"HeaderTooShort", false,
     [] { return OpenWithHeader(StreamHeader(), VD_STREAM_HEADER_SIZE - 1); }, FALSE},
    {"HeaderTooLong", false,
     [] { return OpenWithHeader(StreamHeader(), VD_STREAM_HEADER_SIZE + 1); }, FALSE},
    {"HeaderBadMagic", false,
     [] { return OpenWithHeader(BadMagicHeader(), VD_STREAM_HEADER_SIZE); }, FALSE},
    {"HeaderNull", false, [] { return VD_OpenStream(kPort, nullptr, VD_STREAM_HEADER_SIZE, 1000); },
     FALSE},
    {"QueueEmpty", false, [] { return OpenWithHeader(StreamHeader(), VD_STREAM_HEADER_SIZE, 0); },
     FALSE},
    {"QueueOneByte", false, [] { return OpenWithHeader(StreamHeader(), VD_STREAM_HEADER_SIZE, 1); },
     TRUE},
    {"Queue16MB", false,
     [] { return OpenWithHeader(StreamHeader(), VD_STREAM_HEADER_SIZE, 16u << 20); }, TRUE},
    {"QueueAbove16MB", false,
     [] { return OpenWithHeader(StreamHeader(), VD_STREAM_HEADER_SIZE, (16u << 20) + 1); }, FALSE},
    {"OpenTwice", true, [] { return OpenWithHeader(StreamHeader(), VD_STREAM_HEADER_SIZE); },
     FALSE},
    {"PlayClosed", false, [] { return VD_Play(kPort, 0); }, FALSE},
    {"PlayTwice", true, [] { return VD_Play(kPort, 0) && VD_Play(kPort, 7); }, TRUE},
    {"InputClosed", false, [] { return Input(kPort, Bytes(1)); }, FALSE},
    {"InputNullData", true, [] { return VD_InputData(kPort, nullptr, 1); }, FALSE},
    {"InputNothing", true, [] { return VD_InputData(kPort, nullptr, 0); }, TRUE},
    {"InputFillsQueue", true, [] { return Input(kPort, Bytes(1000)); }, TRUE},
    {"InputAboveQueue", true, [] { return Input(kPort, Bytes(1001)); }, FALSE},
    {"InputAboveFreeRoom", true,
     [] { return Input(kPort, Bytes(600)) && Input(kPort, Bytes(401)); }, FALSE},
    {"StopClosed", false, [] { return VD_Stop(kPort); }, TRUE},
    {"StopNotPlaying", true, [] { return VD_Stop(kPort); }, TRUE},
    {"CloseClosed", false, [] { return VD_CloseStream(kPort); }, TRUE},
};

class PortStateTest : public ::testing::TestWithParam<StateCase> {
protected:
  // Some cases leave the port open, QueueOneByte for one; the next case may need it closed.
  void TearDown() override { VD_CloseStream(kPort); }
};

TEST_P(PortStateTest, Answers) {
  const StateCase &test = GetParam();
  if (test.bOpen) {
    ASSERT_TRUE(OpenStream(kPort, 1000));
  }
  // Compares with TRUE itself, so an operation that answers with another nonzero value fails.
  EXPECT_EQ(test.call(), test.bExpected);
}

INSTANTIATE_TEST_SUITE_P(Calls, PortStateTest, ::testing::ValuesIn(g_stateCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(PortTest, RefusedInputTakesNoneOfItsBytes) {
  // Done step by step instead of through OpenAndPlay, because the input has to be queued before
  // the port plays. Once playing, the decode thread would free room and the refusal would depend
  // on timing.
  ASSERT_TRUE(VD_SetDecodeCallback(kPort, CFrameSink::Callback, &m_sink));
  ASSERT_TRUE(OpenStream(kPort, 1000));
  const Bytes first = RandomBytes(600, 1), refused = RandomBytes(401, 2),
              last = RandomBytes(400, 3);
  ASSERT_TRUE(Input(kPort, first));
  ASSERT_FALSE(Input(kPort, refused));
  // 600 + 400 fills the 1000 bytes exactly, so this succeeds only if the refused 401 bytes took up
  // no room.
  ASSERT_TRUE(Input(kPort, last));
  ASSERT_TRUE(VD_Play(kPort, 0));
  ASSERT_TRUE(m_sink.WaitForBytes(2000, kWaitMs));
  // The 1000 accepted bytes give 2000 of PCM. Waiting 100 ms for one byte more catches output that
  // comes late from the refused block.
  EXPECT_FALSE(m_sink.WaitForBytes(2001, 100));
  EXPECT_EQ(m_sink.Pcm(), ExpectedPcm(Concat(first, last)));
}

TEST_F(PortTest, CloseKeepsTheRegistration) {
  ASSERT_TRUE(OpenAndPlay(kPort, m_sink));
  ASSERT_TRUE(VD_CloseStream(kPort));
  // OpenStream registers nothing, so frames can reach m_sink only through the registration made
  // before the close.
  ASSERT_TRUE(OpenStream(kPort));
  ASSERT_TRUE(VD_Play(kPort, 0));
  ASSERT_NO_FATAL_FAILURE(ExpectDecoded(RandomBytes(10, 4)));
  EXPECT_EQ(m_sink.Frames().front().pUser, &m_sink);
}

TEST_F(PortTest, StopDiscardsQueuedInputAndPlayRestarts) {
  ASSERT_TRUE(VD_SetDecodeCallback(kPort, CFrameSink::Callback, &m_sink));
  ASSERT_TRUE(OpenStream(kPort));
  // The port does not play yet, so these 100 bytes are still queued when the stop comes.
  ASSERT_TRUE(Input(kPort, RandomBytes(100, 5)));
  ASSERT_TRUE(VD_Stop(kPort));
  ASSERT_TRUE(VD_Play(kPort, 0));
  ASSERT_NO_FATAL_FAILURE(ExpectDecoded(RandomBytes(10, 6)));
  const FrameRecord first = m_sink.Frames().front();
  // Frame numbers count delivered frames and input offsets count accepted bytes: nothing was
  // delivered before the stop, but 100 bytes had been accepted.
  EXPECT_EQ(first.info.dwFrameNumber, 0u);
  EXPECT_EQ(first.info.dwInputOffset, 100u) << "offsets count the discarded bytes";
}

// A callback that stays a while in each call and notes the calls that begin
// after the test has seen a stop return.
class CHoldingCallback {
public:
  CHoldingCallback() = default;
  // The decoder holds this object's address and the object owns two event handles, so a copy would
  // close the handles twice. Destroy it only after the stream is closed, since a running call
  // still uses them.
  CHoldingCallback(const CHoldingCallback &) = delete;
  CHoldingCallback &operator=(const CHoldingCallback &) = delete;
  ~CHoldingCallback() {
    CloseHandle(m_hEntered);
    CloseHandle(m_hRelease);
  }

  static void CALLBACK Callback(LONG nPort, BYTE *, LONG, DecoderFrameInfo *, void *pUser, DWORD) {
    static_cast<CHoldingCallback *>(pUser)->OnFrame(nPort);
  }

  // The event stays set once the first call has begun, so this reports that a call has been
  // entered, not that one is running now.
  bool WaitEntered() { return WaitForSingleObject(m_hEntered, kWaitMs) == WAIT_OBJECT_0; }
  // The release stays set as well: the current call and all later ones return without holding.
  void EndHold() { SetEvent(m_hRelease); }

  DWORD m_dwHoldMs = 20;            // stay in each call this long, or until EndHold
  bool m_bTryControlCalls = false;  // call the port's control operations from the callback
  // Atomic because the test's thread and the callback's thread both use these. The test sets
  // m_bStopped after a stop has returned; a call that begins with it set counts as late.
  std::atomic<bool> m_bStopped{false};
  std::atomic<int> m_nInCallback{0};
  std::atomic<int> m_nCalls{0};
  std::atomic<int> m_nLateCalls{0};
  std::atomic<int> m_nControlAccepted{0};

private:
  // The order matters to a test that waits in WaitEntered. The call is counted as running, and its
  // control calls are finished, before m_hEntered is set, so both counters can be read as soon as
  // the wait returns.
  void OnFrame(LONG nPort) {
    if (m_bStopped) ++m_nLateCalls;
    ++m_nInCallback;
    if (m_bTryControlCalls) TryControlCalls(nPort);
    SetEvent(m_hEntered);
    WaitForSingleObject(m_hRelease, m_dwHoldMs);
    --m_nInCallback;
    ++m_nCalls;
  }

  void TryControlCalls(LONG nPort) {
    const std::array<BYTE, VD_STREAM_HEADER_SIZE> header = StreamHeader();
    // Added up rather than joined with &&, so that each operation is tried even though the one
    // before was refused. A refusal adds 0, so the total stays 0 only if all five are refused.
    m_nControlAccepted += VD_Stop(nPort) + VD_CloseStream(nPort) + VD_Play(nPort, 0) +
                          VD_SetDecodeCallback(nPort, nullptr, nullptr) +
                          VD_OpenStream(nPort, header.data(), VD_STREAM_HEADER_SIZE, 1000);
  }

  // Manual-reset events, not signalled at first; an auto-reset one would release a single wait and
  // then hold the next call again.
  HANDLE m_hEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

bool OpenAndPlay(LONG nPort, CHoldingCallback &callback) {
  return VD_SetDecodeCallback(nPort, CHoldingCallback::Callback, &callback) && OpenStream(nPort) &&
         VD_Play(nPort, 0);
}

class ProbeTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Has to come before the close, which waits for a running callback. Otherwise a test with a 5
    // s hold would spend the rest of it here.
    m_callback.EndHold();
    VD_CloseStream(kPort);
  }
  CHoldingCallback m_callback;
};

struct StopCase {
  const char *pszName;
  BOOL(WINAPI *pfnStop)(LONG);
};

void PrintTo(const StopCase &test, std::ostream *pStream) { *pStream << test.pszName; }

// ProbeTest is not parameterised itself, so the parameter comes in through the second base.
class StopTest : public ProbeTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, NoCallbackRunsOrComesOnceItHasReturned) {
  ASSERT_TRUE(OpenAndPlay(kPort, m_callback));
  ASSERT_TRUE(Input(kPort, RandomBytes(64000, 7)));  // 100 frames of 20 ms each
  // Makes sure the stop arrives while a callback is being held, the case in which returning too
  // early would show.
  ASSERT_TRUE(m_callback.WaitEntered());
  EXPECT_TRUE(GetParam().pfnStop(kPort));
  m_callback.m_bStopped = true;
  EXPECT_EQ(m_callback.m_nInCallback, 0);
  const int nCalls = m_callback.m_nCalls;
  // Ten times the 20 ms hold, so a decode thread that went on would get through several more calls
  // and change the count.
  Sleep(200);
  EXPECT_EQ(m_callback.m_nCalls, nCalls);
  EXPECT_EQ(m_callback.m_nLateCalls, 0);
  EXPECT_LT(nCalls, 100) << "the stop should not have waited for all queued input";
}

INSTANTIATE_TEST_SUITE_P(Calls, StopTest,
                         ::testing::Values(StopCase{"Stop", VD_Stop},
                                           StopCase{"CloseStream", VD_CloseStream}),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(ProbeTest, InputIsNotHeldUpByARunningCallback) {
  // The hold lasts as long as a test waits for anything, so the callback is still inside its call
  // when the second input is made. If that input waited for it, m_nInCallback would be 0
  // afterwards.
  m_callback.m_dwHoldMs = kWaitMs;
  ASSERT_TRUE(OpenAndPlay(kPort, m_callback));
  ASSERT_TRUE(Input(kPort, Bytes(1)));
  ASSERT_TRUE(m_callback.WaitEntered());
  EXPECT_TRUE(Input(kPort, Bytes(1000)));
  EXPECT_EQ(m_callback.m_nInCallback, 1) << "the input waited for the callback";
}

TEST_F(ProbeTest, ControlCallsFromTheCallbackOnItsOwnPortAreRefused) {
  m_callback.m_dwHoldMs = 0;
  m_callback.m_bTryControlCalls = true;
  ASSERT_TRUE(OpenAndPlay(kPort, m_callback));
  ASSERT_TRUE(Input(kPort, Bytes(1)));
  ASSERT_TRUE(m_callback.WaitEntered());
  EXPECT_EQ(m_callback.m_nControlAccepted, 0);
  // A closed port refuses input, so acceptance shows that the close tried from the callback had no
  // effect.
  EXPECT_TRUE(Input(kPort, Bytes(1))) << "the stream should still be open";
}

// Each thread binds, feeds, checks and closes ports of its own, over and over.
TEST(ConcurrencyTest, ManyPortsOnManyThreads) {
  const int kThreads = 16, kRounds = 25;
  std::atomic<int> nFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &nFailures] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread has its own block of 64 numbers and uses the first four: thread 15 takes
        // ports 960 to 963. No two threads share a port, while each port is opened again every
        // fourth round.
        const LONG nPort = t * 64 + round % 4;
        CFrameSink sink;
        // Between 1 and 3000 bytes: thread 1 in round 2 gets 1 + (131 + 1954) % 3000 = 2086. With
        // at most 889 bytes in b, both fit the default queue without draining, so a plain Input is
        // enough.
        const Bytes a = RandomBytes(1 + (t * 131 + round * 977) % 3000, t * 1000 + round);
        const Bytes b = RandomBytes(1 + round * 37, t);
        const bool bOk = OpenAndPlay(nPort, sink) && Input(nPort, a) && Input(nPort, b) &&
                         sink.WaitForBytes(2 * (a.size() + b.size()), kWaitMs) &&
                         sink.Pcm() == ExpectedPcm(Concat(a, b));
        // Runs after a failed round too, because sink is about to go out of scope while the
        // decoder still has its address.
        VD_CloseStream(nPort);
        if (!bOk) ++nFailures;
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(nFailures, 0);
}

// Feeders race input against one port that is opened and closed in a loop.
TEST(ConcurrencyTest, InputRacingCloseOnOnePort) {
  CHoldingCallback callback;
  callback.m_dwHoldMs = 0;
  std::atomic<bool> bDone{false};
  std::vector<std::thread> feeders;
  for (int t = 0; t < 4; ++t) {
    feeders.emplace_back([&bDone] {
      // The result of Input is ignored below: while the port is closed or its queue is full,
      // refusals are expected.
      const Bytes chunk = RandomBytes(700, 8);
      while (!bDone) Input(kPort, chunk);
    });
  }
  int nLateCalls = 0;
  for (int round = 0; round < 50; ++round) {
    // Cleared before the port opens, or the calls of the new round would count as late.
    callback.m_bStopped = false;
    // Not an ASSERT: returning here would destroy feeder threads that are not joined, which ends
    // the process.
    EXPECT_TRUE(OpenAndPlay(kPort, callback));
    Sleep(2);
    VD_CloseStream(kPort);
    callback.m_bStopped = true;
    // Anything but 0 means a callback was still running after the close had returned.
    nLateCalls += callback.m_nInCallback;
  }
  // The feeders loop until they see this, so it must be set before the joins.
  bDone = true;
  for (std::thread &feeder : feeders) feeder.join();
  EXPECT_EQ(nLateCalls + callback.m_nLateCalls, 0);
  // Without a single callback the zero count of late calls would prove nothing.
  EXPECT_GT(callback.m_nCalls, 0);
}

}  // namespace
