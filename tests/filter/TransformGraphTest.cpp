// Transform in real graphs: CMemorySource -> the filter -> CCollectSink (or
// Wine's Sample Grabber and Null Renderer), with the stand-in library
// decoding vendor samples; direct calls for the reopen cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <qedit.h>
#include <string.h>

#include "DecoderTestSupport.h"
#include "FilterTestSupport.h"
#include "GraphUtil.h"
#include "WineOnly.h"

namespace {

const REFERENCE_TIME kShift = 800055;
const LONG kcbOutput = 262144;
const char kRateZeroOpens[] = "Wine's PCM converter opens a stream whose average rate is 0";

class GraphTest : public ::testing::Test {
protected:
  // Streams samples of the given type through the filter; the sink's samples.
  std::vector<CCollectedItem> Stream(const CMediaType &mt, std::vector<CMemorySample> samples) {
    return Stream(&m_graph, mt, std::move(samples));
  }
  static std::vector<CCollectedItem> Stream(CDecodeGraph *pGraph, const CMediaType &mt,
                                            std::vector<CMemorySample> samples) {
    const size_t cSamples = samples.size();
    EXPECT_EQ(pGraph->Build(mt, std::move(samples)), S_OK);
    EXPECT_EQ(pGraph->RunToCompletion(), S_OK);
    // Transform returned S_OK for every sample: each was delivered downstream.
    const std::vector<HRESULT> results = pGraph->Source()->DeliverResults();
    EXPECT_EQ(results, std::vector<HRESULT>(cSamples, S_OK));
    std::vector<CCollectedItem> out = pGraph->Sink()->Samples();
    EXPECT_EQ(out.size(), cSamples);
    for (const CCollectedItem &item : out) EXPECT_FALSE(item.m_bTypeChanged);
    return out;
  }

  CComScope m_com{COINIT_MULTITHREADED};
  CTraceCapture m_trace;
  CDecodeGraph m_graph;
};

std::vector<CMemorySample> MuLawSamples(int cSamples, size_t cbEach, std::vector<Bytes> *pInputs) {
  std::vector<CMemorySample> samples;
  for (int i = 0; i < cSamples; ++i) {
    pInputs->push_back(MuLawBytes(cbEach, 100 + i));
    samples.push_back(TimedSample(pInputs->back(), 1000000 + i * 400000, 1400000 + i * 400000));
  }
  return samples;
}

// Samples of at most 640 bytes come back from the stand-in as one frame
// each, so each output sample holds the expansion of its own input.
TEST_F(GraphTest, VendorStreamArrivesAsExactPcmWithShiftedTimes) {
  std::vector<Bytes> inputs;
  const auto out = Stream(VendorType(VendorFormat()), MuLawSamples(12, 640, &inputs));
  ASSERT_EQ(out.size(), inputs.size());
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].m_data, ExpectedPcm(inputs[i]));
    EXPECT_EQ(out[i].m_lActual, 1280);
    EXPECT_EQ(out[i].m_hrTime, S_OK);
    EXPECT_EQ(out[i].m_tStart, 1000000 + static_cast<REFERENCE_TIME>(i) * 400000 - kShift);
    EXPECT_EQ(out[i].m_tStop, 1400000 + static_cast<REFERENCE_TIME>(i) * 400000 - kShift);
  }
  EXPECT_EQ(m_trace.LinesWith(kSampleTraceStart).size(), inputs.size());
  EXPECT_TRUE(CFilterProbe::DecoderReady(m_graph.Filter()));
}

struct TimeRow {
  bool bTimed;
  REFERENCE_TIME tStart, tStop;
  BOOL bPreroll, bSyncPoint, bDiscontinuity;
  REFERENCE_TIME tStartOut, tStopOut;  // the input's times after the shift rule
  bool bTraced;
};

const TimeRow kTimeRows[] = {
    {true, 800056, 800155, TRUE, FALSE, TRUE, 1, 100, true},
    {true, 900000, 1000000, FALSE, TRUE, FALSE, 99945, 199945, true},
    {true, 100, 800155, FALSE, TRUE, FALSE, -799955, 100, false},
    {true, 800055, 900000, FALSE, TRUE, FALSE, 0, 99945, false},
    {true, 100, 0, FALSE, TRUE, FALSE, 100, 0, false},
    {true, 0, 900000, FALSE, TRUE, FALSE, 0, 900000, false},
    {true, -5, 900000, FALSE, TRUE, FALSE, -5, 900000, false},
    {true, -900000, -5, FALSE, TRUE, FALSE, -900000, -5, false},
    {false, 0, 0, FALSE, TRUE, FALSE, 0, 0, false},
};

// Each row is a stream of its own, after an untimed input (stamped 0 and 0;
// the source would skip a first sample that stops at 0): the row's input is
// the first timed one and gives the origin. Its output starts at the input's
// start as the rule makes it and lasts as long as its 640 bytes of PCM; an
// untimed row gives 0 and 0 again.
TEST_F(GraphTest, TimeStampsAreShiftedAndTracedByTheTable) {
  const REFERENCE_TIME tPcm = 640 * 10000000LL / 32000;
  std::vector<std::string> expectedTraces;
  for (size_t i = 0; i < std::size(kTimeRows); ++i) {
    SCOPED_TRACE(i);
    const TimeRow &row = kTimeRows[i];
    CMemorySample sample = TimedSample(MuLawBytes(320, 7), row.tStart, row.tStop);
    sample.m_bTimeValid = row.bTimed;
    sample.m_bPreroll = row.bPreroll;
    sample.m_bSyncPoint = row.bSyncPoint;
    sample.m_bDiscontinuity = row.bDiscontinuity;
    if (row.bTraced)
      expectedTraces.push_back(SampleTraceLine(
          static_cast<ULONG>(row.bPreroll), static_cast<ULONG>(row.bSyncPoint),
          static_cast<ULONG>(row.bDiscontinuity), row.tStartOut, row.tStopOut, 320));
    CMemorySample leadIn = TimedSample(MuLawBytes(320, 8), 0, 0);
    leadIn.m_bTimeValid = FALSE;
    CDecodeGraph graph;
    const auto out = Stream(&graph, VendorType(VendorFormat()), {leadIn, sample});
    ASSERT_EQ(out.size(), 2u);
    for (const CCollectedItem &item : out) EXPECT_EQ(item.m_hrTime, S_OK);  // stamped even so
    EXPECT_EQ(out[0].m_tStart, 0);
    EXPECT_EQ(out[0].m_tStop, 0);
    EXPECT_EQ(out[1].m_tStart, row.tStartOut);
    EXPECT_EQ(out[1].m_tStop, row.bTimed ? row.tStartOut + tPcm : 0);
  }
  // The sample lines in stream order: one per traced row, with its fields.
  EXPECT_EQ(m_trace.LinesWith(kSampleTraceStart), expectedTraces);
}

// No codec takes tag 0x1234, so the converter never opens: input bytes pass
// through, a sample larger than the output buffer in two output samples.
TEST_F(GraphTest, PassThroughWhileTheConverterNeverOpened) {
  const std::vector<Bytes> inputs = {MuLawBytes(640, 1), MuLawBytes(300000, 2), MuLawBytes(5, 3)};
  std::vector<CMemorySample> samples;
  for (const Bytes &b : inputs) samples.push_back(TimedSample(b, 1000000, 2000000));
  ASSERT_EQ(m_graph.Build(VendorType(WithTag(VendorFormat(), 0x1234)), samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FALSE(CFilterProbe::DecoderReady(m_graph.Filter()));
  EXPECT_EQ(out[0].m_data, inputs[0]);
  EXPECT_EQ(out[1].m_lActual, out[1].m_lSize);
  Bytes second = out[1].m_data;
  second.insert(second.end(), out[2].m_data.begin(), out[2].m_data.end());
  EXPECT_EQ(second, inputs[1]);
  EXPECT_EQ(out[3].m_data, inputs[2]);
}

// Tag 7 under the vendor subtype: ACM's mu-law codec converts, labelled
// 8 kHz (the codec refuses 16 kHz). Converted output larger than the output
// buffer (the staging buffer grows to the input's size) follows in a
// further output sample.
TEST_F(GraphTest, MuLawTagConvertsThroughAcm) {
  const std::vector<Bytes> inputs = {MuLawBytes(640, 4), MuLawBytes(333, 5), MuLawBytes(140000, 6)};
  std::vector<CMemorySample> samples;
  for (const Bytes &b : inputs) samples.push_back(TimedSample(b, 1000000, 2000000));
  ASSERT_EQ(m_graph.Build(VendorType(MuLawFormat()), samples), S_OK);
  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FALSE(CFilterProbe::Converter(m_graph.Filter()).VendorMode());
  EXPECT_EQ(out[0].m_data, ExpectedPcm(inputs[0]));
  EXPECT_EQ(out[1].m_data, ExpectedPcm(inputs[1]));
  EXPECT_EQ(out[2].m_lActual, out[2].m_lSize);
  EXPECT_EQ(Concatenated({out[2], out[3]}), ExpectedPcm(inputs[2]));
  // The continuation starts where the bytes of the first part end, and
  // lasts as long as its own, at 32000 bytes/s.
  const auto duration = [](LONG cb) { return static_cast<REFERENCE_TIME>(cb) * 10000000 / 32000; };
  EXPECT_EQ(out[3].m_tStart, out[2].m_tStart + duration(out[2].m_lActual));
  EXPECT_EQ(out[3].m_tStop - out[3].m_tStart, duration(out[3].m_lActual));
}

// MS ADPCM with 16384-byte blocks, one block decoding to 65512 bytes: the
// staging buffer grows to what the stream makes of the input, so a whole
// block converts. The codec refuses an input shorter than one block, which
// gives silence of that sample's 1 ms at 32000 bytes/s.
TEST_F(GraphTest, AdpcmBlockLargerThanStagingConverts) {
  const Bytes format = AdpcmFormatBlock(16384);
  ASSERT_FALSE(format.empty());
  const Bytes block = MuLawBytes(16384, 10);
  const Bytes partial = MuLawBytes(100, 11);
  const auto out = Stream(VendorTypeOfBlock(format), {TimedSample(block, 1000000, 2000000),
                                                      TimedSample(partial, 2000000, 2010000)});
  ASSERT_EQ(out.size(), 2u);
  CAudioDecodeFilter *pFilter = m_graph.Filter();
  EXPECT_TRUE(CFilterProbe::DecoderReady(pFilter));
  EXPECT_NE(CConverterProbe::AcmStream(CFilterProbe::Converter(pFilter)), nullptr);
  EXPECT_GE(CConverterProbe::StagingCapacity(CFilterProbe::Converter(pFilter)), 65512);
  EXPECT_EQ(out[0].m_lActual, 65512);
  WINE_ONLY("Wine's MS ADPCM codec refuses an input shorter than one block");
  EXPECT_EQ(out[1].m_data, Bytes(32, 0));
}

// A PCM tag whose average rate is 0 opens with no staging buffer; the first
// sample reopens the converter from the output format (only its 18 bytes, though its
// cbSize, copied from the input, says 4 more), which converts PCM as is.
TEST_F(GraphTest, ConverterWithoutOutputBufferIsReopenedFromTheOutputFormat) {
  WINE_ONLY(kRateZeroOpens);
  WAVEFORMATEX wfx = WithTag(VendorFormat(), WAVE_FORMAT_PCM);
  wfx.nAvgBytesPerSec = 0;
  const CMediaType mt = VendorType(wfx, 4);
  const Bytes pcm = MuLawBytes(1000, 8);
  ASSERT_EQ(
      m_graph.Build(mt, {TimedSample(pcm, 1000000, 2000000), TimedSample(pcm, 2000000, 3000000)}),
      S_OK);
  CAudioDecodeFilter *pFilter = m_graph.Filter();
  ASSERT_TRUE(CFilterProbe::DecoderReady(pFilter));
  ASSERT_EQ(CConverterProbe::StagingCapacity(CFilterProbe::Converter(pFilter)), 0);

  ASSERT_EQ(m_graph.RunToCompletion(), S_OK);
  const auto out = m_graph.Sink()->Samples();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].m_data, pcm);
  EXPECT_EQ(out[1].m_data, pcm);
  WAVEFORMATEX wfxOut = OutputFormatOf(wfx);
  wfxOut.cbSize = 4;
  EXPECT_TRUE(RequiresOutput(pFilter, wfxOut));
  const CAudioConverter &conv = CFilterProbe::Converter(pFilter);
  EXPECT_TRUE(SameBytes(CConverterProbe::Destination(conv), wfxOut));
  EXPECT_EQ(CConverterProbe::SourceSize(conv), 18u);
  EXPECT_EQ(CConverterProbe::StagingCapacity(conv), 64000);
}

// --- Wine's Sample Grabber and Null Renderer downstream -------------------

class CGrabbedBytes : public ISampleGrabberCB {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, __uuidof(ISampleGrabberCB))) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample *pSample) override {
    const Bytes bytes = SampleBytes(pSample);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE *, long) override { return E_NOTIMPL; }

  Bytes m_bytes;  // written on the streaming thread, read after the run
};

const CLSID kClsidSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kClsidNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

TEST(WineRenderers, VendorStreamDecodesIntoSampleGrabberAndNullRenderer) {
  CComScope com(COINIT_MULTITHREADED);
  IGraphBuilder *pGraph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void **>(&pGraph)),
            S_OK);
  ComPtr<IGraphBuilder> graph = Adopt(pGraph);
  ASSERT_EQ(RemoveGraphClock(pGraph), S_OK);

  HRESULT hr = S_OK;
  ComPtr<IBaseFilter> source = Adopt<IBaseFilter>(CMemorySource::Create(&hr));
  ComPtr<IBaseFilter> decoder = Adopt<IBaseFilter>(NewFilter().Detach());
  CMemorySource *pSource = static_cast<CMemorySource *>(source.Get());
  const CMediaType mt = VendorType(VendorFormat());
  std::vector<Bytes> inputs;
  pSource->SetMediaType(mt);
  pSource->SetSamples(MuLawSamples(8, 640, &inputs));
  ASSERT_EQ(pGraph->AddFilter(source.Get(), L"Source"), S_OK);
  ASSERT_EQ(pGraph->AddFilter(decoder.Get(), L"Decoder"), S_OK);
  IBaseFilter *pGrabberFilter = nullptr;
  IBaseFilter *pNull = nullptr;
  ASSERT_EQ(AddFilterByClsid(pGraph, kClsidSampleGrabber, L"Grabber", &pGrabberFilter), S_OK);
  ComPtr<IBaseFilter> grabberFilter = Adopt(pGrabberFilter);
  ASSERT_EQ(AddFilterByClsid(pGraph, kClsidNullRenderer, L"Null", &pNull), S_OK);
  ComPtr<IBaseFilter> nullRenderer = Adopt(pNull);
  ISampleGrabber *pGrabber = nullptr;
  ASSERT_EQ(pGrabberFilter->QueryInterface(__uuidof(ISampleGrabber),
                                           reinterpret_cast<void **>(&pGrabber)),
            S_OK);
  ComPtr<ISampleGrabber> grabber = Adopt(pGrabber);
  CGrabbedBytes grabbed;
  ASSERT_EQ(pGrabber->SetCallback(&grabbed, 0), S_OK);

  ASSERT_EQ(ConnectFilters(pGraph, source.Get(), decoder.Get(), &mt), S_OK);
  ASSERT_EQ(ConnectFilters(pGraph, decoder.Get(), pGrabberFilter), S_OK);
  ASSERT_EQ(ConnectFilters(pGraph, pGrabberFilter, pNull), S_OK);

  IMediaControl *pControl = nullptr;
  IMediaEvent *pEvent = nullptr;
  ASSERT_EQ(pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)), S_OK);
  ComPtr<IMediaControl> control = Adopt(pControl);
  ASSERT_EQ(pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&pEvent)), S_OK);
  ComPtr<IMediaEvent> events = Adopt(pEvent);
  ASSERT_TRUE(SUCCEEDED(pControl->Run()));
  long lCode = 0;
  EXPECT_EQ(pEvent->WaitForCompletion(20000, &lCode), S_OK);
  EXPECT_EQ(lCode, EC_COMPLETE);
  EXPECT_TRUE(pSource->WaitForDone(5000));  // see CDecodeGraph::WaitForCompletion
  pControl->Stop();

  Bytes all;
  for (const Bytes &b : inputs) all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(grabbed.m_bytes, ExpectedPcm(all));
  pGrabber->SetCallback(nullptr, 0);
}

// --- Direct calls with the runtime's samples -----------------------------

// A reopen that fails is not reported and leaves the filter ready; the next
// sample reopens only while the staging capacity is still below 1.
TEST(TransformCalls, FailedReopenKeepsTheFilterReadyAndIsNotRepeatedOnceABufferExists) {
  WINE_ONLY(kRateZeroOpens);
  CComScope com(COINIT_MULTITHREADED);
  ComPtr<CAudioDecodeFilter> pFilter = NewFilter();
  WAVEFORMATEX wfx = WithTag(VendorFormat(), WAVE_FORMAT_PCM);
  wfx.nAvgBytesPerSec = 0;
  const CMediaType opens = VendorType(wfx);
  ASSERT_EQ(pFilter->CheckInputType(&opens), S_OK);
  ASSERT_TRUE(CFilterProbe::DecoderReady(pFilter.Get()));
  ASSERT_EQ(CConverterProbe::StagingCapacity(CFilterProbe::Converter(pFilter.Get())), 0);
  // Ready: this type only changes the output format, into a format ACM cannot open.
  wfx.wBitsPerSample = 12;
  const CMediaType unopenable = VendorType(wfx);
  ASSERT_EQ(pFilter->CheckInputType(&unopenable), S_OK);

  CSamplePool in(1, 1000);
  CSamplePool out(1, kcbOutput);
  for (size_t cbInput : {640u, 100u}) {
    SCOPED_TRACE(cbInput);
    ComPtr<IMediaSample> pIn = in.Sample(MuLawBytes(cbInput, 1));
    ComPtr<IMediaSample> pOut = out.Blank();
    ASSERT_TRUE(pIn && pOut);
    EXPECT_EQ(pFilter->Transform(pIn.Get(), pOut.Get()), S_OK);
    EXPECT_TRUE(CFilterProbe::DecoderReady(pFilter.Get()));
    // The failed reopen left no stream; Convert grew a buffer for the first
    // input, so the second sample did not reopen (it would shrink to 100).
    EXPECT_EQ(CConverterProbe::AcmStream(CFilterProbe::Converter(pFilter.Get())), nullptr);
    EXPECT_EQ(CConverterProbe::StagingCapacity(CFilterProbe::Converter(pFilter.Get())), 640);
    // Silence for an untimed sample: one library frame.
    EXPECT_EQ(pOut->GetActualDataLength(), 1280);
    EXPECT_TRUE(AllZero(SampleBytes(pOut.Get())));
  }
}

}  // namespace
