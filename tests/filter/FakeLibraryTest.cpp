// The filter over the converter tests' fake library: what cannot be made to
// happen with the stand-in (nothing decoded, decoded output of a chosen
// size, the library's stop and close observed, a Convert caught waiting).
#include <gtest/gtest.h>

#include <string.h>
#include <thread>

#include "FakeVendorDecoder.h"
#include "FilterTestSupport.h"

namespace {

using fakevd::Op;

const LONG kcbOutput = 262144;

bool IsSet(HANDLE hEvent) {
  return WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0;
}

class CEvent {
public:
  CEvent() : m_h(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CEvent() { CloseHandle(m_h); }
  CEvent(const CEvent &) = delete;
  CEvent &operator=(const CEvent &) = delete;
  HANDLE Get() const { return m_h; }

private:
  HANDLE m_h;
};

class FakeLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    fakevd::Reset();
    ClearTraceCalls();
  }
  void TearDown() override {
    m_graph.Release();
    fakevd::Reset();
  }
  // Calls hook(call) for every library call of op.
  static void OnCall(Op op, std::function<void(const fakevd::Call &)> hook) {
    fakevd::SetHook([op, hook](const fakevd::Call &call) {
      if (call.op == op) hook(call);
    });
  }

  CComScope m_com{COINIT_MULTITHREADED};
  CDecodeGraph m_graph;
  const CMediaType m_vendorType = VendorType(VendorFormat());
};

// The converter waits its 2000 ms for a frame that never comes.
TEST_F(FakeLibraryTest, SilenceOverTheWholeBufferWhenNothingIsDecoded) {
  const Bytes input = MuLawBytes(640, 1);
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(input, 1000000, 1400000)}), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(m_graph.Source()->DeliverResults(), std::vector<HRESULT>{S_OK});
  EXPECT_GE(out[0].m_lSize, kcbOutput);
  EXPECT_EQ(out[0].m_lActual, out[0].m_lSize);
  EXPECT_TRUE(AllZero(out[0].m_data));
  const auto inputs = fakevd::CallsOf(Op::InputData);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].bytes, input);
}

// The library answers each input with 3200 bytes, delivered before
// VD_InputData returns: the output holds exactly those, whatever came in.
TEST_F(FakeLibraryTest, OutputHoldsTheDecodedBytesWhateverTheInputLength) {
  Bytes decoded(3200);
  for (size_t i = 0; i < decoded.size(); ++i) decoded[i] = static_cast<BYTE>(i * 7 + 1);
  OnCall(Op::InputData, [&decoded](const fakevd::Call &call) {
    fakevd::Deliver(call.nPort, {fakevd::AudioFrame(call.nPort, decoded)});
  });
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(100, 2), 1000000, 1400000),
                                         TimedSample(MuLawBytes(5000, 3), 1400000, 1800000)}),
            S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 2u);
  for (const CCollectedItem &item : out) {
    EXPECT_EQ(item.m_lActual, 3200);
    EXPECT_EQ(item.m_data, decoded);
  }
}

// Stopping the graph leaves the library stream alone; destroying the filter
// wakes the frame event, then stops and closes the stream of its port.
TEST_F(FakeLibraryTest, DestroyingTheFilterStopsAndClosesTheLibraryStream) {
  fakevd::SetEcho(true);
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 4), 1000000, 1400000)}),
            S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  ASSERT_EQ(m_graph.Sink()->Samples().size(), 1u);
  const CAudioConverter &conv = m_graph.Filter()->m_converter;
  ASSERT_TRUE(conv.m_bVendorMode);
  const LONG nPort = conv.m_nPort;
  const HANDLE hFrameEvent = conv.m_hFrameEvent;
  EXPECT_TRUE(fakevd::CallsOf(Op::Stop).empty());
  const size_t cClosesBefore = fakevd::CallsOf(Op::CloseStream).size();

  bool bEventSetAtStop = false;
  OnCall(Op::Stop, [&](const fakevd::Call &) { bEventSetAtStop = IsSet(hFrameEvent); });
  m_graph.Release();

  const auto stops = fakevd::CallsOf(Op::Stop);
  const auto closes = fakevd::CallsOf(Op::CloseStream);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].nPort, nPort);
  ASSERT_EQ(closes.size(), cClosesBefore + 1);
  EXPECT_EQ(closes.back().nPort, nPort);
  EXPECT_TRUE(bEventSetAtStop);
  const std::vector<Op> ops = fakevd::Ops();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(std::vector<Op>(ops.end() - 2, ops.end()),
            (std::vector<Op>{Op::Stop, Op::CloseStream}));
}

// A Convert waiting for a frame is released by the destruction before the
// library is stopped (the hook at VD_Stop sees the Transform end), not by its
// 2000 ms time-out.
TEST_F(FakeLibraryTest, DestroyingTheFilterReleasesAWaitingConvert) {
  ComPtr<CAudioDecodeFilter> pFilter = NewFilter();
  ASSERT_EQ(pFilter->CheckInputType(&m_vendorType), S_OK);
  ASSERT_TRUE(pFilter->m_bDecoderReady);
  CSamplePool in(1, 640);
  CSamplePool out(1, kcbOutput);
  ComPtr<IMediaSample> pIn = in.Sample(MuLawBytes(640, 5));
  ComPtr<IMediaSample> pOut = out.Blank();
  ASSERT_TRUE(pIn && pOut);

  CEvent inputTaken;
  CEvent transformDone;
  OnCall(Op::InputData, [&](const fakevd::Call &) { SetEvent(inputTaken.Get()); });
  HRESULT hrTransform = E_PENDING;
  CAudioDecodeFilter *pRaw = pFilter.Get();
  std::thread streaming([&] {
    hrTransform = pRaw->Transform(pIn.Get(), pOut.Get());
    SetEvent(transformDone.Get());
  });
  ASSERT_EQ(WaitForSingleObject(inputTaken.Get(), 5000), WAIT_OBJECT_0);
  Sleep(300);  // into the wait for the frame event
  ASSERT_FALSE(IsSet(transformDone.Get()));

  bool bReleasedBeforeStop = false;
  OnCall(Op::Stop, [&](const fakevd::Call &) {
    bReleasedBeforeStop = WaitForSingleObject(transformDone.Get(), 1000) == WAIT_OBJECT_0;
  });
  pFilter.Reset();
  streaming.join();
  EXPECT_TRUE(bReleasedBeforeStop);
  EXPECT_EQ(hrTransform, S_OK);
  EXPECT_EQ(pOut->GetActualDataLength(), kcbOutput);
  EXPECT_TRUE(AllZero(SampleBytes(pOut.Get())));
}

// QueryAccept reaches CheckInputType on the caller's thread while Transform
// waits in Convert: it is answered at once, not after the Transform.
TEST_F(FakeLibraryTest, QueryAcceptIsAnsweredWhileTransformWaits) {
  CEvent inputTaken;
  OnCall(Op::InputData, [&](const fakevd::Call &) { SetEvent(inputTaken.Get()); });
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 6), 1000000, 1400000)}),
            S_OK);
  IPin *pInput = nullptr;
  ASSERT_EQ(m_graph.Filter()->FindPin(L"In", &pInput), S_OK);
  ComPtr<IPin> input = Adopt(pInput);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_EQ(WaitForSingleObject(inputTaken.Get(), 5000), WAIT_OBJECT_0);

  EXPECT_EQ(pInput->QueryAccept(&m_vendorType), S_OK);
  EXPECT_EQ(m_graph.Sink()->SampleCount(), 0);  // the Transform still waits
  EXPECT_TRUE(SameBytes(m_graph.Filter()->m_wfxOut, OutputFormatOf(VendorFormat())));

  ASSERT_EQ(m_graph.WaitForCompletion(), S_OK);
  EXPECT_EQ(m_graph.Sink()->SampleCount(), 1);
}

}  // namespace
