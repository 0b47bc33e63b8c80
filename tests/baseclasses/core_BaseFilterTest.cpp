// CBaseFilter: the state machine over its pins, the clock, graph
// membership and events in the runtime's filter graph, pin enumeration and
// lookup, and registration through IAMovieSetup.
#include <string.h>
#include "core_TestModuleIds.h"
#include "core_TestSupport.h"

namespace {

// A pin that counts the state changes its filter hands it.
class CCountingPin : public CBasePin {
public:
  CCountingPin(CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName,
               PIN_DIRECTION dir)
      : CBasePin(TEXT("Counting pin"), pFilter, pLock, phr, pName, dir) {}

  HRESULT CheckMediaType(const CMediaType *pmt) override {
    // The subtype is not looked at, so both types that GetMediaType offers are accepted. S_FALSE
    // is the refusal.
    return IsEqualGUID(*pmt->Type(), MEDIATYPE_FrameworkTest) ? S_OK : S_FALSE;
  }
  HRESULT Active() override {
    m_cActive++;
    // Returns whatever the test put in m_hrActive, which lets a test make activation fail without
    // a real allocator.
    return m_hrActive;
  }
  HRESULT Inactive() override {
    m_cInactive++;
    return CBasePin::Inactive();
  }
  // Two preferred types, told apart by their subtypes and format bytes.
  HRESULT GetMediaType(int iPosition, CMediaType *pmt) override {
    // Two types exist, at positions 0 and 1. VFW_S_NO_MORE_ITEMS is a success code, so the end of
    // the list has to be told from S_OK by comparing values and not with FAILED.
    if (iPosition < 0 || iPosition > 1) {
      return VFW_S_NO_MORE_ITEMS;
    }
    pmt->SetType(&MEDIATYPE_FrameworkTest);
    pmt->SetSubtype(iPosition == 0 ? &MEDIASUBTYPE_FrameworkTestIn
                                   : &MEDIASUBTYPE_FrameworkTestOut);
    // The first format byte repeats the position, giving 00 5A and 01 5A, so a test can tell from
    // the format block alone which type it received.
    const BYTE format[] = {static_cast<BYTE>(iPosition), 0x5A};
    return pmt->SetFormat(format, sizeof(format)) ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME tStart) override {
    m_cRun++;
    m_tRun = tStart;
    return S_OK;
  }

  int m_cActive = 0;
  int m_cInactive = 0;
  int m_cRun = 0;
  // Starts at -1 so that a pin that was never run differs from one run with a start time of 0.
  REFERENCE_TIME m_tRun = -1;
  HRESULT m_hrActive = S_OK;
};

// Two pins: "In" and "Out".
class CTwoPinFilter : public CBaseFilter {
public:
  // Both pins report through the same HRESULT, so the creator checks it once after construction.
  // The pins and the base share one lock.
  explicit CTwoPinFilter(HRESULT *phr)
      : CBaseFilter(TEXT("Two-pin filter"), nullptr, &m_csFilter, CLSID_FrameworkTestFilter),
        m_in(this, &m_csFilter, phr, L"In", PINDIR_INPUT),
        m_out(this, &m_csFilter, phr, L"Out", PINDIR_OUTPUT) {}
  int GetPinCount() override { return 2; }
  CBasePin *GetPin(int n) override {
    // An index other than 0 or 1 gives null. The order here is the order in which the enumerator
    // hands out the pins.
    return n == 0 ? static_cast<CBasePin *>(&m_in) : n == 1 ? &m_out : nullptr;
  }
  using CBaseFilter::m_pSink;
  using CBaseFilter::m_tStart;

  // Declared ahead of the pins, so it is constructed before them and destroyed after them; they
  // hold its address throughout.
  CCritSec m_csFilter;
  CCountingPin m_in;
  CCountingPin m_out;
};

// Major type, subtype and format type are all set, so the connection can be proposed with exactly
// this type and needs no search through the pins' preferred types.
CMediaType TestType() {
  CMediaType mt(&MEDIATYPE_FrameworkTest);
  mt.SetSubtype(&MEDIASUBTYPE_FrameworkTestIn);
  mt.SetFormatType(&FORMAT_None);
  return mt;
}

// An upstream and a downstream filter; the upstream's output pin feeds the
// downstream's input pin once Connect() is called. Nothing of the
// framework may outlive a test.
class CBaseFilterTest : public CComTest {
protected:
  void SetUp() override {
    CComTest::SetUp();
    // Read before the filters exist, so that TearDown can demand the same number once they are
    // gone.
    m_cObjectsBefore = CBaseObject::ObjectsActive();
    HRESULT hr = S_OK;
    m_pUp = new CTwoPinFilter(&hr);
    // A new object starts with a count of zero. This takes it to one, the fixture's own reference,
    // which TearDown gives back.
    m_pUp->NonDelegatingAddRef();
    m_pDown = new CTwoPinFilter(&hr);
    m_pDown->NonDelegatingAddRef();
    ASSERT_EQ(S_OK, hr);
  }
  void TearDown() override {
    // Both filters are stopped first because a pin refuses to disconnect while its filter is
    // paused or running.
    m_pUp->Stop();
    m_pDown->Stop();
    // Connected pins hold references on each other, and a reference on a pin counts on its filter.
    // Both ends must therefore let go before the releases below can reach zero.
    if (m_pUp->m_out.IsConnected()) {
      m_pUp->m_out.Disconnect();
      m_pDown->m_in.Disconnect();
    }
    // A result of zero means the filter has just been destroyed, so the pointer must not be used
    // after this. Any other value means a test kept a reference.
    EXPECT_EQ(0u, m_pUp->NonDelegatingRelease()) << "a reference was leaked";
    EXPECT_EQ(0u, m_pDown->NonDelegatingRelease()) << "a reference was leaked";
    EXPECT_EQ(m_cObjectsBefore, CBaseObject::ObjectsActive());
    CComTest::TearDown();
  }
  // An ASSERT in a helper leaves only the helper. If the connection fails, the test is marked as
  // failed but carries on with unconnected pins.
  void Connect() {
    const CMediaType mt = TestType();
    ASSERT_EQ(S_OK, static_cast<IPin *>(&m_pUp->m_out)->Connect(&m_pDown->m_in, &mt));
  }
  FILTER_STATE State(IBaseFilter *pFilter) {
    // No valid state has the value -1, so a GetState that returned S_OK without writing anything
    // could not pass for State_Stopped, which is 0.
    FILTER_STATE state = static_cast<FILTER_STATE>(-1);
    EXPECT_EQ(S_OK, pFilter->GetState(0, &state));
    return state;
  }

  LONG m_cObjectsBefore = 0;
  CTwoPinFilter *m_pUp = nullptr;
  CTwoPinFilter *m_pDown = nullptr;
};

TEST_F(CBaseFilterTest, StartsStopped) {
  EXPECT_EQ(State_Stopped, State(m_pUp));
  EXPECT_EQ(E_POINTER, m_pUp->GetState(0, nullptr));
  EXPECT_FALSE(m_pUp->IsActive());
}

TEST_F(CBaseFilterTest, PauseFromStoppedActivatesConnectedPinsOnce) {
  Connect();
  ASSERT_EQ(S_OK, m_pUp->Pause());
  EXPECT_EQ(State_Paused, State(m_pUp));
  EXPECT_TRUE(m_pUp->IsActive());
  EXPECT_EQ(1, m_pUp->m_out.m_cActive);
  EXPECT_EQ(0, m_pUp->m_in.m_cActive) << "an unconnected pin stays inactive";
  // The second Pause finds the filter already paused, so the count of 1 from the first call must
  // stand.
  ASSERT_EQ(S_OK, m_pUp->Pause());
  EXPECT_EQ(1, m_pUp->m_out.m_cActive) << "paused to paused changes no pin";
}

TEST_F(CBaseFilterTest, StopDeactivatesEveryPin) {
  Connect();
  ASSERT_EQ(S_OK, m_pUp->Pause());
  ASSERT_EQ(S_OK, m_pUp->Stop());
  EXPECT_EQ(State_Stopped, State(m_pUp));
  EXPECT_EQ(1, m_pUp->m_out.m_cInactive);
  // The input pin was never connected, yet it is told to go inactive. Stop does not skip
  // unconnected pins the way Pause does.
  EXPECT_EQ(1, m_pUp->m_in.m_cInactive);
}

TEST_F(CBaseFilterTest, RunFromStoppedPausesFirst) {
  Connect();
  // Run on a stopped filter goes through Pause, which activates the output pin, and then hands the
  // pin the start time: one Active, one Run, with 1234 stored in both the pin and the filter.
  ASSERT_EQ(S_OK, m_pUp->Run(1234));
  EXPECT_EQ(State_Running, State(m_pUp));
  EXPECT_EQ(1, m_pUp->m_out.m_cActive);
  EXPECT_EQ(1, m_pUp->m_out.m_cRun);
  EXPECT_EQ(1234, m_pUp->m_out.m_tRun);
  EXPECT_EQ(1234, m_pUp->m_tStart);
  EXPECT_EQ(0, m_pUp->m_in.m_cRun);
  ASSERT_EQ(S_OK, m_pUp->Run(5678));
  EXPECT_EQ(1, m_pUp->m_out.m_cRun) << "running to running changes no pin";
  ASSERT_EQ(S_OK, m_pUp->Pause());
  // Resuming from paused brings a second Run with the new start time 9, but no second Active,
  // because the pins stayed active through the pause.
  ASSERT_EQ(S_OK, m_pUp->Run(9));
  EXPECT_EQ(1, m_pUp->m_out.m_cActive);
  EXPECT_EQ(2, m_pUp->m_out.m_cRun);
  EXPECT_EQ(9, m_pUp->m_out.m_tRun);
}

TEST_F(CBaseFilterTest, FailedActivationLeavesTheFilterStopped) {
  Connect();
  // The pin's error must come back unchanged from Pause, and also from Run, which pauses first.
  // Because that pause fails, the pin's Run is not reached and its count stays at 0.
  m_pUp->m_out.m_hrActive = VFW_E_NO_ALLOCATOR;
  EXPECT_EQ(VFW_E_NO_ALLOCATOR, m_pUp->Pause());
  EXPECT_EQ(State_Stopped, State(m_pUp));
  EXPECT_EQ(VFW_E_NO_ALLOCATOR, m_pUp->Run(0));
  EXPECT_EQ(State_Stopped, State(m_pUp));
  EXPECT_EQ(0, m_pUp->m_out.m_cRun);
}

TEST_F(CBaseFilterTest, HoldsTheClockItIsGiven) {
  ComPtr<IReferenceClock> pClock;
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                             reinterpret_cast<void **>(pClock.GetAddressOf())));
  ComPtr<IReferenceClock> pGot;
  ASSERT_EQ(S_OK, m_pUp->GetSyncSource(pGot.GetAddressOf()));
  EXPECT_EQ(nullptr, pGot);
  // The baseline for the counts below: storing the clock adds one, and the pointer returned by
  // GetSyncSource adds another for its caller, giving cRef + 2.
  const ULONG cRef = RefCount(pClock.Get());
  ASSERT_EQ(S_OK, m_pUp->SetSyncSource(pClock.Get()));
  EXPECT_EQ(cRef + 1, RefCount(pClock.Get()));
  ASSERT_EQ(S_OK, m_pUp->GetSyncSource(pGot.GetAddressOf()));
  EXPECT_EQ(pClock.Get(), pGot.Get());
  EXPECT_EQ(cRef + 2, RefCount(pClock.Get()));
  pGot.Reset();
  // A null clock is a valid setting and makes the filter drop the reference it held.
  ASSERT_EQ(S_OK, m_pUp->SetSyncSource(nullptr));
  EXPECT_EQ(cRef, RefCount(pClock.Get()));
  {
    // This filter is destroyed at the end of the block with the clock still set, so the destructor
    // has to do the release.
    ComPtr<IBaseFilter> pOther = new CPinlessFilter();
    ASSERT_EQ(S_OK, pOther->SetSyncSource(pClock.Get()));
  }
  EXPECT_EQ(cRef, RefCount(pClock.Get())) << "a destroyed filter releases its clock";
}

TEST_F(CBaseFilterTest, EnumeratesItsPinsInOrder) {
  ComPtr<IEnumPins> pEnum;
  ASSERT_EQ(S_OK, m_pUp->EnumPins(pEnum.GetAddressOf()));
  IPin *apPins[3] = {};
  ULONG cFetched = 0;
  // Asking for 3 of 2 pins gives S_FALSE with a count of 2. The two pins are still delivered, each
  // with a reference that the caller must release.
  EXPECT_EQ(S_FALSE, pEnum->Next(3, apPins, &cFetched));
  ASSERT_EQ(2u, cFetched);
  EXPECT_EQ(static_cast<IPin *>(&m_pUp->m_in), apPins[0]);
  EXPECT_EQ(static_cast<IPin *>(&m_pUp->m_out), apPins[1]);
  apPins[0]->Release();
  apPins[1]->Release();
  // The count pointer may be null when a single item is requested, since S_OK or S_FALSE then says
  // it all.
  EXPECT_EQ(S_FALSE, pEnum->Next(1, apPins, nullptr));

  EXPECT_EQ(S_OK, pEnum->Reset());
  // After Reset and Skip(1) the position is 1, so a clone that copies the position returns "Out"
  // first, where one that began afresh would return "In".
  EXPECT_EQ(S_OK, pEnum->Skip(1));
  ComPtr<IEnumPins> pClone;
  ASSERT_EQ(S_OK, pEnum->Clone(pClone.GetAddressOf()));
  ASSERT_EQ(S_OK, pClone->Next(1, apPins, nullptr));
  EXPECT_EQ(static_cast<IPin *>(&m_pUp->m_out), apPins[0]) << "the clone starts where it was";
  apPins[0]->Release();
  EXPECT_EQ(S_FALSE, pEnum->Skip(5));
  // With more than one item requested a null count pointer is refused, because the caller could
  // not learn how many pins it had been given.
  EXPECT_EQ(E_POINTER, pEnum->Next(2, apPins, nullptr));
}

TEST_F(CBaseFilterTest, EnumeratorNoticesAChangedPinList) {
  ComPtr<IEnumPins> pEnum;
  ASSERT_EQ(S_OK, m_pUp->EnumPins(pEnum.GetAddressOf()));
  // Stands for a filter that adds or removes pins. The enumerator compares versions, and Next,
  // Skip and Clone refuse to go on until Reset takes up the new one.
  m_pUp->IncrementPinVersion();
  IPin *pPin = nullptr;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, &pPin, nullptr));
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Skip(1));
  ComPtr<IEnumPins> pClone;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Clone(pClone.GetAddressOf()));
  EXPECT_EQ(nullptr, pClone);
  EXPECT_EQ(S_OK, pEnum->Reset());
  ASSERT_EQ(S_OK, pEnum->Next(1, &pPin, nullptr));
  pPin->Release();
}

TEST_F(CBaseFilterTest, EnumeratorKeepsTheFilterAlive) {
  const ULONG cRef = RefCount(static_cast<IBaseFilter *>(m_pUp));
  ComPtr<IEnumPins> pEnum;
  ASSERT_EQ(S_OK, m_pUp->EnumPins(pEnum.GetAddressOf()));
  // The enumerator needs the filter for as long as it exists, so it holds one reference and
  // returns it when destroyed.
  EXPECT_EQ(cRef + 1, RefCount(static_cast<IBaseFilter *>(m_pUp)));
  pEnum.Reset();
  EXPECT_EQ(cRef, RefCount(static_cast<IBaseFilter *>(m_pUp)));
}

TEST_F(CBaseFilterTest, EnumeratesAPinsTypesAsOwnedCopies) {
  ComPtr<IEnumMediaTypes> pEnum;
  ASSERT_EQ(S_OK, m_pUp->m_out.EnumMediaTypes(pEnum.GetAddressOf()));
  AM_MEDIA_TYPE *apTypes[3] = {};
  ULONG cFetched = 0;
  EXPECT_EQ(S_FALSE, pEnum->Next(3, apTypes, &cFetched));
  ASSERT_EQ(2u, cFetched);
  for (ULONG i = 0; i < cFetched; i++) {
    EXPECT_EQ(i == 0 ? MEDIASUBTYPE_FrameworkTestIn : MEDIASUBTYPE_FrameworkTestOut,
              apTypes[i]->subtype);
    ASSERT_EQ(2u, apTypes[i]->cbFormat);
    EXPECT_EQ(i, apTypes[i]->pbFormat[0]);
    // The structure and its format block were allocated for the caller, and DeleteMediaType frees
    // both.
    DeleteMediaType(apTypes[i]);
  }
  EXPECT_EQ(S_OK, pEnum->Reset());
  EXPECT_EQ(S_OK, pEnum->Skip(1));
  ComPtr<IEnumMediaTypes> pClone;
  ASSERT_EQ(S_OK, pEnum->Clone(pClone.GetAddressOf()));
  ASSERT_EQ(S_OK, pClone->Next(1, apTypes, nullptr));
  EXPECT_EQ(MEDIASUBTYPE_FrameworkTestOut, apTypes[0]->subtype) << "the clone starts where it was";
  DeleteMediaType(apTypes[0]);
  // The original stands at position 1 with one type left, so skipping two runs off the end, and
  // the Next that follows finds nothing.
  EXPECT_EQ(S_FALSE, pEnum->Skip(2));
  EXPECT_EQ(S_FALSE, pEnum->Next(1, apTypes, nullptr));
}

TEST_F(CBaseFilterTest, TypeEnumeratorNoticesAChangedTypeList) {
  ComPtr<IEnumMediaTypes> pEnum;
  ASSERT_EQ(S_OK, m_pUp->m_out.EnumMediaTypes(pEnum.GetAddressOf()));
  // One reference is the fixture's and one the enumerator's. The enumerator refers to the pin, but
  // the pin's count is kept by the filter.
  EXPECT_EQ(RefCount(static_cast<IBaseFilter *>(m_pUp)), 2u) << "the enumerator holds the pin";
  m_pUp->m_out.IncrementTypeVersion();
  AM_MEDIA_TYPE *pmt = nullptr;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, &pmt, nullptr));
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Skip(1));
  ComPtr<IEnumMediaTypes> pClone;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Clone(pClone.GetAddressOf()));
  EXPECT_EQ(S_OK, pEnum->Reset());
  ASSERT_EQ(S_OK, pEnum->Next(1, &pmt, nullptr));
  DeleteMediaType(pmt);
}

TEST_F(CBaseFilterTest, FindsPinsByTheirIds) {
  ComPtr<IPin> pPin;
  ASSERT_EQ(S_OK, m_pUp->FindPin(L"Out", pPin.GetAddressOf()));
  EXPECT_EQ(static_cast<IPin *>(&m_pUp->m_out), pPin.Get());
  IPin *pMissing = reinterpret_cast<IPin *>(1);
  // "Output" begins with "Out", so a lookup that compared only a prefix would wrongly succeed. The
  // pointer starts at 1 to show that a failed lookup really clears it.
  EXPECT_EQ(VFW_E_NOT_FOUND, m_pUp->FindPin(L"Output", &pMissing));
  EXPECT_EQ(nullptr, pMissing);
  EXPECT_EQ(E_POINTER, m_pUp->FindPin(nullptr, &pMissing));
}

TEST_F(CBaseFilterTest, ReportsClassAndNoVendorInfo) {
  CLSID clsid = CLSID_NULL;
  EXPECT_EQ(S_OK, m_pUp->GetClassID(&clsid));
  EXPECT_EQ(CLSID_FrameworkTestFilter, clsid);
  LPWSTR pInfo = nullptr;
  EXPECT_EQ(E_NOTIMPL, m_pUp->QueryVendorInfo(&pInfo));
}

TEST_F(CBaseFilterTest, NotifyEventOutsideAGraphIsNotImplemented) {
  // Events go to the graph's sink, and a filter that has not joined a graph has none.
  EXPECT_EQ(E_NOTIMPL, m_pUp->NotifyEvent(EC_USERABORT, 0, 0));
}

// Membership and events in the runtime's filter graph manager.
class CBaseFilterGraphTest : public CBaseFilterTest {
protected:
  void SetUp() override {
    CBaseFilterTest::SetUp();
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void **>(m_pGraph.GetAddressOf())));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEvent,
                                             reinterpret_cast<void **>(m_pEvent.GetAddressOf())));
    // Taken after the event interface has been obtained and before the filters are added, so that
    // a later difference comes from membership or from the test itself.
    m_cGraphRef = RefCount(m_pGraph.Get());
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pUp, L"Upstream"));
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pDown, L"Downstream"));
  }
  void TearDown() override {
    // The filters leave the graph before the base fixture runs, for the graph's references would
    // keep them from reaching zero. The null check covers a SetUp that stopped before the graph
    // was created.
    m_pEvent.Reset();
    if (m_pGraph) {
      m_pGraph->RemoveFilter(m_pUp);
      m_pGraph->RemoveFilter(m_pDown);
      m_pGraph.Reset();
    }
    CBaseFilterTest::TearDown();
  }
  // The next event, waited for at most a second.
  long NextEvent(LONG_PTR *pParam1, LONG_PTR *pParam2) {
    long lCode = 0;
    // A timeout or failure gives 0, which is neither of the event codes tested here.
    if (m_pEvent->GetEvent(&lCode, pParam1, pParam2, 1000) != S_OK) {
      return 0;
    }
    // The parameters are freed before the caller sees them, so it may compare their values but not
    // follow them as pointers.
    m_pEvent->FreeEventParams(lCode, *pParam1, *pParam2);
    return lCode;
  }

  ComPtr<IGraphBuilder> m_pGraph;
  ComPtr<IMediaEvent> m_pEvent;
  ULONG m_cGraphRef = 0;
};

TEST_F(CBaseFilterGraphTest, AddFilterJoinsTheGraph) {
  FILTER_INFO info = {};
  ASSERT_EQ(S_OK, m_pUp->QueryFilterInfo(&info));
  EXPECT_STREQ(L"Upstream", info.achName);
  ComPtr<IFilterGraph> pFilterGraph;
  ASSERT_EQ(S_OK, m_pGraph.As(&pFilterGraph));
  EXPECT_EQ(pFilterGraph.Get(), info.pGraph);
  EXPECT_EQ(pFilterGraph.Get(), m_pUp->GetFilterGraph());
  ASSERT_NE(nullptr, info.pGraph);
  // The two extra references are pFilterGraph's and the one in info.pGraph. GetFilterGraph, called
  // in between, adds none.
  EXPECT_EQ(m_cGraphRef + 2, RefCount(m_pGraph.Get())) << "QueryFilterInfo's reference only";
  info.pGraph->Release();
  EXPECT_EQ(m_cGraphRef + 1, RefCount(m_pGraph.Get()));
}

TEST_F(CBaseFilterGraphTest, MembershipHoldsNoReferenceOnTheGraph) {
  // The graph holds references on its filters. If they held one on the graph in return, the cycle
  // would keep all of them alive.
  EXPECT_EQ(m_cGraphRef, RefCount(m_pGraph.Get()));
  EXPECT_NE(nullptr, m_pUp->m_pSink);
}

TEST_F(CBaseFilterGraphTest, RemoveFilterLeavesTheGraph) {
  ASSERT_EQ(S_OK, m_pGraph->RemoveFilter(m_pUp));
  FILTER_INFO info = {};
  // Starts at a non-null value, so the check below proves that QueryFilterInfo wrote null and did
  // not merely leave the field alone.
  info.pGraph = reinterpret_cast<IFilterGraph *>(1);
  ASSERT_EQ(S_OK, m_pUp->QueryFilterInfo(&info));
  EXPECT_EQ(nullptr, info.pGraph);
  EXPECT_STREQ(L"", info.achName);
  EXPECT_EQ(E_NOTIMPL, m_pUp->NotifyEvent(EC_USERABORT, 0, 0));
}

TEST_F(CBaseFilterGraphTest, NotifyEventReachesTheApplication) {
  ASSERT_EQ(S_OK, m_pUp->NotifyEvent(EC_ERRORABORT, E_FAIL, 0));
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  EXPECT_EQ(EC_ERRORABORT, NextEvent(&p1, &p2));
  // The parameter is as wide as a pointer; narrowing it to HRESULT recovers the 32-bit code
  // however it was extended.
  EXPECT_EQ(E_FAIL, static_cast<HRESULT>(p1));
}

TEST_F(CBaseFilterGraphTest, CompletionNamesTheFilter) {
  // By default the graph manager deals with EC_COMPLETE itself and waits for all streams to
  // finish. Cancelling that lets the filter's own event through.
  ASSERT_EQ(S_OK, m_pEvent->CancelDefaultHandling(EC_COMPLETE));
  ASSERT_EQ(S_OK, m_pUp->NotifyEvent(EC_COMPLETE, S_OK, 0));
  LONG_PTR p1 = -1;
  LONG_PTR p2 = 0;
  EXPECT_EQ(EC_COMPLETE, NextEvent(&p1, &p2));
  EXPECT_EQ(S_OK, static_cast<HRESULT>(p1));
  // The test passed 0 as the second parameter, so the pointer found here was filled in by the
  // filter on the way to the graph.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(m_pUp)), p2);
}

TEST_F(CBaseFilterGraphTest, GraphDrivesTheStates) {
  const CMediaType mt = TestType();
  ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(&m_pUp->m_out, &m_pDown->m_in, &mt));
  ComPtr<IMediaFilter> pGraphFilter;
  ASSERT_EQ(S_OK, m_pGraph.As(&pGraphFilter));
  // Without a clock the graph does not choose one itself, and the run does not depend on a
  // reference clock.
  ASSERT_EQ(S_OK, pGraphFilter->SetSyncSource(nullptr));
  ComPtr<IMediaControl> pControl;
  ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl,
                                           reinterpret_cast<void **>(pControl.GetAddressOf())));
  ASSERT_EQ(S_OK, pControl->Run());
  OAFilterState state = State_Stopped;
  // Run may return before the change of state is complete, so this waits up to two seconds for it.
  EXPECT_EQ(S_OK, pControl->GetState(2000, &state));
  EXPECT_EQ(State_Running, state);
  EXPECT_EQ(State_Running, State(m_pUp));
  EXPECT_EQ(State_Running, State(m_pDown));
  EXPECT_EQ(1, m_pUp->m_out.m_cActive);
  EXPECT_EQ(1, m_pDown->m_in.m_cRun);
  ASSERT_EQ(S_OK, pControl->Stop());
  EXPECT_EQ(State_Stopped, State(m_pUp));
  // At least one, not exactly one: the test does not fix how often the graph stops a filter.
  EXPECT_LE(1, m_pDown->m_in.m_cInactive);
  // A connection has two ends, and each is disconnected by a call of its own. TearDown then finds
  // nothing connected.
  ASSERT_EQ(S_OK, m_pGraph->Disconnect(&m_pUp->m_out));
  ASSERT_EQ(S_OK, m_pGraph->Disconnect(&m_pDown->m_in));
}

// IAMovieSetup files the filter's own setup data, if it has any.
WCHAR g_szSetupPin[] = L"Input";
const AMOVIESETUP_MEDIATYPE g_SetupType = {&MEDIATYPE_FrameworkTest, &MEDIASUBTYPE_FrameworkTestIn};
const AMOVIESETUP_PIN g_SetupPin = {g_szSetupPin, FALSE,   FALSE, FALSE,       FALSE,
                                    &CLSID_NULL,  nullptr, 1,     &g_SetupType};
// Uses a class ID other than the filter module's, so the entries counted here are not confused
// with that module's registration.
AMOVIESETUP_FILTER g_SetupFilter = {&CLSID_FrameworkTestUnknown, L"Framework setup test",
                                    kTestFilterMerit, 1, &g_SetupPin};

class CFilterSetupTest : public CComTest {};

TEST_F(CFilterSetupTest, WithoutSetupDataRegistersNothing) {
  ComPtr<IBaseFilter> pFilter = new CPinlessFilter();
  ComPtr<IAMovieSetup> pSetup;
  ASSERT_EQ(S_OK, pFilter.As(&pSetup));
  // S_FALSE is a success code, so a caller that tests with FAILED treats a filter without setup
  // data as registered without trouble.
  EXPECT_EQ(S_FALSE, pSetup->Register());
  EXPECT_EQ(S_FALSE, pSetup->Unregister());
}

TEST_F(CFilterSetupTest, SetupDataGoesToTheMapper) {
  ComPtr<IBaseFilter> pFilter = new CPinlessFilter(nullptr, &g_SetupFilter);
  ComPtr<IAMovieSetup> pSetup;
  ASSERT_EQ(S_OK, pFilter.As(&pSetup));
  ASSERT_EQ(S_OK, pSetup->Register());
  EXPECT_EQ(1, MapperEntries(CLSID_FrameworkTestUnknown, kTestFilterMerit));
  ASSERT_EQ(S_OK, pSetup->Unregister());
  EXPECT_EQ(0, MapperEntries(CLSID_FrameworkTestUnknown, 0));
  EXPECT_EQ(S_OK, pSetup->Unregister()) << "removing what is not there";
}

}  // namespace
