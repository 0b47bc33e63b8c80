// The connection protocol of the transform's pins, and the output pin's
// allocator decision, in the runtime's graph.
#include "graph_Support.h"

// Reads the pin's name and checks that the query succeeds; a failure is reported at the call, and
// an empty name then fails the caller's comparison too.
static std::wstring PinName(IPin *pPin) {
  PIN_INFO info = {};
  EXPECT_EQ(S_OK, pPin->QueryPinInfo(&info));
  // QueryPinInfo returns the owning filter with a reference added, which has to be given back or
  // the filter would outlive the test.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

static std::wstring PinId(IPin *pPin) {
  LPWSTR pId = nullptr;
  EXPECT_EQ(S_OK, pPin->QueryId(&pId));
  // The id is copied before its memory is freed. A failed QueryId leaves the pointer null, which
  // becomes an empty string, and CoTaskMemFree accepts null.
  std::wstring id = pId ? pId : L"";
  CoTaskMemFree(pId);
  return id;
}

TEST_F(GraphTest, PinsAreNamedAndFoundById) {
  EXPECT_EQ(L"XForm In", PinName(m_pTransform->InputPin()));
  EXPECT_EQ(L"XForm Out", PinName(m_pTransform->OutputPin()));
  EXPECT_EQ(L"In", PinId(m_pTransform->InputPin()));
  EXPECT_EQ(L"Out", PinId(m_pTransform->OutputPin()));
  ComPtr<IPin> pPin;
  ASSERT_EQ(S_OK, m_pTransform->FindPin(L"Out", &pPin));
  EXPECT_EQ(m_pTransform->OutputPin(), pPin.Get());
  // FindPin goes by id, not by display name: "XForm Out" is the name of the same pin that "Out"
  // has just found.
  EXPECT_EQ(VFW_E_NOT_FOUND, m_pTransform->FindPin(L"XForm Out", &pPin));
  PIN_INFO info = {};
  ASSERT_EQ(S_OK, m_pTransform->InputPin()->QueryPinInfo(&info));
  EXPECT_EQ(static_cast<IBaseFilter *>(m_pTransform.Get()), info.pFilter);
  EXPECT_EQ(PINDIR_INPUT, info.dir);
  info.pFilter->Release();
}

TEST_F(GraphTest, UnconnectedPinsSayNotConnected) {
  // The pointer starts as a non-null dummy, so the null check below proves that the failing call
  // clears its output instead of leaving it alone.
  IPin *pPeer = reinterpret_cast<IPin *>(1);
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pTransform->InputPin()->ConnectedTo(&pPeer));
  EXPECT_EQ(nullptr, pPeer);
  AM_MEDIA_TYPE mt;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pTransform->OutputPin()->ConnectionMediaType(&mt));
  // Nothing to offer and nothing acceptable downstream before the input.
  ComPtr<IEnumMediaTypes> pEnum;
  ASSERT_EQ(S_OK, m_pTransform->OutputPin()->EnumMediaTypes(&pEnum));
  AM_MEDIA_TYPE *pmt = nullptr;
  EXPECT_EQ(S_FALSE, pEnum->Next(1, &pmt, nullptr));
  const CMediaType pcm = PcmType(kRate);
  EXPECT_EQ(S_FALSE, m_pTransform->OutputPin()->QueryAccept(&pcm));
  // Seeking has nowhere to go without an upstream pin.
  ComPtr<IMediaSeeking> pSeeking;
  ASSERT_EQ(S_OK, m_pTransform->OutputPin()->QueryInterface(IID_IMediaSeeking, &pSeeking));
  LONGLONG tDuration = 0;
  EXPECT_EQ(E_NOTIMPL, pSeeking->GetDuration(&tDuration));
}

TEST_F(GraphTest, OutputRefusesToConnectBeforeTheInput) {
  HRESULT hr = S_OK;
  m_pSink = Adopt(CCollectSink::Create(&hr));
  ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pSink.Get(), L"Sink"));
  EXPECT_EQ(E_UNEXPECTED, m_pTransform->OutputPin()->Connect(m_pSink->InputPin(), nullptr));
  EXPECT_FALSE(m_pSink->InputPin()->ConnectedTo(nullptr) == S_OK);
}

TEST_F(GraphTest, InputRefusesWhatCheckInputTypeRefuses) {
  // The refused rate equals the rate offered, so CheckInputType fails for it. The three entry
  // points report that differently: QueryAccept says S_FALSE, ReceiveConnection rejects the type,
  // and a connect without a type runs out of candidates.
  m_pTransform->m_nRefusedRate = kRate;
  const CMediaType pcm = PcmType(kRate);
  EXPECT_EQ(S_FALSE, m_pTransform->InputPin()->QueryAccept(&pcm));
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED,
            m_pTransform->InputPin()->ReceiveConnection(m_pSource->OutputPin(), &pcm));
  EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES,
            m_pSource->OutputPin()->Connect(m_pTransform->InputPin(), nullptr));
  // With the refusal lifted the same type passes, so the failed attempts left nothing behind on
  // the pin.
  m_pTransform->m_nRefusedRate = 0;
  EXPECT_EQ(S_OK, m_pTransform->InputPin()->QueryAccept(&pcm));
}

TEST_F(GraphTest, ConnectsWithAFullTypeDisconnectsAndReconnects) {
  // No refused rate is set in this test, so CheckInputType has no objection to 11025 Hz and the
  // refusal comes from the source's end.
  const CMediaType other = PcmType(11025);
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED,
            m_pSource->OutputPin()->Connect(m_pTransform->InputPin(), &other));
  const CMediaType pcm = PcmType(kRate);
  ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(m_pSource->OutputPin(), m_pTransform->InputPin(), &pcm));
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED,
            m_pSource->OutputPin()->Connect(m_pTransform->InputPin(), &pcm));
  AM_MEDIA_TYPE mt;
  ASSERT_EQ(S_OK, m_pTransform->InputPin()->ConnectionMediaType(&mt));
  EXPECT_TRUE(CMediaType(mt) == pcm);
  // ConnectionMediaType gives the caller its own format block, which must be freed here. The
  // comparison above works on a temporary copy.
  FreeMediaType(mt);
  ComPtr<IPin> pPeer;
  ASSERT_EQ(S_OK, m_pTransform->InputPin()->ConnectedTo(&pPeer));
  EXPECT_EQ(m_pSource->OutputPin(), pPeer.Get());
  pPeer.Reset();

  // Disconnect on the graph acts on one pin, so both ends need a call. The S_FALSE that follows
  // shows that a second disconnect is harmless, and BuildWithSink then has to connect the same
  // pins afresh.
  ASSERT_EQ(S_OK, m_pGraph->Disconnect(m_pTransform->InputPin()));
  ASSERT_EQ(S_OK, m_pGraph->Disconnect(m_pSource->OutputPin()));
  EXPECT_EQ(S_FALSE, m_pTransform->InputPin()->Disconnect());
  BuildWithSink();
}

TEST_F(GraphTest, ConnectionsChangeOnlyWhileStopped) {
  BuildWithSink();
  m_pSource->SetEndOfStream(FALSE);
  // Pausing is enough to leave the stopped state. Pause may return S_FALSE while the change is
  // still under way, so any success code is accepted.
  ASSERT_TRUE(SUCCEEDED(m_pControl->Pause()));
  EXPECT_EQ(VFW_E_NOT_STOPPED, m_pTransform->OutputPin()->Disconnect());
  const CMediaType pcm = PcmType(kRate);
  // The pin is both connected and not stopped here; the existing connection is what gets reported.
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED,
            m_pTransform->InputPin()->ReceiveConnection(m_pSource->OutputPin(), &pcm));
  ASSERT_EQ(S_OK, m_pControl->Stop());
  // After the stop each end is disconnected by its own call, since one pin's Disconnect does not
  // free its peer.
  EXPECT_EQ(S_OK, m_pTransform->OutputPin()->Disconnect());
  EXPECT_EQ(S_OK, m_pSink->InputPin()->Disconnect());
}

// One row of the allocator test: how the sink and the transform behave, and what DecideBufferSize
// must then see. The alignment is expected as 1 in every row, even where the sink states 0: {3,
// 100, 0, 8} arrives as {3, 100, 1, 8}, and no requirements arrive as {0, 0, 1, 0}.
struct AllocatorCase {
  const char *m_pName;
  BOOL m_bOffer;                     // the sink offers an allocator
  BOOL m_bRequirements;              // the sink states {3, 100, 0, 8}
  BOOL m_bFailFirst;                 // the first DecideBufferSize fails
  size_t m_cCalls;                   // DecideBufferSize calls expected
  ALLOCATOR_PROPERTIES m_propFirst;  // as the first call receives it
};

class AllocatorTest : public GraphTest, public ::testing::WithParamInterface<AllocatorCase> {};

INSTANTIATE_TEST_SUITE_P(
    Decisions, AllocatorTest,
    ::testing::Values(AllocatorCase{"Downstream", TRUE, FALSE, FALSE, 1, {0, 0, 1, 0}},
                      AllocatorCase{"Requirements", TRUE, TRUE, FALSE, 1, {3, 100, 1, 8}},
                      AllocatorCase{"NoneOffered", FALSE, FALSE, FALSE, 1, {0, 0, 1, 0}},
                      AllocatorCase{"FirstSizingFails", TRUE, TRUE, TRUE, 2, {3, 100, 1, 8}}),
    [](const auto &info) { return std::string(info.param.m_pName); });

TEST_P(AllocatorTest, OutputPinDecidesTheAllocator) {
  const AllocatorCase &c = GetParam();
  HRESULT hr = S_OK;
  m_pSink = Adopt(CCollectSink::Create(&hr));
  // The sink's offer and requirements and the transform's failure switch must be set before
  // BuildWithSink, because the allocator is decided while the pins connect.
  m_pSink->SetOfferAllocator(c.m_bOffer);
  const ALLOCATOR_PROPERTIES req = {3, 100, 0, 8};
  m_pSink->SetAllocatorRequirements(c.m_bRequirements ? &req : nullptr);
  m_pTransform->m_bFailFirstBuffers = c.m_bFailFirst;
  BuildWithSink();

  // Each record was copied on entry to DecideBufferSize, before that call overwrote the count and
  // size, so seen[0] is what the pin passed in.
  const std::vector<ALLOCATOR_PROPERTIES> &seen = m_pTransform->m_propsSeen;
  ASSERT_EQ(c.m_cCalls, seen.size());
  EXPECT_EQ(c.m_propFirst.cBuffers, seen[0].cBuffers);
  EXPECT_EQ(c.m_propFirst.cbBuffer, seen[0].cbBuffer);
  EXPECT_EQ(c.m_propFirst.cbAlign, seen[0].cbAlign);
  EXPECT_EQ(c.m_propFirst.cbPrefix, seen[0].cbPrefix);
  if (c.m_cCalls == 2) {
    // The second try gets the record as the first one left it.
    EXPECT_EQ(2, seen[1].cBuffers);
    EXPECT_EQ(4096, seen[1].cbBuffer);
    EXPECT_EQ(8, seen[1].cbPrefix);
  }
  ComPtr<IMemAllocator> pNotified;
  // Adopt takes over the reference that comes with the returned pointer, so the allocator stays
  // alive for the comparisons below.
  pNotified = Adopt(m_pSink->NotifiedAllocator());
  ASSERT_TRUE(pNotified);
  // The allocator sized last is the one downstream was given; without an
  // offer or after a failed sizing it is not the sink's own.
  EXPECT_EQ(pNotified.Get(), m_pTransform->m_allocatorsSeen.back());
  // The recorded allocators carry no references, so they are compared by address and not called.
  if (c.m_cCalls == 2) {
    EXPECT_NE(m_pTransform->m_allocatorsSeen[0], pNotified.Get());
  }
  // The count stays at 1 in every row, including the one where sizing is tried twice.
  EXPECT_EQ(1, m_pSink->GetAllocatorCount());

  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  EXPECT_EQ(20, m_pSink->SampleCount());
  // The sink's wishes for 3 buffers of 100 bytes do not survive: the allocator in use has the 4096
  // bytes and 2 buffers that DecideBufferSize wrote.
  EXPECT_EQ(4096, m_pSink->ActiveAllocatorProperties().cbBuffer);
  EXPECT_EQ(2, m_pSink->ActiveAllocatorProperties().cBuffers);
}
