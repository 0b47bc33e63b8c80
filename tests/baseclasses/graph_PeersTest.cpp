// The transform among the runtime's own peers: Sample Grabber and Null
// Renderer, with the grabber's callback watching the samples.
#include "graph_Support.h"

#include <evcode.h>
#include <qedit.h>

static const CLSID CLSID_WineSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
static const CLSID CLSID_WineNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// Records what passes the grabber: bytes and times.
class CGrabberRecord : public ISampleGrabberCB {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
      *ppv = static_cast<ISampleGrabberCB *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the object is a member of the test fixture: its lifetime is
  // the fixture's, and Release must not delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample *pSample) override {
    BYTE *pb = nullptr;
    pSample->GetPointer(&pb);
    // The callback runs on the streaming thread while the test reads the vectors from its own, so
    // both sides take this lock.
    CAutoLock lock(&m_cs);
    // The bytes are copied because the buffer goes back to its allocator for reuse once the sample
    // is released.
    m_data.emplace_back(pb, pb + pSample->GetActualDataLength());
    REFERENCE_TIME tStart = 0, tStop = 0;
    pSample->GetTime(&tStart, &tStop);
    m_starts.push_back(tStart);
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE *, long) override { return E_NOTIMPL; }

  CCritSec m_cs;
  std::vector<std::vector<BYTE>> m_data;
  std::vector<REFERENCE_TIME> m_starts;
};

class PeersTest : public GraphTest {
protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_EQ(S_OK,
              AddFilterByClsid(m_pGraph.Get(), CLSID_WineSampleGrabber, L"Grabber", &m_pGrabber));
    ASSERT_EQ(S_OK, AddFilterByClsid(m_pGraph.Get(), CLSID_WineNullRenderer, L"Null", &m_pNull));
    ComPtr<ISampleGrabber> pGrab;
    ASSERT_EQ(S_OK, m_pGrabber->QueryInterface(IID_ISampleGrabber, &pGrab));
    // Method 0 selects SampleCB, which gives access to the sample's times; BufferCB is therefore
    // not called.
    ASSERT_EQ(S_OK, pGrab->SetCallback(&m_record, 0));
    // The chain is built from the source down, since the transform's output pin refuses to connect
    // before its input has a type.
    ConnectSource();
    ASSERT_EQ(S_OK, ConnectFilters(m_pGraph.Get(), m_pTransform.Get(), m_pGrabber.Get()));
    ASSERT_EQ(S_OK, ConnectFilters(m_pGraph.Get(), m_pGrabber.Get(), m_pNull.Get()));
  }
  void TearDown() override {
    // Stopping comes first so that no streaming thread is still calling into m_record or the peers
    // while they are released. The control pointer is null if SetUp failed early.
    if (m_pControl) m_pControl->Stop();
    m_pGrabber.Reset();
    m_pNull.Reset();
    GraphTest::TearDown();
  }

  ComPtr<IBaseFilter> m_pGrabber;
  ComPtr<IBaseFilter> m_pNull;
  CGrabberRecord m_record;
};

TEST_F(PeersTest, StreamsToCompletionAndAgainAfterStop) {
  const std::vector<CMemorySample> sent = MakeSamples(20);
  long lCode = 0;
  ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
  ASSERT_EQ(S_OK, m_pEvent->WaitForCompletion(kWaitMs, &lCode));
  EXPECT_EQ(EC_COMPLETE, lCode);
  ASSERT_EQ(S_OK, m_pControl->Stop());
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  ASSERT_EQ(S_OK, m_pControl->Stop());

  CAutoLock lock(&m_record.m_cs);
  // The record is not cleared between the runs, so it holds 40 entries for 20 samples. The index
  // wraps: entry 23 is compared with sent[3].
  ASSERT_EQ(2 * sent.size(), m_record.m_data.size());
  for (size_t i = 0; i < m_record.m_data.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Inverted(sent[i % sent.size()].m_data), m_record.m_data[i]);
    EXPECT_EQ(sent[i % sent.size()].m_tStart, m_record.m_starts[i]);
  }
}

TEST_F(PeersTest, PausedRendererHoldsTheStreamUntilRun) {
  ASSERT_TRUE(SUCCEEDED(m_pControl->Pause()));
  OAFilterState state;
  // The renderer completes its pause once the first sample arrived.
  EXPECT_EQ(S_OK, m_pControl->GetState(kWaitMs, &state));
  EXPECT_EQ(State_Paused, state);
  // The paused renderer keeps the first sample, so the buffers run out and the source cannot
  // deliver all its samples. This wait is meant to time out, hence the short limit.
  EXPECT_FALSE(m_pSource->WaitForDone(100));
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  EXPECT_TRUE(m_pSource->WaitForDone(kWaitMs));
}

TEST_F(PeersTest, SeekingOnTheOutputPinReachesTheSource) {
  ComPtr<IMediaSeeking> pSeeking;
  ASSERT_EQ(S_OK, m_pTransform->OutputPin()->QueryInterface(IID_IMediaSeeking, &pSeeking));
  LONGLONG tDuration = 0;
  EXPECT_EQ(S_OK, pSeeking->GetDuration(&tDuration));
  EXPECT_EQ(20 * kSampleTime, tDuration);
  GUID format = GUID_NULL;
  EXPECT_EQ(S_OK, pSeeking->GetTimeFormat(&format));
  EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_MEDIA_TIME, format));
  LONGLONG tStart = 15 * kSampleTime;
  // The seek is made while the graph is stopped, so the run below starts at the new position.
  ASSERT_EQ(S_OK, pSeeking->SetPositions(&tStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning));
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  LONGLONG tCurrent = 0;
  EXPECT_EQ(S_OK, pSeeking->GetCurrentPosition(&tCurrent));
  // After completion the position stands at the end, 20 sample times, and not at the 15 that was
  // set.
  EXPECT_EQ(tDuration, tCurrent);
  CAutoLock lock(&m_record.m_cs);
  // Of samples 0 to 19 only 15 to 19 remain after the seek, which makes five.
  ASSERT_EQ(5u, m_record.m_data.size());
  EXPECT_EQ(tStart, m_record.m_starts.front());

  // IMediaPosition goes upstream as well; the source does not answer it.
  ComPtr<IMediaPosition> pPosition;
  ASSERT_EQ(S_OK, m_pTransform->OutputPin()->QueryInterface(IID_IMediaPosition, &pPosition));
  REFTIME dLength = 0;
  EXPECT_EQ(E_NOTIMPL, pPosition->get_Duration(&dLength));
}

// The Null Renderer asks upstream for the stop position while it takes the
// end of stream, which the transform delivers under its receive lock; a Stop
// at that moment holds the filter lock and waits for the receive lock. The
// seeking pass-through must therefore not need the filter lock.
TEST_F(GraphTest, StopRightAfterCompletionNeverHangs) {
  ComPtr<IBaseFilter> pNull;
  ASSERT_EQ(S_OK, AddFilterByClsid(m_pGraph.Get(), CLSID_WineNullRenderer, L"Null", &pNull));
  ConnectSource();
  ASSERT_EQ(S_OK, ConnectFilters(m_pGraph.Get(), m_pTransform.Get(), pNull.Get()));
  m_pSource->SetSamples(MakeSamples(2));
  struct Stopper {
    // The thread gets a bare interface pointer without a reference of its own. That holds because
    // the loop either waits for the thread to end or terminates the process.
    static DWORD WINAPI Run(void *pv) { return static_cast<IMediaControl *>(pv)->Stop(); }
  };
  // Whether Stop meets the end of stream on its way through the transform depends on timing, so
  // one pass proves little and the sequence is repeated.
  for (int i = 0; i < 40; i++) {
    SCOPED_TRACE(i);
    long lCode = 0;
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    ASSERT_EQ(S_OK, m_pEvent->WaitForCompletion(kWaitMs, &lCode));
    // Stop runs on a thread of its own so that a deadlock shows as a timed-out wait instead of
    // blocking the test itself.
    HANDLE hThread = CreateThread(nullptr, 0, Stopper::Run, m_pControl.Get(), 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    const DWORD dw = WaitForSingleObject(hThread, kWaitMs);
    CloseHandle(hThread);
    if (dw != WAIT_OBJECT_0) {
      ADD_FAILURE() << "Stop hung";
      // Returning from the test would tear the graph down while the other thread is still stuck
      // inside it, so the process ends here.
      TerminateProcess(GetCurrentProcess(), 3);  // the graph is deadlocked
    }
  }
}
