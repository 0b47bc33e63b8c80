// The transform as Media Foundation applications meet it, in a prefix of
// its own per test: registered by DllRegisterServer, found by MFTEnumEx and
// gone after DllUnregisterServer; inserted by the source reader and by the
// media session's topology loader between our media source and PCM, each
// reading the whole stream.
#include <gtest/gtest.h>

#include <mfidl.h>
#include <mferror.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "DecoderTestSupport.h"
#include "MfRuntime.h"
#include "MftTestSupport.h"
#include "ModuleTestSupport.h"
#include "WaveMediaSource.h"

namespace {

// Written out, so that a wrong id in the module fails here.
const CLSID kClsidMft = {
    0x6F2B3C1E, 0x58D4, 0x4A7B, {0x9E, 0x61, 0x2C, 0x8D, 0x4B, 0x7A, 0x0F, 0x93}};
// The sample grabber runs as fast as it is fed (not in the platform's headers).
const GUID kGrabberIgnoresClock = {
    0x0efda2c0, 0x2b69, 0x4e2e, {0xab, 0x8d, 0x46, 0xdc, 0xbf, 0xf7, 0xd2, 0x5d}};
// WaitForEvent starts this limit anew at each call, so the three waits of the session test can add
// up to 60 seconds.
const DWORD kWaitMs = 20000;

// Returns the class ids of the synchronous decoders that take vendor audio and give PCM. A failed
// enumeration also gives an empty list, so it is reported as a test failure here; otherwise the
// check after unregistration could pass for the wrong reason.
std::vector<CLSID> DecodersFound() {
  const MFT_REGISTER_TYPE_INFO input = {MFMediaType_Audio, kSubtypeVendorAudio};
  const MFT_REGISTER_TYPE_INFO output = {MFMediaType_Audio, MFAudioFormat_PCM};
  IMFActivate **ppActivates = nullptr;
  UINT32 cActivates = 0;
  std::vector<CLSID> clsids;
  if (FAILED(MFTEnumEx(MFT_CATEGORY_AUDIO_DECODER, MFT_ENUM_FLAG_SYNCMFT, &input, &output,
                       &ppActivates, &cActivates))) {
    ADD_FAILURE() << "MFTEnumEx failed";
    return clsids;
  }
  // Each activation object carries a reference and the array is a COM allocation of its own, so
  // both are given back. An entry without a class id is left out of the list but still released.
  for (UINT32 i = 0; i < cActivates; i++) {
    CLSID clsid = GUID_NULL;
    if (SUCCEEDED(ppActivates[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid))) {
      clsids.push_back(clsid);
    }
    ppActivates[i]->Release();
  }
  CoTaskMemFree(ppActivates);
  return clsids;
}

// A media source over the bytes, as zeltdec makes one of a file.
ComPtr<IMFMediaSource> SourceOf(const Bytes &all, DWORD cbSample) {
  const Bytes block = VendorFormatBlock();
  // The read position is on the heap, so copies of the feed share it and go on where the last call
  // stopped. The bytes are captured by value and do not depend on the caller's vector.
  auto pAt = std::make_shared<size_t>(0);
  ByteFeed feed = [all, pAt](BYTE *pb, LONG cb) {
    // A request is cut to what is left. For 8000 bytes asked for 640 at a time, twelve calls give
    // 640, the thirteenth gives 320, and later ones give 0.
    const size_t cbCopy = std::min(static_cast<size_t>(cb), all.size() - *pAt);
    std::copy_n(all.begin() + static_cast<ptrdiff_t>(*pAt), cbCopy, pb);
    *pAt += cbCopy;
    return static_cast<LONG>(cbCopy);
  };
  ComPtr<IMFMediaSource> pSource;
  // An ASSERT cannot be used in a function that returns a value, so the callers check the pointer
  // before they go on.
  EXPECT_EQ(CWaveMediaSource::Create(
                CMfRuntime::Get(), reinterpret_cast<const WAVEFORMATEX *>(block.data()),
                static_cast<DWORD>(block.size()), cbSample, feed, pSource.GetAddressOf()),
            S_OK);
  return pSource;
}

class MftPipelineTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_module.IsLoaded());
    ASSERT_EQ(m_module.RegisterServer(), S_OK);
  }
  // Members are destroyed in reverse order: the module first, then Media Foundation, then COM.
  // Keep COM first, since the other two are set up inside its scope.
  CComScope m_com{COINIT_MULTITHREADED};
  CMfScope m_mf;
  CLoadedModule m_module;
};

TEST_F(MftPipelineTest, FoundByEnumExAndGoneAfterUnregistration) {
  // Comparing the whole list makes a second match, or the same class listed twice, fail as well.
  EXPECT_EQ(DecodersFound(), std::vector<CLSID>{kClsidMft});
  LPWSTR pszName = nullptr;
  ASSERT_EQ(MFTGetInfo(kClsidMft, &pszName, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_STREQ(pszName, L"ZeltAudioDecoder");
  CoTaskMemFree(pszName);
  const std::wstring classKey = L"CLSID\\" + GuidString(kClsidMft) + L"\\InprocServer32";
  std::wstring model;
  EXPECT_TRUE(ClassesString(classKey, L"ThreadingModel", &model));
  EXPECT_EQ(model, L"Both");
  ASSERT_EQ(m_module.UnregisterServer(), S_OK);
  EXPECT_TRUE(DecodersFound().empty());
  EXPECT_FALSE(ClassesKeyExists(L"CLSID\\" + GuidString(kClsidMft)));
}

// Asked for PCM of a vendor stream, the reader looks a decoder up by itself.
TEST_F(MftPipelineTest, SourceReaderInsertsItAndReadsTheWholeStream) {
  const Bytes all = RandomBytes(32000, 61);
  ComPtr<IMFMediaSource> pSource = SourceOf(all, 640);
  ASSERT_TRUE(pSource);
  ComPtr<IMFSourceReader> pReader;
  ASSERT_EQ(MFCreateSourceReaderFromMediaSource(pSource.Get(), nullptr, pReader.GetAddressOf()),
            S_OK);
  ComPtr<IMFMediaType> pPcm;
  MFCreateMediaType(pPcm.GetAddressOf());
  // Only the major type and subtype are given; the reader has to work out rate, channels and
  // sample width while it builds the decoding chain.
  pPcm->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  pPcm->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  ASSERT_EQ(pReader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, pPcm.Get()),
            S_OK);
  Bytes pcm;
  std::vector<LONGLONG> starts;
  // The bound keeps a stream that never reports its end from hanging the test. A successful read
  // may bring no sample, so the sample and the end flag are looked at separately, the sample
  // first.
  for (int i = 0; i < 10000; i++) {
    DWORD dwFlags = 0;
    LONGLONG tStart = 0;
    ComPtr<IMFSample> pSample;
    ASSERT_EQ(pReader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &dwFlags,
                                  &tStart, pSample.GetAddressOf()),
              S_OK);
    if (pSample) {
      ComPtr<IMFMediaBuffer> pBuffer;
      BYTE *pb = nullptr;
      DWORD cb = 0;
      ASSERT_EQ(pSample->ConvertToContiguousBuffer(pBuffer.GetAddressOf()), S_OK);
      pBuffer->Lock(&pb, nullptr, &cb);
      // The distance between the stamp and the time where the bytes collected so far end, in 100
      // ns units. With 1280 bytes collected, 1280 * 10000000 / 32000 = 400000, so a stamp of
      // 400000 gives 0. It must be taken before this sample's bytes are appended.
      starts.push_back(tStart - static_cast<LONGLONG>(pcm.size()) * 10000000 / 32000);
      pcm.insert(pcm.end(), pb, pb + cb);
      pBuffer->Unlock();
    }
    if (dwFlags & MF_SOURCE_READERF_ENDOFSTREAM) break;
  }
  EXPECT_EQ(pcm.size(), 2 * all.size());
  EXPECT_TRUE(pcm == ExpectedPcm(all));
  // Stamped from the first input's start, 0: each where its bytes lie.
  for (LONGLONG tOff : starts) EXPECT_LE(llabs(tOff), 1);
  // A source reader by default shuts its source down when it is released, so the result of the
  // explicit call after it is not checked.
  pReader.Reset();
  pSource->Shutdown();
}

// Collects the PCM that reaches the sample grabber.
class CGrabber : public IMFSampleGrabberSinkCallback {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMFClockStateSink) ||
        IsEqualIID(riid, IID_IMFSampleGrabberSinkCallback)) {
      *ppv = static_cast<IMFSampleGrabberSinkCallback *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  // Reaching zero deletes nothing. The count starts at 1 for the test's own hold, and the object
  // has to outlive whatever still holds a pointer to it.
  STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }  // on the test's stack
  STDMETHODIMP OnClockStart(MFTIME, LONGLONG) override { return S_OK; }
  STDMETHODIMP OnClockStop(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockPause(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockRestart(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockSetRate(MFTIME, float) override { return S_OK; }
  STDMETHODIMP OnSetPresentationClock(IMFPresentationClock *) override { return S_OK; }
  STDMETHODIMP OnProcessSample(REFGUID, DWORD, LONGLONG, LONGLONG, const BYTE *pb,
                               DWORD cb) override {
    // Samples arrive on a Media Foundation thread while the test's thread may call Pcm, so both
    // take the lock. The bytes are appended in order of arrival, and the times are ignored.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pcm.insert(m_pcm.end(), pb, pb + cb);
    return S_OK;
  }
  STDMETHODIMP OnShutdown() override { return S_OK; }
  Bytes Pcm() {
    // The copy that is returned is made before the lock is released.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pcm;
  }

private:
  std::atomic<ULONG> m_cRef{1};
  std::mutex m_mutex;
  Bytes m_pcm;
};

// The session's events, polled so that a missing one fails within kWaitMs.
bool WaitForEvent(IMFMediaSession *pSession, MediaEventType metWanted, HRESULT *phrStatus) {
  const DWORD dwStart = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
  // it is 0x200, or 512 ms.
  while (GetTickCount() - dwStart < kWaitMs) {
    ComPtr<IMFMediaEvent> pEvent;
    // Anything but S_OK counts as no event yet, so a session that can no longer give events ends
    // in the timeout and E_ABORT.
    if (pSession->GetEvent(MF_EVENT_FLAG_NO_WAIT, pEvent.GetAddressOf()) != S_OK) {
      Sleep(10);
      continue;
    }
    MediaEventType met = MEUnknown;
    pEvent->GetType(&met);
    HRESULT hrStatus = S_OK;
    pEvent->GetStatus(&hrStatus);
    // Other events that succeeded are dropped, so waits must follow the order in which the session
    // raises them. A failed event of another type ends the wait with false and its status; the
    // wanted event returns true even when it failed, which is why callers check the status too.
    if (met == metWanted || FAILED(hrStatus)) {
      *phrStatus = hrStatus;
      return met == metWanted;
    }
  }
  *phrStatus = E_ABORT;
  return false;
}

// Builds a partial topology, the source's first stream joined directly to the sink, and returns
// null if one of its objects cannot be made.
ComPtr<IMFTopology> SourceToGrabber(IMFMediaSource *pSource, IMFActivate *pSink) {
  ComPtr<IMFPresentationDescriptor> pPd;
  ComPtr<IMFStreamDescriptor> pSd;
  ComPtr<IMFTopology> pTopology;
  ComPtr<IMFTopologyNode> pSourceNode, pOutputNode;
  BOOL bSelected = FALSE;
  if (FAILED(pSource->CreatePresentationDescriptor(pPd.GetAddressOf())) ||
      FAILED(pPd->GetStreamDescriptorByIndex(0, &bSelected, pSd.GetAddressOf())) ||
      FAILED(MFCreateTopology(pTopology.GetAddressOf())) ||
      FAILED(MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, pSourceNode.GetAddressOf())) ||
      FAILED(MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, pOutputNode.GetAddressOf()))) {
    return nullptr;
  }
  // A source node needs all three: the source, its presentation descriptor and the stream
  // descriptor taken from that same descriptor.
  pSourceNode->SetUnknown(MF_TOPONODE_SOURCE, pSource);
  pSourceNode->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, pPd.Get());
  pSourceNode->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, pSd.Get());
  pOutputNode->SetObject(pSink);
  pTopology->AddNode(pSourceNode.Get());
  pTopology->AddNode(pOutputNode.Get());
  pSourceNode->ConnectOutput(0, pOutputNode.Get(), 0);
  return pTopology;
}

// The topology names no decoder: the loader finds ours, and the session
// plays the stream to its end.
TEST_F(MftPipelineTest, MediaSessionResolvesItAndPlaysToTheEnd) {
  const Bytes all = RandomBytes(8000, 62);
  ComPtr<IMFMediaSource> pSource = SourceOf(all, 640);
  ASSERT_TRUE(pSource);
  // Declared before the sink and the session, so that it is destroyed after them.
  CGrabber grabber;
  ComPtr<IMFActivate> pSink;
  // The whole PCM type: the loader would complete a partial one from the
  // compressed type's 8 bits.
  ASSERT_EQ(MFCreateSampleGrabberSinkActivate(PcmMfType().Get(), &grabber, pSink.GetAddressOf()),
            S_OK);
  pSink->SetUINT32(kGrabberIgnoresClock, TRUE);
  ComPtr<IMFTopology> pTopology = SourceToGrabber(pSource.Get(), pSink.Get());
  ASSERT_TRUE(pTopology);
  ComPtr<IMFMediaSession> pSession;
  ASSERT_EQ(MFCreateMediaSession(nullptr, pSession.GetAddressOf()), S_OK);
  // Without flags the session resolves the partial topology itself. The work is asynchronous, and
  // a failure to resolve it shows in the status of the event awaited next.
  ASSERT_EQ(pSession->SetTopology(0, pTopology.Get()), S_OK);
  HRESULT hrStatus = S_OK;
  EXPECT_TRUE(WaitForEvent(pSession.Get(), MESessionTopologySet, &hrStatus));
  EXPECT_EQ(hrStatus, S_OK);
  // An empty start position means the current one, which for a first start is the beginning.
  PROPVARIANT start;
  PropVariantInit(&start);
  ASSERT_EQ(pSession->Start(&GUID_NULL, &start), S_OK);
  EXPECT_TRUE(WaitForEvent(pSession.Get(), MESessionEnded, &hrStatus));
  EXPECT_EQ(hrStatus, S_OK);
  // Read only after the session has ended, when no more samples are on their way to the grabber.
  const Bytes pcm = grabber.Pcm();
  EXPECT_EQ(pcm.size(), 2 * all.size());
  EXPECT_TRUE(pcm == ExpectedPcm(all));
  // Closing is asynchronous, so its event is awaited before Shutdown. The outcome of the wait is
  // ignored, so that the session, source and sink are shut down in either case.
  pSession->Close();
  WaitForEvent(pSession.Get(), MESessionClosed, &hrStatus);
  pSession->Shutdown();
  pSource->Shutdown();
  pSink->ShutdownObject();
}

}  // namespace
