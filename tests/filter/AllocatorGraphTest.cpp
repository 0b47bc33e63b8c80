// The filter's input pin offers the framework's allocator, and an upstream
// that brings its own keeps it: real graphs of the runtime's filter graph
// manager, with the runtime's own upstream filters.
#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "FilterTestSupport.h"
#include "GraphUtil.h"

namespace {

const DWORD kWaitMs = 20000;
const CLSID kClsidSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// Whether pAlloc is a CMemAllocator: this program links the framework
// the filter is built on, so such an allocator shares its interface table.
bool IsFrameworkAllocator(IMemAllocator *pAlloc) {
  ComPtr<IMemAllocator> pOurs;
  return SUCCEEDED(CMemAllocator::Create(&pOurs)) &&
         *reinterpret_cast<void **>(pAlloc) == *reinterpret_cast<void **>(pOurs.Get());
}

// The allocator the pin's upstream settled on (NotifyAllocator's).
ComPtr<IMemAllocator> InputAllocator(IBaseFilter *pFilter) {
  ComPtr<IPin> pPin;
  ComPtr<IMemInputPin> pMemInput;
  ComPtr<IMemAllocator> pAlloc;
  if (SUCCEEDED(FindPinByDirection(pFilter, PINDIR_INPUT, &pPin)) &&
      SUCCEEDED(pPin.As(&pMemInput))) {
    pMemInput->GetAllocator(&pAlloc);
  }
  return pAlloc;
}

class AllocatorGraphTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(m_com.Result(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               &m_pGraph),
              S_OK);
    ASSERT_EQ(RemoveGraphClock(m_pGraph.Get()), S_OK);
    HRESULT hr = S_OK;
    m_pSink = Adopt(CCollectSink::Create(&hr));
    ASSERT_TRUE(m_pSink);
    ASSERT_EQ(m_pGraph->AddFilter(m_pDecoder.Get(), L"Decoder"), S_OK);
    ASSERT_EQ(m_pGraph->AddFilter(m_pSink.Get(), L"Sink"), S_OK);
  }
  // Runs until EC_COMPLETE, then stops.
  HRESULT RunToCompletion() {
    ComPtr<IMediaControl> pControl;
    ComPtr<IMediaEvent> pEvent;
    HRESULT hr = m_pGraph.As(&pControl);
    if (SUCCEEDED(hr)) hr = m_pGraph->QueryInterface(IID_IMediaEvent, &pEvent);
    if (SUCCEEDED(hr)) hr = pControl->Run();
    long lCode = 0;
    if (SUCCEEDED(hr)) hr = pEvent->WaitForCompletion(kWaitMs, &lCode);
    if (hr == S_OK && lCode != EC_COMPLETE) hr = E_FAIL;
    if (pControl) pControl->Stop();
    return hr;
  }

  CComScope m_com{COINIT_MULTITHREADED};
  ComPtr<IGraphBuilder> m_pGraph;
  ComPtr<IBaseFilter> m_pDecoder = Adopt<IBaseFilter>(NewFilter().Detach());
  ComPtr<CCollectSink> m_pSink;
};

// Feeds 16 samples of 640 mu-law bytes from a CMemorySource through the
// runtime's filter clsidMiddle into the decoder.
class UpstreamPeerTest : public AllocatorGraphTest {
protected:
  void BuildThrough(REFCLSID clsidMiddle) {
    HRESULT hr = S_OK;
    m_pSource = Adopt<IBaseFilter>(CMemorySource::Create(&hr));
    ASSERT_TRUE(m_pSource);
    const CMediaType mt = VendorType(VendorFormat());
    std::vector<CMemorySample> samples;
    for (int i = 0; i < 16; ++i) {
      const Bytes bytes = MuLawBytes(640, 40 + i);
      m_input.insert(m_input.end(), bytes.begin(), bytes.end());
      samples.push_back(TimedSample(bytes, 1000000 + i * 400000, 1400000 + i * 400000));
    }
    Source()->SetMediaType(mt);
    Source()->SetSamples(std::move(samples));
    ASSERT_EQ(m_pGraph->AddFilter(m_pSource.Get(), L"Source"), S_OK);
    ASSERT_EQ(AddFilterByClsid(m_pGraph.Get(), clsidMiddle, L"Peer", &m_pPeer), S_OK);
    ASSERT_EQ(ConnectFilters(m_pGraph.Get(), m_pSource.Get(), m_pPeer.Get(), &mt), S_OK);
    ASSERT_EQ(ConnectFilters(m_pGraph.Get(), m_pPeer.Get(), m_pDecoder.Get()), S_OK);
    ASSERT_EQ(ConnectFilters(m_pGraph.Get(), m_pDecoder.Get(), m_pSink.Get()), S_OK);
  }
  CMemorySource *Source() const { return static_cast<CMemorySource *>(m_pSource.Get()); }
  void ExpectTheWholeStream() {
    ASSERT_EQ(RunToCompletion(), S_OK);
    EXPECT_TRUE(Source()->WaitForDone(kWaitMs));
    EXPECT_EQ(Concatenated(m_pSink->Samples()), ExpectedPcm(m_input));
  }

  ComPtr<IBaseFilter> m_pSource, m_pPeer;
  Bytes m_input;
};

// The runtime's Sample Grabber asks the downstream pin for its allocator
// first, so it delivers into the filter through the framework's.
TEST_F(UpstreamPeerTest, SampleGrabberDeliversThroughTheFilterAllocator) {
  ASSERT_NO_FATAL_FAILURE(BuildThrough(kClsidSampleGrabber));
  ComPtr<IMemAllocator> pAlloc = InputAllocator(m_pDecoder.Get());
  ASSERT_TRUE(pAlloc);
  EXPECT_TRUE(IsFrameworkAllocator(pAlloc.Get()));
  ExpectTheWholeStream();
}

// The runtime's Smart Tee passes its input's samples on through its capture
// pin: it hands the decoder its own input's allocator through
// NotifyAllocator, without taking the filter's.
TEST_F(UpstreamPeerTest, SmartTeeBringsItsOwnAllocator) {
  ASSERT_NO_FATAL_FAILURE(BuildThrough(CLSID_SmartTee));
  ComPtr<IMemAllocator> pAlloc = InputAllocator(m_pDecoder.Get());
  ComPtr<IMemAllocator> pTeeInput = InputAllocator(m_pPeer.Get());
  ASSERT_TRUE(pAlloc);
  EXPECT_FALSE(IsFrameworkAllocator(pAlloc.Get()));
  EXPECT_EQ(pAlloc.Get(), pTeeInput.Get());
  ExpectTheWholeStream();
}

}  // namespace
