// The filter over the converter tests' fake library: what cannot be made to
// happen with the stand-in (nothing decoded, decoded output of a chosen
// size, the library's stop and close observed, a Convert caught waiting, a
// library that answers from a thread of its own or a whole input late).
#include <gtest/gtest.h>

#include <string.h>
#include <thread>

#include "FakeVendorDecoder.h"
#include "FilterTestSupport.h"
#include "GraphUtil.h"
#include "StampCheck.h"
#include "TraceCapture.h"

namespace {

using fakevd::Op;

const LONG kcbOutput = 262144;

bool IsSet(HANDLE hEvent) { return WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0; }

class FakeLibraryTest : public ::testing::Test {
protected:
  void SetUp() override { fakevd::Reset(); }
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

  // The graph's events, for a test that runs it without waiting for its end.
  ComPtr<IMediaEvent> Events() const {
    IMediaEvent *pEvent = nullptr;
    m_graph.Graph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&pEvent));
    return Adopt(pEvent);
  }
  HRESULT StopGraph() const {
    IMediaControl *pControl = nullptr;
    HRESULT hr =
        m_graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl));
    if (SUCCEEDED(hr)) {
      hr = pControl->Stop();
      pControl->Release();
    }
    return hr;
  }

  CComScope m_com{COINIT_MULTITHREADED};
  CTraceCapture m_trace;
  CDecodeGraph m_graph;
  const CMediaType m_vendorType = VendorType(VendorFormat());
};

// A library that cannot be bound: the vendor type is refused at connection
// with the reason, so the graph is not built and nothing goes out as PCM.
// The trace names the library's own reason before the refused ports.
struct BindingFailure {
  const char *name;
  Op refused;         // the call the library refuses
  HRESULT hrProblem;  // what it says of itself (VendorLibraryProblem)
  HRESULT hrExpected;
  const char *pszTrace;
};

class BindingFailureTest : public FakeLibraryTest,
                           public ::testing::WithParamInterface<BindingFailure> {};

TEST_P(BindingFailureTest, TheVendorTypeIsRefusedWithTheReason) {
  const BindingFailure &c = GetParam();
  fakevd::SetRule(c.refused, [](const fakevd::Call &) { return FALSE; });
  const HRESULT hrProblem = c.hrProblem;
  fakevd::SetProblem([hrProblem](LONG) { return hrProblem; });
  CTraceCapture trace;
  EXPECT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 9), 1000000, 1400000)}),
            c.hrExpected);
  EXPECT_EQ(m_graph.Sink()->SampleCount(), 0);
  EXPECT_FALSE(trace.LinesWith(c.pszTrace).empty()) << c.pszTrace;
  if (FAILED(c.hrProblem)) {
    EXPECT_TRUE(trace.LinesWith("every port refused").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, BindingFailureTest,
    ::testing::Values(
        BindingFailure{"EveryPortRefused", Op::SetDecodeCallback, S_OK, ZELT_E_NO_LIBRARY_PORT,
                       "vendor binding failed: every port refused (0x8004A101)"},
        BindingFailure{
            "LibraryLacksAFunction", Op::SetDecodeCallback,
            HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
            "vendor binding failed: the library lacks one of its functions (0x8007007F)"},
        BindingFailure{"HostDidNotStart", Op::SetDecodeCallback, ZELT_E_HOST_START,
                       ZELT_E_HOST_START,
                       "vendor binding failed: the library's host did not start (0x8004A104)"},
        BindingFailure{"StreamRefused", Op::OpenStream, S_OK, ZELT_E_LIBRARY_STREAM,
                       "vendor binding failed: the library opened no stream (0x8004A102)"}),
    [](const ::testing::TestParamInfo<BindingFailure> &info) { return info.param.name; });

// The library decodes the first stream and has gone for the port in the
// next (its input refused, and it says why): each sample of that stream is
// silence as long as the sample, never its bytes; the graph hears
// EC_ERRORABORT with the code once, and the failed library is fed no more.
TEST_F(FakeLibraryTest, LibraryFailingInTheNextStreamGivesSilenceAndOneErrorEvent) {
  fakevd::SetEcho(true);
  const std::vector<Bytes> inputs = {MuLawBytes(640, 11), MuLawBytes(640, 12)};
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(inputs[0], 1000000, 1400000),
                                         TimedSample(inputs[1], 1400000, 1800000)}),
            S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  Bytes both = inputs[0];
  both.insert(both.end(), inputs[1].begin(), inputs[1].end());
  ASSERT_EQ(Concatenated(m_graph.Sink()->Samples()), fakevd::EchoOf(both));

  m_graph.Sink()->Reset();
  const size_t cInputsBefore = fakevd::CallsOf(Op::InputData).size();
  fakevd::SetRule(Op::InputData, [](const fakevd::Call &) { return FALSE; });
  fakevd::SetProblem([](LONG) { return ZELT_E_HOST_GONE; });
  const ComPtr<IMediaEvent> events = Events();
  IMediaEvent *pEvent = events.Get();
  ASSERT_TRUE(pEvent);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  CGraphEvent abort;
  ASSERT_EQ(WaitForEvent(pEvent, EC_ERRORABORT, 5000, &abort), S_OK);
  EXPECT_EQ(abort.m_lParam1, ZELT_E_HOST_GONE);
  ASSERT_TRUE(m_graph.Sink()->WaitForEndOfStream(5000));
  EXPECT_NE(WaitForEvent(pEvent, EC_ERRORABORT, 300), S_OK) << "reported once";

  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 2u);
  for (const CCollectedItem &item : out) {
    EXPECT_EQ(item.m_lActual, 1280);
    EXPECT_TRUE(AllZero(item.m_data));
  }
  EXPECT_EQ(fakevd::CallsOf(Op::InputData).size(), cInputsBefore + 1);
  EXPECT_EQ(m_trace.LinesWith("vendor library failed on port").size(), 1u);
  EXPECT_EQ(m_trace.LinesWith("gave no PCM from a failed library").size(), 2u);
  EXPECT_EQ(StopGraph(), S_OK);
}

// The converter waits its 2000 ms for a frame that never comes: the output
// is silence as long as the input sample, 40 ms at 32000 bytes/s.
TEST_F(FakeLibraryTest, SilenceAsLongAsTheSampleWhenNothingIsDecoded) {
  const Bytes input = MuLawBytes(640, 1);
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(input, 1000000, 1400000)}), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(m_graph.Source()->DeliverResults(), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(out[0].m_lActual, 1280);
  EXPECT_TRUE(AllZero(out[0].m_data));
  const auto inputs = fakevd::CallsOf(Op::InputData);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].bytes, input);
  EXPECT_EQ(m_trace.LinesWith("convert: no frame within 2000 ms").size(), 1u);
  EXPECT_EQ(m_trace
                .LinesWith("silence: 1280 bytes for an input of 640 bytes that gave no PCM in "
                           "time (the input's span)")
                .size(),
            1u);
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

// Stopping the graph keeps the library stream: the port is stopped, which
// discards what it still holds, and played again. Destroying the filter
// wakes the frame event, then stops and closes the stream of its port.
TEST_F(FakeLibraryTest, DestroyingTheFilterStopsAndClosesTheLibraryStream) {
  fakevd::SetEcho(true);
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 4), 1000000, 1400000)}), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  ASSERT_EQ(m_graph.Sink()->Samples().size(), 1u);
  const CAudioConverter &conv = CFilterProbe::Converter(m_graph.Filter());
  ASSERT_TRUE(conv.VendorMode());
  const LONG nPort = conv.Port();
  const HANDLE hFrameEvent = CConverterProbe::FrameEvent(conv);
  std::vector<Op> ops = fakevd::Ops();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(std::vector<Op>(ops.end() - 2, ops.end()), (std::vector<Op>{Op::Stop, Op::Play}));
  const size_t cStopsBefore = fakevd::CallsOf(Op::Stop).size();
  const size_t cClosesBefore = fakevd::CallsOf(Op::CloseStream).size();

  bool bEventSetAtStop = false;
  OnCall(Op::Stop, [&](const fakevd::Call &) { bEventSetAtStop = IsSet(hFrameEvent); });
  m_graph.Release();

  const auto stops = fakevd::CallsOf(Op::Stop);
  const auto closes = fakevd::CallsOf(Op::CloseStream);
  ASSERT_EQ(stops.size(), cStopsBefore + 1);
  EXPECT_EQ(stops.back().nPort, nPort);
  ASSERT_EQ(closes.size(), cClosesBefore + 1);
  EXPECT_EQ(closes.back().nPort, nPort);
  EXPECT_TRUE(bEventSetAtStop);
  ops = fakevd::Ops();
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
  ASSERT_TRUE(CFilterProbe::DecoderReady(pFilter.Get()));
  CSamplePool in(1, 640);
  CSamplePool out(1, kcbOutput);
  ComPtr<IMediaSample> pIn = in.Sample(MuLawBytes(640, 5));
  ComPtr<IMediaSample> pOut = out.Blank();
  ASSERT_TRUE(pIn && pOut);

  fakevd::CSignal inputTaken;
  fakevd::CSignal transformDone;
  OnCall(Op::InputData, [&](const fakevd::Call &) { inputTaken.Set(); });
  HRESULT hrTransform = E_PENDING;
  CAudioDecodeFilter *pRaw = pFilter.Get();
  std::thread streaming([&] {
    hrTransform = pRaw->Transform(pIn.Get(), pOut.Get());
    transformDone.Set();
  });
  ASSERT_TRUE(inputTaken.WaitMs(5000));
  Sleep(300);  // into the wait for the frame event
  ASSERT_FALSE(transformDone.IsSet());

  bool bReleasedBeforeStop = false;
  OnCall(Op::Stop, [&](const fakevd::Call &) { bReleasedBeforeStop = transformDone.WaitMs(1000); });
  pFilter.Reset();
  streaming.join();
  EXPECT_TRUE(bReleasedBeforeStop);
  EXPECT_EQ(hrTransform, S_OK);
  // Silence of an untimed sample: one library frame.
  EXPECT_EQ(pOut->GetActualDataLength(), 1280);
  EXPECT_TRUE(AllZero(SampleBytes(pOut.Get())));
}

// QueryAccept reaches CheckInputType on the caller's thread while Transform
// waits in Convert: it is answered at once, not after the Transform.
TEST_F(FakeLibraryTest, QueryAcceptIsAnsweredWhileTransformWaits) {
  fakevd::CSignal inputTaken;
  OnCall(Op::InputData, [&](const fakevd::Call &) { inputTaken.Set(); });
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 6), 1000000, 1400000)}), S_OK);
  IPin *pInput = nullptr;
  ASSERT_EQ(m_graph.Filter()->FindPin(L"In", &pInput), S_OK);
  ComPtr<IPin> input = Adopt(pInput);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(inputTaken.WaitMs(5000));

  EXPECT_EQ(pInput->QueryAccept(&m_vendorType), S_OK);
  EXPECT_EQ(m_graph.Sink()->SampleCount(), 0);  // the Transform still waits
  EXPECT_TRUE(RequiresOutput(m_graph.Filter(), OutputFormatOf(VendorFormat())));

  ASSERT_EQ(m_graph.WaitForCompletion(), S_OK);
  EXPECT_EQ(m_graph.Sink()->SampleCount(), 1);
}

// A query about 8 kHz stereo while the filter streams 16 kHz mono, made
// while the first sample waits for the library: the output format, the type
// offered downstream and the bytes that come out stay those of the stream.
// The first sample gets nothing decoded; its silence (1282 bytes for its
// 40.0625 ms in whole 16-bit mono frames) would be cut to whole stereo ones.
TEST_F(FakeLibraryTest, QueryAboutAnotherTypeWhileStreamingChangesNeitherTypeNorBytes) {
  fakevd::CSignal firstInput;
  int nInputs = 0;
  OnCall(Op::InputData, [&](const fakevd::Call &call) {
    if (nInputs++ == 0) {
      firstInput.Set();
    } else {
      fakevd::Deliver(call.nPort, {fakevd::AudioFrame(call.nPort, fakevd::EchoOf(call.bytes))});
    }
  });
  const Bytes second = MuLawBytes(640, 12);
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 11), 1000000, 1400625),
                                         TimedSample(second, 1400625, 1800625)}),
            S_OK);
  CAudioDecodeFilter *pFilter = m_graph.Filter();
  const WAVEFORMATEX wfxStream = OutputFormatOf(VendorFormat());
  ASSERT_TRUE(RequiresOutput(pFilter, wfxStream));
  WAVEFORMATEX wfxOther = VendorFormat(8000);
  wfxOther.nChannels = 2;
  wfxOther.nBlockAlign = 4;
  const CMediaType other = VendorType(wfxOther);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(firstInput.WaitMs(5000));

  EXPECT_EQ(pFilter->GetPin(0)->QueryAccept(&other), S_OK);
  EXPECT_TRUE(RequiresOutput(pFilter, wfxStream));
  CMediaType offered;
  ASSERT_EQ(pFilter->GetMediaType(0, &offered), S_OK);
  EXPECT_TRUE(SameBytes(*reinterpret_cast<const WAVEFORMATEX *>(offered.Format()), wfxStream));
  // Nothing decoded for the first sample.
  const LONG nPort = CFilterProbe::Converter(pFilter).Port();
  fakevd::Deliver(nPort, {fakevd::AudioFrame(nPort, Bytes())});

  ASSERT_EQ(m_graph.WaitForCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].m_data, Bytes(1282, 0));
  EXPECT_EQ(out[1].m_data, fakevd::EchoOf(second));
  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(m_graph.Sink()->InputPin()->ConnectionMediaType(&connected), S_OK);
  EXPECT_TRUE(SameBytes(*reinterpret_cast<WAVEFORMATEX *>(connected.pbFormat), wfxStream));
  FreeMediaType(connected);
}

struct BurstRow {
  const char *name;
  size_t cbSample;
  int cSamples;
};

class BurstTest : public FakeLibraryTest, public ::testing::WithParamInterface<BurstRow> {};

// A library that decodes at once but hands its frames over in bursts 150 ms
// apart, as decoders that work on blocks of frames do. With short samples
// each one waits for its burst; with long ones the stream runs a burst
// behind, and the last comes after the end of stream has begun to drain:
// the whole expansion comes out either way.
TEST_P(BurstTest, WholeExpansionComesOut) {
  const BurstRow &row = GetParam();
  fakevd::SetEcho(true);
  fakevd::SetEchoBursts(150);
  const REFERENCE_TIME tSpan = static_cast<REFERENCE_TIME>(row.cbSample) * 10000000 / 16000;
  std::vector<CMemorySample> samples;
  Bytes all;
  for (int i = 0; i < row.cSamples; ++i) {
    const Bytes input = MuLawBytes(row.cbSample, 20 + static_cast<unsigned>(i));
    all.insert(all.end(), input.begin(), input.end());
    samples.push_back(TimedSample(input, 1000000 + i * tSpan, 1000000 + (i + 1) * tSpan));
  }
  ASSERT_EQ(m_graph.Build(m_vendorType, std::move(samples)), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  EXPECT_EQ(Concatenated(m_graph.Sink()->Samples()), fakevd::EchoOf(all));
}

INSTANTIATE_TEST_SUITE_P(Samples, BurstTest,
                         ::testing::Values(BurstRow{"FortyMs", 640, 25},
                                           BurstRow{"OneSecond", 16000, 6}),
                         [](const ::testing::TestParamInfo<BurstRow> &info) {
                           return info.param.name;
                         });

Bytes Pattern(size_t cb, BYTE bFirst) {
  Bytes bytes(cb);
  for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(bFirst + i);
  return bytes;
}

// The library answers the one input with four frames, three of them late,
// 20 ms apart. The end of stream waits for them and delivers them in one
// more sample whose times follow the first; a frame that comes 600 ms
// later is not delivered after the end of stream, and a stop throws it away.
TEST_F(FakeLibraryTest, EndOfStreamDeliversWhatTheLibraryStillDecodes) {
  const std::vector<Bytes> frames = {Pattern(1280, 1), Pattern(1280, 2), Pattern(1280, 3),
                                     Pattern(640, 4)};
  int nInputs = 0;
  OnCall(Op::InputData, [&](const fakevd::Call &call) {
    if (nInputs++ > 0) return;
    // Answered after 15 ms, then frames 20 ms apart: the drain's quiet is
    // twice the longest of those silences, far below 600 ms.
    fakevd::DeliverAsync(call.nPort, {fakevd::AudioFrame(call.nPort, frames[0])}, 15);
    for (size_t i = 1; i < frames.size(); ++i)
      fakevd::DeliverAsync(call.nPort, {fakevd::AudioFrame(call.nPort, frames[i])}, 20);
    fakevd::DeliverAsync(call.nPort, {fakevd::AudioFrame(call.nPort, Pattern(2, 9))}, 600);
  });
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(2560, 7), 1000000, 2600000)}),
            S_OK);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(m_graph.Sink()->WaitForEndOfStream(5000));
  ASSERT_TRUE(fakevd::WaitIdle(5000));  // the late frame has come
  const auto items = m_graph.Sink()->Items();
  ASSERT_EQ(items.size(), 4u);  // new segment, two samples, end of stream
  EXPECT_EQ(items[1].m_data, frames[0]);
  Bytes rest = frames[1];
  for (const Bytes &b : {frames[2], frames[3]}) rest.insert(rest.end(), b.begin(), b.end());
  EXPECT_EQ(items[2].m_data, rest);
  // It starts where the first frame ends, 40 ms after the sample's start.
  EXPECT_EQ(items[2].m_tStart, 1000000 - 800055 + 400000);
  EXPECT_EQ(items[2].m_tStop, items[2].m_tStart + 3200 * 10000000LL / 32000);
  EXPECT_EQ(items[3].m_kind, CollectKind::EndOfStream);

  // A second run from the start: the late frame does not come out first.
  ASSERT_EQ(m_graph.WaitForCompletion(), S_OK);
  m_graph.Sink()->Reset();
  OnCall(Op::InputData, [&](const fakevd::Call &call) {
    fakevd::Deliver(call.nPort, {fakevd::AudioFrame(call.nPort, frames[3])});
  });
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto again = m_graph.Sink()->Samples();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].m_data, frames[3]);
}

// The library's second frame comes after the sample's, so the end of stream
// drains it; downstream refuses it. The failure is not dropped: the graph
// hears EC_ERRORABORT with the refusal's code, upstream gets that code back
// from its end of stream, and downstream still gets the end of stream.
TEST_F(FakeLibraryTest, FailedDeliveryOfDrainedBytesIsReportedToTheGraph) {
  const HRESULT hrRefusal = VFW_E_RUNTIME_ERROR;
  OnCall(Op::InputData, [](const fakevd::Call &call) {
    fakevd::Deliver(call.nPort, {fakevd::AudioFrame(call.nPort, Pattern(1280, 1))});
    fakevd::DeliverAsync(call.nPort, {fakevd::AudioFrame(call.nPort, Pattern(1280, 2))}, 20);
  });
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 8), 1000000, 1400000)}), S_OK);
  m_graph.Sink()->SetRefuseAfter(1, hrRefusal);
  const ComPtr<IMediaEvent> events = Events();
  IMediaEvent *pEvent = events.Get();
  ASSERT_TRUE(pEvent);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  CGraphEvent abort;
  EXPECT_EQ(WaitForEvent(pEvent, EC_ERRORABORT, 5000, &abort), S_OK);
  EXPECT_EQ(abort.m_lParam1, hrRefusal);
  ASSERT_TRUE(m_graph.Sink()->WaitForEndOfStream(5000));
  ASSERT_TRUE(m_graph.Source()->WaitForDone(5000));
  EXPECT_EQ(m_graph.Source()->EndOfStreamResult(), hrRefusal);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_data, Pattern(1280, 1));
  EXPECT_EQ(m_graph.Sink()->EndOfStreamCount(), 1);
  EXPECT_EQ(m_trace.LinesWith("drain: 1280 bytes in").size(), 1u);
  EXPECT_EQ(m_trace
                .LinesWith("carried output: 1280 bytes, 0 more samples delivered, "
                           "result 0x8004020B")
                .size(),
            1u);
  EXPECT_EQ(
      m_trace.LinesWith("end of stream: 1280 drained bytes not delivered (0x8004020B)").size(), 1u);
  EXPECT_EQ(StopGraph(), S_OK);
}

// Everything decoded was collected with its sample: the end of stream sends
// no extra sample.
TEST_F(FakeLibraryTest, NothingLeftNothingExtraAtTheEndOfStream) {
  OnCall(Op::InputData, [](const fakevd::Call &call) {
    fakevd::Deliver(call.nPort, {fakevd::AudioFrame(call.nPort, Pattern(1280, 5))});
  });
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 8), 1000000, 1400000),
                                         TimedSample(MuLawBytes(640, 9), 1400000, 1800000)}),
            S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  EXPECT_EQ(m_graph.Sink()->Samples().size(), 2u);
}

struct PromptRow {
  const char *name;
  bool bSeek;
};

class PromptTest : public FakeLibraryTest, public ::testing::WithParamInterface<PromptRow> {};

// While Transform waits its 2000 ms for a library that never answers, a
// stop or a seek wakes it and returns within a second.
TEST_P(PromptTest, StopAndSeekDoNotWaitForTheLibrary) {
  fakevd::CSignal inputTaken;
  OnCall(Op::InputData, [&](const fakevd::Call &) { inputTaken.Set(); });
  ASSERT_EQ(m_graph.Build(m_vendorType, {TimedSample(MuLawBytes(640, 10), 1000000, 1400000),
                                         TimedSample(MuLawBytes(640, 11), 1400000, 1800000)}),
            S_OK);
  ASSERT_TRUE(SUCCEEDED(m_graph.Run()));
  ASSERT_TRUE(inputTaken.WaitMs(5000));
  Sleep(100);  // into the wait
  IMediaControl *pControl = nullptr;
  ASSERT_EQ(
      m_graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)),
      S_OK);
  ComPtr<IMediaControl> control = Adopt(pControl);
  IMediaSeeking *pSeeking = nullptr;
  ASSERT_EQ(m_graph.Filter()->GetPin(1)->QueryInterface(IID_IMediaSeeking,
                                                        reinterpret_cast<void **>(&pSeeking)),
            S_OK);
  ComPtr<IMediaSeeking> seeking = Adopt(pSeeking);
  const ULONGLONG ullStart = GetTickCount64();
  if (GetParam().bSeek) {
    LONGLONG tPosition = 1400001;
    EXPECT_EQ(pSeeking->SetPositions(&tPosition, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
  } else {
    EXPECT_EQ(pControl->Stop(), S_OK);
  }
  // Against the 2000 ms that the Transform would otherwise wait.
  EXPECT_LT(GetTickCount64() - ullStart, 1000u);
  EXPECT_EQ(pControl->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Actions, PromptTest,
                         ::testing::Values(PromptRow{"Stop", false}, PromptRow{"Seek", true}),
                         [](const ::testing::TestParamInfo<PromptRow> &info) {
                           return info.param.name;
                         });

// A flush ends while the graph stops, over a library that never answers, so
// that every Transform would wait its 2000 ms: the flush's end must not
// undo the stop's interrupt, or the stop waits for the next Transform.
TEST_F(FakeLibraryTest, StopRacingAnEndingFlushReturnsPromptly) {
  const int kcRounds = 1000;
  std::vector<CMemorySample> samples;
  for (int i = 0; i < 50; ++i) {
    samples.push_back(TimedSample(MuLawBytes(640, 30), 1000000 + i * 400000, 1400000 + i * 400000));
  }
  volatile LONG cInputs = 0;
  OnCall(Op::InputData, [&](const fakevd::Call &) { InterlockedIncrement(&cInputs); });
  ASSERT_EQ(m_graph.Build(m_vendorType, std::move(samples)), S_OK);
  // Past the samples the flush refuses, so that the next Transform waits.
  m_graph.Source()->SetContinueAfterFailure(TRUE);
  IMediaControl *pControl = nullptr;
  ASSERT_EQ(
      m_graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)),
      S_OK);
  ComPtr<IMediaControl> control = Adopt(pControl);
  IPin *pInput = m_graph.Filter()->GetPin(0);
  ULONGLONG ullSlowest = 0;
  for (int i = 0; i < kcRounds && ullSlowest < 1000; ++i) {
    const LONG cBefore = cInputs;
    ASSERT_TRUE(SUCCEEDED(pControl->Run()));
    for (int cSpins = 0; cInputs == cBefore && cSpins < 5000; ++cSpins) Sleep(1);
    ASSERT_NE(cInputs, cBefore);
    std::thread flusher([pInput] {
      pInput->BeginFlush();
      pInput->EndFlush();
    });
    const ULONGLONG ullStart = GetTickCount64();
    EXPECT_EQ(pControl->Stop(), S_OK);
    const ULONGLONG ullTook = GetTickCount64() - ullStart;
    flusher.join();
    if (ullTook > ullSlowest) ullSlowest = ullTook;
  }
  EXPECT_LT(ullSlowest, 1000u);
  // A flush that ends after the stop leaves the stop's interrupt in place.
  ASSERT_EQ(pInput->BeginFlush(), S_OK);
  ASSERT_EQ(pInput->EndFlush(), S_OK);
  EXPECT_TRUE(CConverterProbe::Interrupted(CFilterProbe::Converter(m_graph.Filter())));
}

// The library's VD_InputData blocks for 20 s. The 32-bit filter gives the
// port up after the call timeout: Stop and the release return within it,
// the trace says why, and a new filter of the same process binds another
// port and decodes exactly. Where the library runs in the bridge's host,
// the bridge bounds its calls; this fake runs in the filter's process.
TEST_F(FakeLibraryTest, LibraryCallThatBlocksIsGivenUpAfterTheCallTimeout) {
  if (sizeof(void *) == 8) GTEST_SKIP() << "the 64-bit build's calls are bounded by the bridge";
  const DWORD kTimeoutMs = kCallTimeoutMs;
  fakevd::CSignal blocked;
  fakevd::CSignal release;
  volatile LONG nBlockedPort = 0;
  OnCall(Op::InputData, [&](const fakevd::Call &call) {
    if (InterlockedCompareExchange(&nBlockedPort, call.nPort, 0) == 0) {
      blocked.Set();
      release.WaitMs(20000);
    }
  });
  ASSERT_EQ(m_graph.Build(m_vendorType, SplitTimed(MuLawBytes(6400, 40), 640)), S_OK);
  IMediaControl *pControl = nullptr;
  ASSERT_EQ(
      m_graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)),
      S_OK);
  ComPtr<IMediaControl> control = Adopt(pControl);
  IMediaEvent *pEvent = nullptr;
  ASSERT_EQ(m_graph.Graph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&pEvent)),
            S_OK);
  ComPtr<IMediaEvent> events = Adopt(pEvent);
  ASSERT_TRUE(SUCCEEDED(pControl->Run()));
  ASSERT_TRUE(blocked.WaitMs(5000));
  ULONGLONG ullStart = GetTickCount64();
  EXPECT_EQ(pControl->Stop(), S_OK);
  EXPECT_LE(GetTickCount64() - ullStart, kTimeoutMs + 500);
  CGraphEvent abort;
  EXPECT_EQ(WaitForEvent(pEvent, EC_ERRORABORT, 5000, &abort), S_OK);
  EXPECT_EQ(abort.m_lParam1, ZELT_E_LIBRARY_HUNG);
  events.Reset();
  control.Reset();
  ullStart = GetTickCount64();
  m_graph.Release();
  EXPECT_LE(GetTickCount64() - ullStart, kTimeoutMs + 500);
  EXPECT_EQ(m_trace.LinesWith("VD_InputData on port").size(), 1u);

  fakevd::SetEcho(true);
  CDecodeGraph again;
  const Bytes all = MuLawBytes(64000, 41);
  ASSERT_EQ(again.Build(m_vendorType, SplitTimed(all, 640)), S_OK);
  ASSERT_EQ(again.RunToCompletion(), S_OK);
  EXPECT_NE(CFilterProbe::Converter(again.Filter()).Port(), nBlockedPort);
  EXPECT_EQ(Concatenated(again.Sink()->Samples()), fakevd::EchoOf(all));
  again.Release();
  // The stuck call returns; its thread closes the stream it was given up on.
  release.Set();
  const auto closesOfBlockedPort = [&] {
    int cCloses = 0;
    for (const fakevd::Call &call : fakevd::CallsOf(Op::CloseStream)) {
      cCloses += call.nPort == nBlockedPort;
    }
    return cCloses;
  };
  for (int i = 0; i < 5000 && closesOfBlockedPort() < 2; ++i) Sleep(1);
  EXPECT_EQ(closesOfBlockedPort(), 2);  // before its open, and now
}

struct EchoRow {
  size_t cbSample;
  size_t cbTotal;
};

class EchoSizeTest : public FakeLibraryTest, public ::testing::WithParamInterface<EchoRow> {};

// The fake's thread answers each input with its echo, as late as it
// happens to run: whatever the sample size, each output starts where its
// bytes lie in the stream, and meets the next.
TEST_P(EchoSizeTest, StampsAtTheBytesPlace) {
  const EchoRow &row = GetParam();
  fakevd::SetEcho(true);
  const Bytes all = MuLawBytes(row.cbTotal, 13);
  const std::vector<CMemorySample> samples = SplitTimed(all, row.cbSample);
  ASSERT_EQ(m_graph.Build(m_vendorType, samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  EXPECT_EQ(Concatenated(out), fakevd::EchoOf(all));
  ExpectStampsAtTheirPlace(out, {{0, samples[0].m_tStart - 800055}});
}

INSTANTIATE_TEST_SUITE_P(Sizes, EchoSizeTest,
                         ::testing::Values(EchoRow{1, 2000}, EchoRow{640, 64000},
                                           EchoRow{16000, 64000}, EchoRow{100000, 300000},
                                           EchoRow{400000, 800000}),
                         [](const ::testing::TestParamInfo<EchoRow> &info) {
                           return "Bytes" + std::to_string(info.param.cbSample);
                         });

// The library answers the first input with one frame of start-up PCM and
// each input with the PCM of the one before, the last one's coming in the
// drain: it lags a whole input, 3 s, all the way. That is no jump: the
// stamps run on from the first input's start without a move.
TEST_F(FakeLibraryTest, LibraryLaggingAWholeInputMovesNoOrigin) {
  const size_t cbInput = 48000;  // taken by one VD_InputData
  const Bytes all = MuLawBytes(4 * cbInput, 14);
  const std::vector<CMemorySample> samples = SplitTimed(all, cbInput);
  const Bytes startUp = Pattern(1280, 1);
  std::vector<Bytes> inputs;  // on the streaming thread only
  OnCall(Op::InputData, [&](const fakevd::Call &call) {
    const std::vector<fakevd::Frame> frames =
        inputs.empty() ? std::vector<fakevd::Frame>{fakevd::AudioFrame(call.nPort, startUp)}
                       : fakevd::EchoFrames(call.nPort, inputs.back());
    inputs.push_back(call.bytes);
    fakevd::Deliver(call.nPort, frames);
    if (inputs.size() == samples.size())
      fakevd::DeliverAsync(call.nPort, fakevd::EchoFrames(call.nPort, call.bytes), 10);
  });
  ASSERT_EQ(m_graph.Build(m_vendorType, samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), samples.size() + 1);
  Bytes expected = startUp;
  const Bytes echo = fakevd::EchoOf(all);
  expected.insert(expected.end(), echo.begin(), echo.end());
  EXPECT_EQ(Concatenated(out), expected);
  ExpectStampsAtTheirPlace(out, {{0, samples[0].m_tStart - 800055}});
}

}  // namespace
