// CMediaType and the AM_MEDIA_TYPE helpers: deep copies of the format
// block, references on pUnk, comparison and format allocation. A malloc
// spy counts the task memory that is still allocated and can make an
// allocation fail.
#include <string.h>
#include "core_TestSupport.h"

namespace {

// COM calls this spy around task memory calls while it is registered. PostAlloc and PreFree keep
// the count of live blocks, and PreAlloc can refuse one request. AddRef and Release return
// constants because the fixture holds the spy as a member, so references do not decide its
// lifetime.
class CMallocSpy : public IMallocSpy {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
      *ppv = static_cast<IMallocSpy *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // A zero answer to a non-zero request makes the allocation fail.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override {
    // The test reads the counter before it is lowered. Set to 0, the next request fails and the
    // counter moves to -1, so later ones pass. Set to 1, one request passes and the second fails.
    // The default of -1 moves further from 0 with each request, so none fails.
    return m_cAllocsUntilFailure-- == 0 ? 0 : cbRequest;
  }
  void *STDMETHODCALLTYPE PostAlloc(void *pActual) override {
    // A refused allocation arrives here as null and is not counted, since no free will follow it.
    m_cOutstanding += pActual ? 1 : 0;
    return pActual;
  }
  void *STDMETHODCALLTYPE PreFree(void *pRequest, WINBOOL fSpyed) override {
    // fSpyed is false for a block allocated before the spy was registered. PostAlloc did not count
    // that block, so subtracting it would push the count below zero.
    m_cOutstanding -= (pRequest && fSpyed) ? 1 : 0;
    return pRequest;
  }
  void STDMETHODCALLTYPE PostFree(WINBOOL) override {}
  // A reallocation neither changes the count nor uses up the failure countdown, because one block
  // stays one block.
  SIZE_T STDMETHODCALLTYPE PreRealloc(void *pRequest, SIZE_T cb, void **ppNew, WINBOOL) override {
    *ppNew = pRequest;
    return cb;
  }
  void *STDMETHODCALLTYPE PostRealloc(void *pActual, WINBOOL) override { return pActual; }
  void *STDMETHODCALLTYPE PreGetSize(void *pRequest, WINBOOL) override { return pRequest; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, WINBOOL) override { return cbActual; }
  void *STDMETHODCALLTYPE PreDidAlloc(void *pRequest, WINBOOL) override { return pRequest; }
  int STDMETHODCALLTYPE PostDidAlloc(void *, WINBOOL, int fActual) override { return fActual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

  LONG m_cOutstanding = 0;
  LONG m_cAllocsUntilFailure = -1;  // the allocation to fail, counting from 0
};

// The count starts at 1 for the object itself, and reaching zero deletes nothing, so it can live
// on the stack or in the fixture. Tests read m_cRef to see who holds pUnk.
class CCountedUnknown : public IUnknown {
public:
  STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
  LONG m_cRef = 1;
};

// Rising values make a shifted or shortened copy show up in memcmp. The cases below rely on the 18
// bytes: index 17 is the last one, and a length of 17 is one short.
const BYTE kFormat[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// Each test starts with m_unk at 2 references, its own and the one m_source holds. A copy of
// m_source raises that to 3, and the count has to be back at 2 when the copy is gone.
class CMediaTypeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Registered before SetFormat allocates, so the block of m_source is counted and its later
    // free is reported as spied.
    ASSERT_EQ(S_OK, CoRegisterMallocSpy(&m_spy));
    m_source.SetType(&MEDIATYPE_Audio);
    m_source.SetSubtype(&MEDIASUBTYPE_PCM);
    m_source.SetFormatType(&FORMAT_WaveFormatEx);
    m_source.SetSampleSize(4);
    ASSERT_TRUE(m_source.SetFormat(kFormat, sizeof(kFormat)));
    // Writing pUnk directly takes no reference, so the AddRef below supplies the one that
    // FreeMediaType gives back in TearDown.
    m_source.pUnk = &m_unk;
    m_unk.AddRef();
  }
  void TearDown() override {
    // m_source is a member and would be destroyed only after TearDown, too late for the checks
    // below. It is therefore emptied by hand first: the format block, then the pUnk reference.
    m_source.ResetFormatBuffer();
    FreeMediaType(m_source);
    EXPECT_EQ(1, m_unk.m_cRef) << "every reference taken on pUnk was released";
    EXPECT_EQ(0, m_spy.m_cOutstanding) << "task memory leaked";
    // The revoke comes after the frees, as COM does not let go of a spy while blocks allocated
    // under it are still out.
    CoRevokeMallocSpy();
  }
  // Counts from this call on and works once: 0 fails the next allocation, 1 the one after it.
  void FailAllocation(LONG nth) { m_spy.m_cAllocsUntilFailure = nth; }
  static bool HasFormat(const AM_MEDIA_TYPE &mt) {
    // The length is compared first, so memcmp does not run on a missing or shorter block.
    return mt.cbFormat == sizeof(kFormat) && memcmp(mt.pbFormat, kFormat, sizeof(kFormat)) == 0;
  }

  CMallocSpy m_spy;
  CCountedUnknown m_unk;
  // Declared last and so destroyed first, while m_unk and m_spy still exist.
  CMediaType m_source;
};

// Empty does not mean all zero: a new type counts as fixed size with a sample size of 1. A major
// type alone is enough to make it valid, as the last line checks.
TEST_F(CMediaTypeTest, NewTypeIsEmpty) {
  CMediaType mt;
  EXPECT_FALSE(mt.IsValid());
  EXPECT_EQ(GUID_NULL, *mt.Subtype());
  EXPECT_EQ(GUID_NULL, *mt.FormatType());
  EXPECT_TRUE(mt.IsFixedSize());
  EXPECT_EQ(1u, mt.GetSampleSize());
  EXPECT_EQ(nullptr, mt.Format());
  EXPECT_EQ(0u, mt.FormatLength());
  EXPECT_EQ(nullptr, mt.pUnk);
  EXPECT_TRUE(CMediaType(&MEDIATYPE_Audio).IsValid());
}

TEST_F(CMediaTypeTest, CopyOwnsItsFormatAndPUnk) {
  {
    CMediaType copy(m_source);
    EXPECT_TRUE(copy == m_source);
    EXPECT_NE(m_source.Format(), copy.Format());
    EXPECT_TRUE(HasFormat(copy));
    EXPECT_EQ(4u, copy.GetSampleSize());
    EXPECT_EQ(&m_unk, copy.pUnk);
    // One reference each for m_unk itself, m_source and the copy.
    EXPECT_EQ(3, m_unk.m_cRef);
    // Changing the source must not reach the copy, whose first byte stays 1. The byte is put back
    // afterwards so that m_source again equals kFormat.
    m_source.Format()[0] = 99;
    EXPECT_EQ(1, copy.Format()[0]) << "a deep copy";
    m_source.Format()[0] = 1;
  }
  EXPECT_EQ(2, m_unk.m_cRef);
}

TEST_F(CMediaTypeTest, CopyFromPlainRecordReportsNothingOnSuccess) {
  // S_FALSE serves as a marker. Had the constructor written S_OK on success, the value would
  // change, so finding S_FALSE afterwards shows that hr was left alone.
  HRESULT hr = S_FALSE;
  CMediaType copy(static_cast<const AM_MEDIA_TYPE &>(m_source), &hr);
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_TRUE(HasFormat(copy));
}

TEST_F(CMediaTypeTest, FailedCopyLeavesAnEmptyTypeAndNoReference) {
  // The copy needs memory for the format block, and this makes that request fail. The result must
  // be as empty as a new type, with m_unk still at 2 rather than 3.
  FailAllocation(0);
  HRESULT hr = S_OK;
  CMediaType copy(static_cast<const AM_MEDIA_TYPE &>(m_source), &hr);
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(nullptr, copy.Format());
  EXPECT_EQ(nullptr, copy.pUnk);
  EXPECT_EQ(2, m_unk.m_cRef);
}

TEST_F(CMediaTypeTest, AssignmentReleasesWhatWasHeld) {
  CMediaType target(m_source);
  CCountedUnknown other;
  CMediaType replacement(&MEDIATYPE_Video);
  ASSERT_TRUE(replacement.SetFormat(kFormat, 4));
  replacement.pUnk = &other;
  other.AddRef();

  target = replacement;
  // target held the third reference on m_unk, and the assignment gives it up. On other there are
  // now three: its own, replacement's and target's.
  EXPECT_EQ(2, m_unk.m_cRef) << "the old pUnk was released";
  EXPECT_EQ(3, other.m_cRef);
  EXPECT_EQ(4u, target.FormatLength());
  EXPECT_TRUE(target == replacement);
  // target was declared before other and would be destroyed after it, still pointing at it.
  // Freeing both here clears their pUnk while other exists, and lets its count be checked.
  FreeMediaType(replacement);
  FreeMediaType(target);
  EXPECT_EQ(1, other.m_cRef);
}

// An assignment that freed its own block before copying from the argument would lose the contents
// here. The reference on pUnk must also balance out at 2.
TEST_F(CMediaTypeTest, SelfAssignmentKeepsTheContents) {
  CMediaType &self = m_source;
  m_source = self;
  EXPECT_TRUE(HasFormat(m_source));
  EXPECT_EQ(2, m_unk.m_cRef);
}

// Equality looks at the three GUIDs and the format block only.
struct CompareCase {
  const char *pName;
  // Applied to a fresh copy of m_source, so the copy differs only in what this function does.
  void (*change)(CMediaType &);
  bool bEqual;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const CompareCase &c, std::ostream *os) { *os << c.pName; }

class CMediaTypeCompareTest : public CMediaTypeTest,
                              public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CMediaTypeCompareTest, ComparesTypesAndFormat) {
  CMediaType other(m_source);
  GetParam().change(other);
  EXPECT_EQ(GetParam().bEqual, other == m_source);
  EXPECT_EQ(!GetParam().bEqual, other != m_source);
}

// FormatLength cuts the block to 17 bytes that still agree, so only the length can tell the types
// apart. FormatByte flips the last of the 18 bytes, so a comparison that stops early would miss
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CMediaTypeCompareTest,
    ::testing::Values(
        CompareCase{"Same", [](CMediaType &) {}, true},
        CompareCase{"MajorType", [](CMediaType &mt) { mt.SetType(&MEDIATYPE_Video); }, false},
        CompareCase{"Subtype", [](CMediaType &mt) { mt.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT); },
                    false},
        CompareCase{"FormatType", [](CMediaType &mt) { mt.SetFormatType(&FORMAT_None); }, false},
        CompareCase{"FormatLength", [](CMediaType &mt) { mt.ReallocFormatBuffer(17); }, false},
        CompareCase{"FormatByte", [](CMediaType &mt) { mt.Format()[17] ^= 1; }, false},
        CompareCase{"NoFormat", [](CMediaType &mt) { mt.ResetFormatBuffer(); }, false},
        CompareCase{"SampleSize", [](CMediaType &mt) { mt.SetSampleSize(9); }, true},
        CompareCase{"Compression", [](CMediaType &mt) { mt.SetTemporalCompression(TRUE); }, true},
        CompareCase{"PUnk",
                    [](CMediaType &mt) {
                      // This releases the pUnk reference but also drops the format block, so the
                      // block is put back. What remains different is pUnk, null against &m_unk.
                      FreeMediaType(mt);
                      mt.SetFormat(kFormat, 18);
                    },
                    true}),
    [](const ::testing::TestParamInfo<CompareCase> &info) { return info.param.pName; });

TEST_F(CMediaTypeTest, AllocFormatBufferKeepsABlockOfTheSameSize) {
  BYTE *pOld = m_source.Format();
  // Asking for the present size of 18 returns the same block. Another size, such as 40, may move
  // it, so pOld must not be used after the next call.
  EXPECT_EQ(pOld, m_source.AllocFormatBuffer(sizeof(kFormat)));
  BYTE *pNew = m_source.AllocFormatBuffer(40);
  ASSERT_NE(nullptr, pNew);
  EXPECT_EQ(40u, m_source.FormatLength());
  EXPECT_EQ(pNew, m_source.Format());
}

TEST_F(CMediaTypeTest, FailedAllocFormatBufferKeepsTheOldBlock) {
  FailAllocation(0);
  EXPECT_EQ(nullptr, m_source.AllocFormatBuffer(40));
  EXPECT_TRUE(HasFormat(m_source));
  // The first failure used up the countdown, so it is set again. A length of 4 differs from the
  // present 18, which forces SetFormat to allocate and so to fail, with the old block kept.
  FailAllocation(0);
  EXPECT_FALSE(m_source.SetFormat(kFormat, 4));
  EXPECT_TRUE(HasFormat(m_source));
}

// Growing from 18 to 30 keeps all 18 old bytes, while shrinking to 5 keeps the first 5.
TEST_F(CMediaTypeTest, ReallocFormatBufferKeepsTheLeadingBytes) {
  ASSERT_NE(nullptr, m_source.ReallocFormatBuffer(30));
  EXPECT_EQ(0, memcmp(m_source.Format(), kFormat, sizeof(kFormat)));
  ASSERT_NE(nullptr, m_source.ReallocFormatBuffer(5));
  EXPECT_EQ(5u, m_source.FormatLength());
  EXPECT_EQ(0, memcmp(m_source.Format(), kFormat, 5));
}

TEST_F(CMediaTypeTest, SetFormatCopiesExactly) {
  ASSERT_TRUE(m_source.SetFormat(kFormat + 2, 3));
  EXPECT_EQ(3u, m_source.FormatLength());
  EXPECT_EQ(0, memcmp(m_source.Format(), kFormat + 2, 3));
  // A zero length succeeds and leaves no block at all, rather than an empty one.
  ASSERT_TRUE(m_source.SetFormat(nullptr, 0));
  EXPECT_EQ(nullptr, m_source.Format());
}

TEST_F(CMediaTypeTest, SampleSizeZeroMeansVariable) {
  m_source.SetSampleSize(0);
  EXPECT_FALSE(m_source.IsFixedSize());
  m_source.SetSampleSize(8);
  EXPECT_TRUE(m_source.IsFixedSize());
  EXPECT_EQ(8u, m_source.GetSampleSize());
}

TEST_F(CMediaTypeTest, InitMediaTypeFreesAndEmpties) {
  CMediaType mt(m_source);
  mt.InitMediaType();
  // The emptied type equals a new one. Equality ignores pUnk, so that is checked separately, along
  // with the reference that mt had to give back.
  EXPECT_TRUE(mt == CMediaType());
  EXPECT_EQ(nullptr, mt.pUnk);
  EXPECT_EQ(2, m_unk.m_cRef);
}

// A partial type's GUID_NULL fields match anything; a format type given
// brings the format block into the match.
struct PartialCase {
  const char *pName;
  const GUID *pMajor;
  const GUID *pSub;
  const GUID *pFormatType;
  // The number of bytes taken from the start of kFormat; 0 gives the partial type no block.
  ULONG cbFormat;
  bool bMatches;
  bool bPartial;
};

void PrintTo(const PartialCase &c, std::ostream *os) { *os << c.pName; }

class CMediaTypePartialTest : public CMediaTypeTest,
                              public ::testing::WithParamInterface<PartialCase> {};

TEST_P(CMediaTypePartialTest, MatchesPartial) {
  const PartialCase &c = GetParam();
  CMediaType partial(c.pMajor);
  partial.SetSubtype(c.pSub);
  partial.SetFormatType(c.pFormatType);
  partial.SetFormat(kFormat, c.cbFormat);
  // The double negation turns the BOOL into a bool, so any non-zero answer counts as true.
  EXPECT_EQ(c.bMatches, !!m_source.MatchesPartial(&partial));
  EXPECT_EQ(c.bPartial, !!partial.IsPartiallySpecified());
}

// OtherFormatBlock has the right GUIDs but 4 bytes against 18, so it does not match.
// OtherFormatType leaves the subtype open and still does not count as partial: an open major type
// or format type decides that, not the subtype.
INSTANTIATE_TEST_SUITE_P(
    Cases, CMediaTypePartialTest,
    ::testing::Values(
        PartialCase{"AllWild", &GUID_NULL, &GUID_NULL, &GUID_NULL, 0, true, true},
        PartialCase{"MajorOnly", &MEDIATYPE_Audio, &GUID_NULL, &GUID_NULL, 0, true, true},
        PartialCase{"OtherMajor", &MEDIATYPE_Video, &GUID_NULL, &GUID_NULL, 0, false, true},
        PartialCase{"OtherSubtype", &MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT, &GUID_NULL, 0,
                    false, true},
        PartialCase{"FullMatch", &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx, 18,
                    true, false},
        PartialCase{"OtherFormatBlock", &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx,
                    4, false, false},
        PartialCase{"OtherFormatType", &MEDIATYPE_Audio, &GUID_NULL, &FORMAT_None, 0, false,
                    false}),
    [](const ::testing::TestParamInfo<PartialCase> &info) { return info.param.pName; });

TEST_F(CMediaTypeTest, CreateAndDeleteMediaType) {
  AM_MEDIA_TYPE *pmt = CreateMediaType(&m_source);
  ASSERT_NE(nullptr, pmt);
  EXPECT_TRUE(HasFormat(*pmt));
  EXPECT_NE(m_source.pbFormat, pmt->pbFormat);
  // The new record holds its own reference on pUnk, which DeleteMediaType gives back. Deleting
  // null is allowed and does nothing.
  EXPECT_EQ(3, m_unk.m_cRef);
  DeleteMediaType(pmt);
  EXPECT_EQ(2, m_unk.m_cRef);
  DeleteMediaType(nullptr);
}

TEST_F(CMediaTypeTest, FailedCreateMediaTypeLeavesNothing) {
  // Creating the copy takes two allocations, one for the record and one for the format block, and
  // each fails in turn. When the second fails the first must be freed again, or TearDown finds a
  // block outstanding.
  for (LONG nth = 0; nth < 2; nth++) {
    FailAllocation(nth);
    EXPECT_EQ(nullptr, CreateMediaType(&m_source)) << "allocation " << nth;
    EXPECT_EQ(2, m_unk.m_cRef);
  }
}

TEST_F(CMediaTypeTest, CopyAndFreeMediaType) {
  // Left uninitialised on purpose of the call: CopyMediaType fills its target as raw memory and
  // must not release anything found in it.
  AM_MEDIA_TYPE mt;
  ASSERT_EQ(S_OK, CopyMediaType(&mt, &m_source));
  EXPECT_TRUE(HasFormat(mt));
  EXPECT_EQ(3, m_unk.m_cRef);
  FreeMediaType(mt);
  EXPECT_EQ(nullptr, mt.pbFormat);
  EXPECT_EQ(0u, mt.cbFormat);
  EXPECT_EQ(nullptr, mt.pUnk);
  EXPECT_EQ(2, m_unk.m_cRef);
}

}  // namespace
