// The filter object and its negotiation overrides, called directly on an
// object made by CreateInstance, and in a graph where a connection is needed.
#include <gtest/gtest.h>

#include <string.h>
#include <thread>

#include "FilterTestSupport.h"
#include "GraphUtil.h"

namespace {

// How far the filter's converter got in opening. PartlyOpen is a converter that holds a source
// format but has neither a complete vendor setup nor an ACM stream.
enum class Mode { Closed, PartlyOpen, Acm, Vendor };

// Reads the mode from the converter's own state, not from what the filter reports. The order
// matters: without a source format nothing else is looked at, and vendor mode counts only together
// with its frame event, so a vendor open that stopped halfway shows as PartlyOpen.
Mode ConverterMode(const CAudioDecodeFilter *pFilter) {
  const CAudioConverter &conv = CFilterProbe::Converter(pFilter);
  if (!CConverterProbe::Source(conv)) return Mode::Closed;
  if (conv.VendorMode() && CConverterProbe::FrameEvent(conv)) return Mode::Vendor;
  if (CConverterProbe::AcmStream(conv)) return Mode::Acm;
  return Mode::PartlyOpen;
}

// All zero: the output format of a filter that has accepted no input type yet, which is also what
// a refused type must leave behind.
const WAVEFORMATEX kNoFormat = {};

// Each test gets a new, closed filter. The member order matters: COM is initialized before the
// filter is made, and since members are destroyed in reverse, the filter is released while COM is
// still up.
class FilterTest : public ::testing::Test {
protected:
  CComScope m_com{COINIT_MULTITHREADED};
  ComPtr<CAudioDecodeFilter> m_pFilter = NewFilter();
};

// --- The object ----------------------------------------------------------

TEST_F(FilterTest, CreateInstanceLeavesResultCodeAndStartsClosed) {
  // A value that is neither S_OK nor an error the filter would return, so that any write to hr by
  // CreateInstance shows, even a write of success.
  HRESULT hr = static_cast<HRESULT>(0x12345678);
  CUnknown *pUnk = CAudioDecodeFilter::CreateInstance(nullptr, &hr);
  ASSERT_NE(pUnk, nullptr);
  EXPECT_EQ(hr, static_cast<HRESULT>(0x12345678));
  // A CUnknown is born with a count of zero. This takes the first reference, and the
  // NonDelegatingRelease at the end brings the count back to zero and deletes the filter.
  pUnk->NonDelegatingAddRef();
  CAudioDecodeFilter *pFilter = static_cast<CAudioDecodeFilter *>(pUnk);
  EXPECT_TRUE(RequiresOutput(pFilter, kNoFormat));
  EXPECT_FALSE(CFilterProbe::DecoderReady(pFilter));
  EXPECT_EQ(ConverterMode(pFilter), Mode::Closed);
  pUnk->NonDelegatingRelease();
}

TEST_F(FilterTest, AnswersFilterInterfacesAndReportsItsClassId) {
  for (const IID *piid :
       {&IID_IUnknown, &IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup}) {
    // Null at the start of each round, so that a failed query leaves nothing to release. A
    // successful one adds a reference, which has to be given back before the fixture drops the
    // filter.
    IUnknown *pItf = nullptr;
    EXPECT_EQ(m_pFilter->NonDelegatingQueryInterface(*piid, reinterpret_cast<void **>(&pItf)),
              S_OK);
    if (pItf) pItf->Release();
  }
  void *pv = nullptr;
  EXPECT_EQ(m_pFilter->NonDelegatingQueryInterface(IID_IMediaSeeking, &pv), E_NOINTERFACE);
  CLSID clsid = {};
  EXPECT_EQ(m_pFilter->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_ZeltAudioDecoder));
  EXPECT_EQ(m_pFilter->GetPinCount(), 2);
}

TEST_F(FilterTest, SetupRegistrationOnTheObjectDoesNothing) {
  IAMovieSetup *pSetup = nullptr;
  ASSERT_EQ(
      m_pFilter->NonDelegatingQueryInterface(IID_IAMovieSetup, reinterpret_cast<void **>(&pSetup)),
      S_OK);
  // The base class registers only what GetSetupData describes. With no data there is nothing to
  // do, which it reports as S_FALSE, a success code that differs from S_OK.
  EXPECT_EQ(m_pFilter->GetSetupData(), nullptr);
  EXPECT_EQ(pSetup->Register(), S_FALSE);
  EXPECT_EQ(pSetup->Unregister(), S_FALSE);
  pSetup->Release();
}

// --- CheckInputType ----------------------------------------------------------

struct InputCase {
  const char *name;
  const GUID *pMajor;
  const GUID *pSubtype;
  const GUID *pFormatType;
  WAVEFORMATEX wfx;
  // Extra bytes the header claims after its own 18. Together with cbFormat this makes blocks
  // shorter than their claim: 4 here and 21 there is one byte less than 18 + 4 = 22.
  WORD cbExtra;
  LONG cbFormat;  // -1: the whole block; 0 with bNull: no block
  bool bNullFormat;
  HRESULT hrExpected;
  // What the filter and its converter must show after the call. Acceptance does not imply
  // readiness, so these are given apart from hrExpected.
  BOOL bReady;
  Mode mode;
};

// Starts from a well-formed vendor type and then replaces the three GUIDs. The format block is
// dropped last, which leaves a null pointer and a length of zero.
CMediaType MakeType(const InputCase &c) {
  CMediaType mt = VendorType(c.wfx, c.cbExtra, c.cbFormat);
  mt.SetType(c.pMajor);
  mt.SetSubtype(c.pSubtype);
  mt.SetFormatType(c.pFormatType);
  if (c.bNullFormat) mt.ResetFormatBuffer();
  return mt;
}

class CheckInputTypeTest : public FilterTest, public ::testing::WithParamInterface<InputCase> {};

// Checks the return value and also what the call left behind: a refused type must leave the
// converter closed and the output format all zero, while an accepted one sets the output format
// even if no decoder could be opened for it.
TEST_P(CheckInputTypeTest, AcceptsOrRefuses) {
  const InputCase &c = GetParam();
  const CMediaType mt = MakeType(c);
  EXPECT_EQ(m_pFilter->CheckInputType(&mt), c.hrExpected);
  EXPECT_EQ(CFilterProbe::DecoderReady(m_pFilter.Get()), c.bReady);
  EXPECT_EQ(ConverterMode(m_pFilter.Get()), c.mode);
  const WAVEFORMATEX wfxOut = SUCCEEDED(c.hrExpected) ? OutputFormatOf(c.wfx) : kNoFormat;
  WAVEFORMATEX wfxExpected = wfxOut;
  // The output format keeps the input's cbSize: with 6 extra bytes the 16-bit PCM format also says
  // 6, though the other fields are derived anew.
  if (SUCCEEDED(c.hrExpected)) wfxExpected.cbSize = c.cbExtra;
  EXPECT_TRUE(RequiresOutput(m_pFilter.Get(), wfxExpected));
}

const WAVEFORMATEX kVendor = VendorFormat();
const GUID *const kAudio = &MEDIATYPE_Audio;
const GUID *const kVendorSub = &MEDIASUBTYPE_VendorAudio;
const GUID *const kWave = &FORMAT_WaveFormatEx;

// The two short blocks sit right at their limits: 17 is one byte less than a WAVEFORMATEX, and 21
// one less than the 22 bytes that a header with 4 extra bytes claims. Both must be refused before
// the converter is touched, hence Mode::Closed.
INSTANTIATE_TEST_SUITE_P(
    Types, CheckInputTypeTest,
    ::testing::Values(InputCase{"Vendor", kAudio, kVendorSub, kWave, kVendor, 0, -1, false, S_OK,
                                TRUE, Mode::Vendor},
                      // The format type is not looked at.
                      InputCase{"VendorAnyFormatType", kAudio, kVendorSub, &GUID_NULL, kVendor, 0,
                                -1, false, S_OK, TRUE, Mode::Vendor},
                      InputCase{"VendorWithExtraBytes", kAudio, kVendorSub, kWave, kVendor, 6, -1,
                                false, S_OK, TRUE, Mode::Vendor},
                      InputCase{"NullFormatBlock", kAudio, kVendorSub, kWave, kVendor, 0, 0, true,
                                E_INVALIDARG, FALSE, Mode::Closed},
                      InputCase{"PcmSubtype", kAudio, &MEDIASUBTYPE_PCM, kWave, kVendor, 0, -1,
                                false, E_INVALIDARG, FALSE, Mode::Closed},
                      InputCase{"VideoMajorType", &MEDIATYPE_Video, kVendorSub, kWave, kVendor, 0,
                                -1, false, E_INVALIDARG, FALSE, Mode::Closed},
                      // Blocks shorter than what is read are refused, not read past.
                      InputCase{"BlockShorterThanWaveFormat", kAudio, kVendorSub, kWave, kVendor, 0,
                                17, false, E_INVALIDARG, FALSE, Mode::Closed},
                      InputCase{"BlockShorterThanItsExtraBytes", kAudio, kVendorSub, kWave, kVendor,
                                4, 21, false, E_INVALIDARG, FALSE, Mode::Closed},
                      // Another tag under the vendor subtype opens in that tag's mode.
                      InputCase{"MuLawTagOpensAcm", kAudio, kVendorSub, kWave, MuLawFormat(), 0, -1,
                                false, S_OK, TRUE, Mode::Acm},
                      // No codec knows 0x1234: accepted, but the converter is not ready.
                      InputCase{"UnknownTagAcceptedNotReady", kAudio, kVendorSub, kWave,
                                WithTag(kVendor, 0x1234), 0, -1, false, S_OK, FALSE,
                                Mode::PartlyOpen}),
    [](const ::testing::TestParamInfo<InputCase> &info) { return info.param.name; });

// The block's length and the length its header claims can differ. The converter gets the 18 header
// bytes and the 6 that cbSize claims, 24 in all; the 6 bytes after them are left out.
TEST_F(FilterTest, CheckInputTypeHandsTheConverterTheClaimedBlock) {
  const CMediaType mt = VendorType(kVendor, 6, 30);  // 24 claimed, 30 held
  ASSERT_EQ(m_pFilter->CheckInputType(&mt), S_OK);
  const CAudioConverter &conv = CFilterProbe::Converter(m_pFilter.Get());
  // Must hold before the memcmp below, which would otherwise read through a null pointer.
  ASSERT_NE(CConverterProbe::Source(conv), nullptr);
  EXPECT_EQ(CConverterProbe::SourceSize(conv), 24u);
  EXPECT_EQ(memcmp(CConverterProbe::Source(conv), mt.Format(), 24), 0);
}

// Readiness decides whether CheckInputType opens the converter. The unknown tag leaves the filter
// not ready, so the next type gets a new open; after that one succeeds, further types must not
// cause another.
TEST_F(FilterTest, FailedOpenIsRetriedAndASuccessfulOneIsNotRepeated) {
  const CMediaType unknown = VendorType(WithTag(kVendor, 0x1234));
  ASSERT_EQ(m_pFilter->CheckInputType(&unknown), S_OK);
  ASSERT_FALSE(CFilterProbe::DecoderReady(m_pFilter.Get()));

  // Taken after the failed open, so that the difference counts only the claims made by the checks
  // that follow.
  const LONG cClaims = CPortTable::ClaimsMade();
  const CMediaType vendor = VendorType(kVendor);
  ASSERT_EQ(m_pFilter->CheckInputType(&vendor), S_OK);
  ASSERT_TRUE(CFilterProbe::DecoderReady(m_pFilter.Get()));
  ASSERT_EQ(ConverterMode(m_pFilter.Get()), Mode::Vendor);
  const LONG nPort = CFilterProbe::Converter(m_pFilter.Get()).Port();
  EXPECT_EQ(CPortTable::ClaimsMade(), cClaims + 1);

  // Ready: later types only change the output format.
  for (const WAVEFORMATEX &wfx : {VendorFormat(8000), MuLawFormat()}) {
    const CMediaType later = VendorType(wfx);
    EXPECT_EQ(m_pFilter->CheckInputType(&later), S_OK);
    EXPECT_TRUE(RequiresOutput(m_pFilter.Get(), OutputFormatOf(wfx)));
    // On a new filter the mu-law tag would open an ACM stream, as in the MuLawTagOpensAcm case.
    // Here the mode, the port and the claim count must all stay as the first successful open left
    // them.
    EXPECT_EQ(ConverterMode(m_pFilter.Get()), Mode::Vendor);
    EXPECT_EQ(CFilterProbe::Converter(m_pFilter.Get()).Port(), nPort);
    EXPECT_EQ(CPortTable::ClaimsMade(), cClaims + 1);
  }
}

// Each open that CheckInputType makes is in the trace with its result; a
// ready filter opens nothing and says nothing.
TEST_F(FilterTest, CheckInputTypeTracesEachOpenWithItsResult) {
  CTraceCapture trace;
  const CMediaType unknown = VendorType(WithTag(kVendor, 0x1234));
  const CMediaType vendor = VendorType(kVendor);
  // Three checks but two opens: the first fails and leaves the filter not ready, the second
  // succeeds, and the third finds the filter ready.
  for (const CMediaType *pmt : {&unknown, &vendor, &vendor}) {
    ASSERT_EQ(m_pFilter->CheckInputType(pmt), S_OK);
  }
  const std::vector<std::string> lines = trace.LinesWith("converter Open");
  ASSERT_EQ(lines.size(), 2u);
  // The converter's own result, 30003, appears only in the trace: CheckInputType returned S_OK for
  // this type as well.
  EXPECT_EQ(lines[0],
            "input type tag 0x1234, 16000 Hz, 1 channels: converter Open 30003 (no PCM format or "
            "no library stream): input passes through");
  EXPECT_EQ(lines[1], "input type tag 0x6B68, 16000 Hz, 1 channels: converter Open 0 (open)");
}

// QueryAccept can reach CheckInputType on any thread: concurrent checks on a
// filter not yet ready open the converter once, not once per thread.
TEST_F(FilterTest, ConcurrentInputChecksOpenTheConverterOnce) {
  const LONG cClaims = CPortTable::ClaimsMade();
  const CMediaType vendor = VendorType(kVendor);
  std::vector<std::thread> threads;
  // A manual-reset event stays signalled, so one SetEvent releases all eight threads, including
  // any that reaches its wait late. An auto-reset event would let just one through.
  HANDLE hGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // The timeout keeps a thread from waiting forever; after it the check runs anyway, only less
      // closely together with the others.
      WaitForSingleObject(hGo, 5000);
      EXPECT_EQ(m_pFilter->CheckInputType(&vendor), S_OK);
    });
  }
  SetEvent(hGo);
  // The threads use the event, the type and the fixture by reference, so all must have ended
  // before the handle is closed and the test returns.
  for (std::thread &t : threads) t.join();
  CloseHandle(hGo);
  EXPECT_TRUE(CFilterProbe::DecoderReady(m_pFilter.Get()));
  EXPECT_EQ(ConverterMode(m_pFilter.Get()), Mode::Vendor);
  // The mode alone could not tell one open from eight. The claim count can: a second open would
  // have claimed another port.
  EXPECT_EQ(CPortTable::ClaimsMade(), cClaims + 1);
}

// --- CheckTransform -----------------------------------------------------------

struct TransformCase {
  const char *name;
  // Alters the proposed type; true: its block is then the altered wfx.
  bool (*change)(CMediaType &mt, WAVEFORMATEX &wfx);
  HRESULT hrExpected;
};

class CheckTransformTest : public FilterTest,
                           public ::testing::WithParamInterface<TransformCase> {};

// CheckTransform compares with the output format that CheckInputType stores, so the input type has
// to be accepted first. The proposed type starts out as the one the filter would take, and each
// case then alters one thing about it.
TEST_P(CheckTransformTest, ComparesSevenFieldsWithTheOutputFormat) {
  const CMediaType in = VendorType(kVendor);
  ASSERT_EQ(m_pFilter->CheckInputType(&in), S_OK);
  CMediaType out(&MEDIATYPE_Audio);
  out.SetSubtype(&MEDIASUBTYPE_PCM);
  out.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx = OutputFormatOf(kVendor);
  // The header is copied into the type only after the change has run, so a case need only edit
  // wfx. Cases that return false have set or dropped the block themselves, and copying here would
  // undo that.
  if (GetParam().change(out, wfx)) out.SetFormat(reinterpret_cast<const BYTE *>(&wfx), sizeof(wfx));
  EXPECT_EQ(m_pFilter->CheckTransform(&in, &out), GetParam().hrExpected);
}

// Builds a change that edits wfx or the type's GUIDs and returns true. The lambda captures
// nothing, which lets it convert to the plain function pointer in TransformCase. The variadic
// parameter allows an empty list, as in the Same case.
#define CHANGE(...)                       \
  [](CMediaType &mt, WAVEFORMATEX &wfx) { \
    (void)mt;                             \
    (void)wfx;                            \
    __VA_ARGS__;                          \
    return true;                          \
  }
// The same for changes that provide the format block themselves, or remove it: returning false
// keeps the test from overwriting it.
#define OWN_BLOCK(...)                    \
  [](CMediaType &mt, WAVEFORMATEX &wfx) { \
    (void)wfx;                            \
    __VA_ARGS__;                          \
    return false;                         \
  }

// The accepted format is 16000 Hz mono at 16 bits, so block align 2 and 32000 bytes/s; each field
// case departs from it in one value. The 40-byte block passes because its first 18 bytes match,
// while a 17-byte block is too short to compare.
INSTANTIATE_TEST_SUITE_P(
    Types, CheckTransformTest,
    ::testing::Values(
        TransformCase{"Same", CHANGE(), S_OK},
        TransformCase {
          "AnySubtypeAndFormatType",
              CHANGE(mt.SetSubtype(&MEDIASUBTYPE_VendorAudio); mt.SetFormatType(&GUID_NULL)), S_OK
        },
        TransformCase {
          "LongerBlock",
              OWN_BLOCK(Bytes b(40, 0); memcpy(b.data(), &wfx, sizeof(wfx));
                        mt.SetFormat(b.data(), 40)),
              S_OK
        },
        TransformCase{"FormatTag", CHANGE(wfx.wFormatTag = WAVE_FORMAT_VENDOR), E_INVALIDARG},
        TransformCase{"BitsPerSample", CHANGE(wfx.wBitsPerSample = 8), E_INVALIDARG},
        TransformCase{"SamplesPerSec", CHANGE(wfx.nSamplesPerSec = 8000), E_INVALIDARG},
        TransformCase{"Channels", CHANGE(wfx.nChannels = 2), E_INVALIDARG},
        TransformCase{"BlockAlign", CHANGE(wfx.nBlockAlign = 4), E_INVALIDARG},
        TransformCase{"AvgBytesPerSec", CHANGE(wfx.nAvgBytesPerSec = 64000), E_INVALIDARG},
        TransformCase{"CbSizeAlone", CHANGE(wfx.cbSize = 2), E_INVALIDARG},
        TransformCase{"VideoMajorType", CHANGE(mt.SetType(&MEDIATYPE_Video)), E_INVALIDARG},
        TransformCase{"NullFormatBlock", OWN_BLOCK(mt.ResetFormatBuffer()), E_INVALIDARG},
        TransformCase{"BlockShorterThanWaveFormat",
                      OWN_BLOCK(mt.SetFormat(reinterpret_cast<const BYTE *>(&wfx), 17)),
                      E_INVALIDARG}),
    [](const ::testing::TestParamInfo<TransformCase> &info) { return info.param.name; });

// --- GetMediaType and DecideBufferSize -------------------------------------

TEST_F(FilterTest, NoOutputTypeOrBuffersBeforeTheInputConnects) {
  CMediaType mt;
  EXPECT_EQ(m_pFilter->GetMediaType(0, &mt), E_UNEXPECTED);  // pins not made yet
  // GetPin makes the pins on first use. The answer below stays E_UNEXPECTED, now because the input
  // pin exists but is not connected.
  ASSERT_NE(m_pFilter->GetPin(0), nullptr);
  EXPECT_EQ(m_pFilter->GetMediaType(0, &mt), E_UNEXPECTED);
  CSamplePool pool(1, 1);
  ALLOCATOR_PROPERTIES props = {};
  EXPECT_EQ(m_pFilter->DecideBufferSize(pool.Allocator(), &props), E_UNEXPECTED);
  EXPECT_EQ(props.cBuffers, 0);  // the allocator was not asked either
}

// An allocator whose SetProperties grants a programmed size: the runtime's
// memory allocator grants exactly what is asked, downstream allocators may not.
class CGrantingAllocator : public IMemAllocator {
public:
  // Takes the size before the count, the reverse of the order in ALLOCATOR_PROPERTIES. The result
  // is returned from SetProperties as it is, whatever was granted.
  CGrantingAllocator(LONG cbGranted, LONG cGranted, HRESULT hr)
      : m_cbGranted(cbGranted), m_cGranted(cGranted), m_hr(hr) {}
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMemAllocator)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    return S_OK;
  }
  // Fixed counts: the object is a local variable of the test, so no Release may delete it, and
  // references taken by the filter need no bookkeeping.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *pRequest,
                             ALLOCATOR_PROPERTIES *pActual) override {
    ++m_cCalls;
    m_request = *pRequest;
    // Kept before the next statement overwrites it. The grant is written even when m_hr is a
    // failure, so a refusal can be told apart from a grant that is too small.
    m_actualIn = *pActual;
    *pActual = {m_cGranted, m_cbGranted, pRequest->cbAlign, pRequest->cbPrefix};
    return m_hr;
  }
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
  STDMETHODIMP Commit() override { return E_NOTIMPL; }
  STDMETHODIMP Decommit() override { return E_NOTIMPL; }
  STDMETHODIMP GetBuffer(IMediaSample **, REFERENCE_TIME *, REFERENCE_TIME *, DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ReleaseBuffer(IMediaSample *) override { return E_NOTIMPL; }

  int m_cCalls = 0;
  ALLOCATOR_PROPERTIES m_request = {};
  // Starts at -1, so that a zero found later must have come from the caller.
  ALLOCATOR_PROPERTIES m_actualIn = {-1, -1, -1, -1};

private:
  LONG m_cbGranted;
  LONG m_cGranted;
  HRESULT m_hr;
};

class ConnectedFilterTest : public ::testing::Test {
protected:
  // Connects source, filter and sink without any samples, since these tests only negotiate. A
  // fatal failure here keeps the test body from running on an unconnected filter.
  void SetUp() override { ASSERT_EQ(m_graph.Build(m_inputType, {}), S_OK); }
  CComScope m_com{COINIT_MULTITHREADED};
  // The 2 extra bytes give the input a nonzero cbSize, which makes it visible whether the output
  // format carries it over.
  CMediaType m_inputType = VendorType(kVendor, 2);
  CDecodeGraph m_graph;
};

TEST_F(ConnectedFilterTest, OffersOnePcmTypeBuiltFromTheOutputFormat) {
  CAudioDecodeFilter *pFilter = m_graph.Filter();
  CMediaType mt;
  ASSERT_EQ(pFilter->GetMediaType(0, &mt), S_OK);
  EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Audio));
  EXPECT_TRUE(IsEqualGUID(mt.subtype, MEDIASUBTYPE_PCM));
  EXPECT_TRUE(IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx));
  ASSERT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX));
  WAVEFORMATEX wfxOut = OutputFormatOf(kVendor);
  wfxOut.cbSize = 2;  // the output-format rule keeps cbSize
  EXPECT_TRUE(SameBytes(*reinterpret_cast<WAVEFORMATEX *>(mt.pbFormat), wfxOut));
  EXPECT_TRUE(RequiresOutput(pFilter, wfxOut));
  // These three are not derived from the wave format; they come through from the connected input
  // type.
  EXPECT_EQ(mt.lSampleSize, m_inputType.lSampleSize);
  EXPECT_EQ(mt.bFixedSizeSamples, m_inputType.bFixedSizeSamples);
  EXPECT_EQ(mt.bTemporalCompression, m_inputType.bTemporalCompression);

  // A video type serves as a marker: neither an index past the single type nor a negative one may
  // write to it.
  CMediaType untouched(&MEDIATYPE_Video);
  EXPECT_EQ(pFilter->GetMediaType(1, &untouched), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(pFilter->GetMediaType(-1, &untouched), E_INVALIDARG);
  EXPECT_TRUE(IsEqualGUID(untouched.majortype, MEDIATYPE_Video));
  // The sink is connected with that very type.
  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(m_graph.Sink()->InputPin()->ConnectionMediaType(&connected), S_OK);
  // ConnectionMediaType returns a copy whose format block belongs to the caller. The temporary
  // CMediaType copies it again, so connected still has to be freed.
  EXPECT_TRUE(CMediaType(connected) == mt);
  FreeMediaType(connected);
}

// The output type describes the bytes the filter delivers: the library's
// 16-bit samples, whatever bits and block align the input header gives the
// compressed bytes (tools that write mu-law headers say 8 bits, block 1).
struct OutputTypeCase {
  const char *name;
  WAVEFORMATEX wfxIn;
  WAVEFORMATEX wfxOut;
};

// Has no shared graph, because each case needs one built with its own input header.
class OutputTypeTest : public ::testing::TestWithParam<OutputTypeCase> {};

TEST_P(OutputTypeTest, ConnectedOutputIsSixteenBitPcm) {
  CComScope com(COINIT_MULTITHREADED);
  CDecodeGraph graph;
  ASSERT_EQ(graph.Build(VendorType(GetParam().wfxIn), {}), S_OK);
  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(graph.Sink()->InputPin()->ConnectionMediaType(&connected), S_OK);
  ASSERT_EQ(connected.cbFormat, sizeof(WAVEFORMATEX));
  EXPECT_TRUE(SameBytes(*reinterpret_cast<WAVEFORMATEX *>(connected.pbFormat), GetParam().wfxOut));
  FreeMediaType(connected);
  // The converter must hold the same format that was agreed downstream; otherwise the sink would
  // misread the bytes it gets.
  EXPECT_TRUE(SameBytes(CConverterProbe::Destination(CFilterProbe::Converter(graph.Filter())),
                        GetParam().wfxOut));
}

// Only channels and rate come from the input; the rest follows from 16-bit samples. For the stereo
// case, 2 channels of 2 bytes make block align 4, and 8000 × 4 gives 32000 bytes/s, although the
// input says 2 and 16000.
INSTANTIATE_TEST_SUITE_P(
    Headers, OutputTypeTest,
    ::testing::Values(OutputTypeCase{"EightBitMonoBlockOne",
                                     {WAVE_FORMAT_VENDOR, 1, 16000, 16000, 1, 8, 0},
                                     {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0}},
                      OutputTypeCase{"EightBitStereo",
                                     {WAVE_FORMAT_VENDOR, 2, 8000, 16000, 2, 8, 0},
                                     {WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0}},
                      OutputTypeCase{"SixteenBitMono",
                                     {WAVE_FORMAT_VENDOR, 1, 16000, 32000, 2, 16, 0},
                                     {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0}}),
    [](const ::testing::TestParamInfo<OutputTypeCase> &info) { return info.param.name; });

// Once connected, a type is only answered: asking about another one changes
// neither the output format nor the type offered downstream. A reconnection
// with another type sets both anew.
TEST_F(ConnectedFilterTest, QueryChangesNothingAndAReconnectionSetsTheFormatAnew) {
  CAudioDecodeFilter *pFilter = m_graph.Filter();
  CMediaType offered;
  ASSERT_EQ(pFilter->GetMediaType(0, &offered), S_OK);
  // A copy, not a reference into the offered type, to compare with after the query and again
  // before the reconnection.
  const WAVEFORMATEX wfxConnected = *reinterpret_cast<const WAVEFORMATEX *>(offered.Format());
  ASSERT_TRUE(RequiresOutput(pFilter, wfxConnected));
  WAVEFORMATEX wfxOther = VendorFormat(8000);
  wfxOther.nChannels = 2;
  const CMediaType other = VendorType(wfxOther);
  IPin *pInput = pFilter->GetPin(0);
  EXPECT_EQ(pInput->QueryAccept(&other), S_OK);  // the output pin's type still fits
  EXPECT_TRUE(RequiresOutput(pFilter, wfxConnected));

  IPin *pOutput = pFilter->GetPin(1);
  IPin *pSourceOut = nullptr;
  // The peer has to be asked for while the pins are still connected; afterwards there is none to
  // report.
  ASSERT_EQ(pInput->ConnectedTo(&pSourceOut), S_OK);
  ComPtr<IPin> sourceOut = Adopt(pSourceOut);
  // Disconnect on the graph breaks only the pin it is given, so both ends of both connections are
  // named. A pin left connected would refuse the new connection.
  for (IPin *pPin : {pSourceOut, pInput, pOutput, m_graph.Sink()->InputPin()}) {
    ASSERT_EQ(m_graph.Graph()->Disconnect(pPin), S_OK);
  }
  m_graph.Source()->SetMediaType(other);
  ASSERT_EQ(ConnectFilters(m_graph.Graph(), m_graph.Source(), pFilter, &other), S_OK);
  // Checked before the output is connected: the input connection by itself has to replace the
  // output format, since the output type is then built from it.
  EXPECT_TRUE(RequiresOutput(pFilter, OutputFormatOf(wfxOther)));
  ASSERT_EQ(ConnectFilters(m_graph.Graph(), pFilter, m_graph.Sink()), S_OK);
  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(m_graph.Sink()->InputPin()->ConnectionMediaType(&connected), S_OK);
  EXPECT_TRUE(
      SameBytes(*reinterpret_cast<WAVEFORMATEX *>(connected.pbFormat), OutputFormatOf(wfxOther)));
  FreeMediaType(connected);
}

struct BufferCase {
  const char *name;
  // What the allocator claims to have granted, independent of what the filter asks for.
  LONG cbGranted;
  LONG cGranted;
  HRESULT hrSetProperties;
  HRESULT hrExpected;
};

class DecideBufferSizeTest : public ConnectedFilterTest,
                             public ::testing::WithParamInterface<BufferCase> {};

// The filter must overwrite count and size, 7 and 100, with 1 and 262144, and leave alignment and
// prefix, 8 and 16, as the caller set them.
TEST_P(DecideBufferSizeTest, AsksForOneBufferAndRefusesSmallerOnes) {
  const BufferCase &c = GetParam();
  CGrantingAllocator alloc(c.cbGranted, c.cGranted, c.hrSetProperties);
  ALLOCATOR_PROPERTIES props = {7, 100, 8, 16};
  EXPECT_EQ(m_graph.Filter()->DecideBufferSize(&alloc, &props), c.hrExpected);
  EXPECT_EQ(alloc.m_cCalls, 1);
  const ALLOCATOR_PROPERTIES expected = {1, 262144, 8, 16};
  // The caller's structure and the request that reached the allocator must agree, so both are
  // compared with the same values.
  for (const ALLOCATOR_PROPERTIES &p : {props, alloc.m_request}) {
    EXPECT_EQ(p.cBuffers, expected.cBuffers);
    EXPECT_EQ(p.cbBuffer, expected.cbBuffer);
    EXPECT_EQ(p.cbAlign, expected.cbAlign);
    EXPECT_EQ(p.cbPrefix, expected.cbPrefix);
  }
  EXPECT_EQ(alloc.m_actualIn.cbBuffer, 0);  // handed over zeroed
  EXPECT_EQ(alloc.m_actualIn.cBuffers, 0);
}

// The size of a single buffer decides, not the total: four of 131072 bytes hold more than 262144
// together and are still refused. The count granted is not checked, so zero buffers pass, and an
// error from SetProperties comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Allocators, DecideBufferSizeTest,
    ::testing::Values(BufferCase{"Smaller", 262143, 1, S_OK, E_FAIL},
                      BufferCase{"SmallerButMore", 131072, 4, S_OK, E_FAIL},
                      BufferCase{"Exactly", 262144, 1, S_OK, S_OK},
                      BufferCase{"LargerAndMore", 262145, 3, S_OK, S_OK},
                      BufferCase{"NoneGranted", 262144, 0, S_OK, S_OK},
                      BufferCase{"RefusedUnchanged", 262144, 1, VFW_E_ALREADY_COMMITTED,
                                 VFW_E_ALREADY_COMMITTED}),
    [](const ::testing::TestParamInfo<BufferCase> &info) { return info.param.name; });

TEST_F(ConnectedFilterTest, TheRuntimeAllocatorGrantsTheBuffer) {
  CSamplePool pool(1, 1);
  // The runtime's allocator refuses new properties while it is committed.
  pool.Allocator()->Decommit();
  ALLOCATOR_PROPERTIES props = {0, 0, 1, 0};
  EXPECT_EQ(m_graph.Filter()->DecideBufferSize(pool.Allocator(), &props), S_OK);
  ALLOCATOR_PROPERTIES granted = {};
  ASSERT_EQ(pool.Allocator()->GetProperties(&granted), S_OK);
  EXPECT_EQ(granted.cBuffers, 1);
  EXPECT_EQ(granted.cbBuffer, 262144);
  // The connection made in the graph sized the sink's allocator so too.
  IMemAllocator *pNotified = m_graph.Sink()->NotifiedAllocator();
  ASSERT_NE(pNotified, nullptr);
  ASSERT_EQ(pNotified->GetProperties(&granted), S_OK);
  EXPECT_EQ(granted.cbBuffer, 262144);
  // The sink handed out a counted reference, which is given back here.
  pNotified->Release();
}

}  // namespace
