// CUnknown: COM identity, reference counts, aggregation through an outer
// unknown, and the live-object count.
#include "core_TestSupport.h"

namespace {

IUnknown *Identity(IUnknown *pUnk) {
  IUnknown *pIdentity = nullptr;
  EXPECT_EQ(S_OK, pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pIdentity)));
  // The reference is given back at once, so the result is good for comparing addresses while the
  // caller keeps the object alive, and is not to be released.
  pIdentity->Release();
  return pIdentity;
}

TEST(CUnknownTest, EveryInterfaceSharesOneIdentityAndCount) {
  ComPtr<IBaseFilter> pFilter = new CPinlessFilter();
  ComPtr<IMediaFilter> pMediaFilter;
  ComPtr<IPersist> pPersist;
  ComPtr<IAMovieSetup> pSetup;
  ASSERT_EQ(S_OK, pFilter.As(&pMediaFilter));
  ASSERT_EQ(S_OK, pFilter.As(&pPersist));
  ASSERT_EQ(S_OK, pFilter.As(&pSetup));
  // The original reference and the three queries make 4, whichever interface is asked, because one
  // counter serves them all.
  EXPECT_EQ(4u, RefCount(pFilter.Get()));
  EXPECT_EQ(Identity(pFilter.Get()), Identity(pMediaFilter.Get()));
  EXPECT_EQ(Identity(pFilter.Get()), Identity(pPersist.Get()));
  EXPECT_EQ(Identity(pFilter.Get()), Identity(pSetup.Get()));
  // IAMovieSetup is a separate base of the object, so its pointer differs although the identity is
  // the same.
  EXPECT_NE(static_cast<void *>(pFilter.Get()), static_cast<void *>(pSetup.Get()));
}

TEST(CUnknownTest, UnknownInterfaceIsRefusedWithNullOut) {
  ComPtr<IBaseFilter> pFilter = new CPinlessFilter();
  // A non-null start value shows that the refusal writes null.
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(E_NOINTERFACE, pFilter->QueryInterface(IID_IPin, &pv));
  EXPECT_EQ(nullptr, pv);
  EXPECT_EQ(E_POINTER, pFilter->QueryInterface(IID_IBaseFilter, nullptr));
  EXPECT_EQ(1u, RefCount(pFilter.Get()));
}

TEST(CUnknownTest, LastReleaseDestroysAndCountsDown) {
  const LONG cBefore = CBaseObject::ObjectsActive();
  auto *pFilter = new CPinlessFilter();
  EXPECT_EQ(cBefore + 1, CBaseObject::ObjectsActive());
  // The count goes 0, 1, 2, 1, 0. The plain AddRef and Release work on the same counter as the
  // non-delegating pair, and reaching zero destroys the object.
  EXPECT_EQ(1u, pFilter->NonDelegatingAddRef());
  EXPECT_EQ(2u, static_cast<IBaseFilter *>(pFilter)->AddRef());
  EXPECT_EQ(1u, static_cast<IBaseFilter *>(pFilter)->Release());
  EXPECT_EQ(cBefore + 1, CBaseObject::ObjectsActive());
  EXPECT_EQ(0u, pFilter->NonDelegatingRelease());
  EXPECT_EQ(cBefore, CBaseObject::ObjectsActive());
}

// The inner filter of an aggregate, held by its outer object.
class CAggregationTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_pFilter = new CPinlessFilter(&m_outer);
    // The non-delegating query yields the filter's own IUnknown with one reference, which the
    // outer object keeps. An ordinary QueryInterface would be passed to the outer object.
    ASSERT_EQ(S_OK, m_pFilter->NonDelegatingQueryInterface(
                        IID_IUnknown, reinterpret_cast<void **>(&m_outer.m_pInner)));
  }
  void TearDown() override {
    // Null when a test has already released the inner object itself.
    if (m_outer.m_pInner) {
      m_outer.m_pInner->Release();
    }
  }

  COuterUnknown m_outer;
  CPinlessFilter *m_pFilter = nullptr;
};

TEST_F(CAggregationTest, OwnerIsTheOuterObject) {
  EXPECT_EQ(static_cast<IUnknown *>(&m_outer), m_pFilter->GetOwner());
}

TEST_F(CAggregationTest, InnerUnknownIsNotTheOuter) {
  EXPECT_NE(static_cast<IUnknown *>(&m_outer), m_outer.m_pInner);
  IUnknown *pInner = nullptr;
  ASSERT_EQ(S_OK,
            m_outer.m_pInner->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pInner)));
  EXPECT_EQ(m_outer.m_pInner, pInner) << "the inner unknown answers for itself";
  // The query raised the inner count from 1 to 2, so this release leaves the outer object's
  // reference.
  EXPECT_EQ(1u, pInner->Release());
  EXPECT_EQ(0, m_outer.m_cQueryInterface);
}

TEST_F(CAggregationTest, InterfaceCallsReachTheOuter) {
  IBaseFilter *pFilter = nullptr;
  ASSERT_EQ(S_OK, m_outer.QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&pFilter)));
  // The outer count starts at 1 and the returned interface adds one there, not on the inner
  // object. The second query below makes it 3.
  EXPECT_EQ(2, m_outer.m_cRef);
  EXPECT_EQ(1u, RefCount(m_outer.m_pInner)) << "the inner count holds only the outer's reference";

  IMediaFilter *pMediaFilter = nullptr;
  const int cQueries = m_outer.m_cQueryInterface;
  ASSERT_EQ(S_OK,
            pFilter->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&pMediaFilter)));
  EXPECT_EQ(cQueries + 1, m_outer.m_cQueryInterface);
  EXPECT_EQ(3, m_outer.m_cRef);
  // Asked for IUnknown, the filter's interface leads to the outer object, so clients see a single
  // identity.
  EXPECT_EQ(Identity(pFilter), static_cast<IUnknown *>(&m_outer));

  pMediaFilter->Release();
  pFilter->Release();
  EXPECT_EQ(1, m_outer.m_cRef);
}

TEST_F(CAggregationTest, ReleasingTheInnerDestroysIt) {
  // Counted while the filter is alive, hence the minus one below.
  const LONG cObjects = CBaseObject::ObjectsActive();
  EXPECT_EQ(0u, m_outer.m_pInner->Release());
  // Cleared so that TearDown does not release the destroyed object again.
  m_outer.m_pInner = nullptr;
  EXPECT_EQ(cObjects - 1, CBaseObject::ObjectsActive());
  EXPECT_EQ(1, m_outer.m_cRef);
}

TEST(GetInterfaceTest, AddsOneReferenceAndRefusesNullOut) {
  ComPtr<IBaseFilter> pFilter = new CPinlessFilter();
  void *pv = nullptr;
  EXPECT_EQ(S_OK, GetInterface(pFilter.Get(), &pv));
  EXPECT_EQ(pFilter.Get(), pv);
  EXPECT_EQ(2u, RefCount(pFilter.Get()));
  // Gives back the reference that GetInterface added for pv.
  pFilter->Release();
  EXPECT_EQ(E_POINTER, GetInterface(pFilter.Get(), nullptr));
}

}  // namespace
