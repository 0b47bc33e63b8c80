// The memory allocator's contract, a rule per case, for the framework's
// CMemAllocator and for the runtime's CLSID_MemoryAllocator wherever the
// runtime keeps the same documented rule: properties, commit and decommit,
// the samples' properties, the notify callback, waits and lifetime.
#include <stddef.h>
#include <string.h>
#include <string>
#include <vector>
#include "core_AllocatorSupport.h"

namespace {

// The request is taken by value so that callers can pass a braced list. A caller that does not
// want the granted values gets a local record to receive them.
HRESULT SetProps(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES request,
                 ALLOCATOR_PROPERTIES *pActual = nullptr) {
  ALLOCATOR_PROPERTIES actual = {};
  return pAlloc->SetProperties(&request, pActual ? pActual : &actual);
}

// A committed pool of one 64-byte buffer, and its sample (null on failure).
ComPtr<IMediaSample> OnlySample(IMemAllocator *pAlloc) {
  // With a single buffer, holding the sample leaves the pool empty. The checks below use the 64
  // bytes as the size and as the initial actual length.
  return SUCCEEDED(CommitPool(pAlloc, 1, 64)) ? GetSample(pAlloc) : nullptr;
}

// A sample without IMediaSample2 yields a zeroed record, so a caller sees no flags and a null
// buffer instead of an error.
AM_SAMPLE2_PROPERTIES Props2(IMediaSample *pSample) {
  AM_SAMPLE2_PROPERTIES props = {};
  ComPtr<IMediaSample2> p2;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, &p2))) {
    p2->GetProperties(sizeof(props), reinterpret_cast<BYTE *>(&props));
  }
  return props;
}

// Counts NotifyRelease calls and its own references.
class CNotifyCounter : public IMemAllocatorNotifyCallbackTemp {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMemAllocatorNotifyCallbackTemp)) {
      *ppv = static_cast<IMemAllocatorNotifyCallbackTemp *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
  }
  STDMETHODIMP_(ULONG) Release() override {
    // Reaching zero deletes nothing, since tests keep the counter on the stack. A count back at 1
    // shows that the allocator has let go of it.
    return static_cast<ULONG>(InterlockedDecrement(&m_cRef));
  }
  STDMETHODIMP NotifyRelease() override {
    InterlockedIncrement(&m_cNotified);
    return S_OK;
  }
  volatile LONG m_cRef = 1;
  volatile LONG m_cNotified = 0;
};

// --- The rules ---------------------------------------------------------------

void PropertiesAreRounded(ComPtr<IMemAllocator> &pAlloc) {
  // Prefix and buffer together are rounded up to the alignment. For 100 bytes at 16 that gives
  // 112; with a prefix of 4, 104 rounds up to 112, which leaves 108 for the buffer. Zero buffers
  // become one. Alignments of 3 and 0 are refused, being no powers of two.
  const struct {
    ALLOCATOR_PROPERTIES m_request;
    HRESULT m_hr;
    ALLOCATOR_PROPERTIES m_actual;
  } rows[] = {
      {{2, 100, 1, 0}, S_OK, {2, 100, 1, 0}},   {{0, 100, 1, 0}, S_OK, {1, 100, 1, 0}},
      {{1, 100, 16, 0}, S_OK, {1, 112, 16, 0}}, {{1, 100, 16, 4}, S_OK, {1, 108, 16, 4}},
      {{1, 100, 3, 0}, VFW_E_BADALIGN, {}},     {{1, 100, 0, 0}, VFW_E_BADALIGN, {}},
      {{3, 100, 16, 4}, S_OK, {3, 108, 16, 4}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.m_request.cBuffers << "x" << row.m_request.cbBuffer << " align "
                 << row.m_request.cbAlign << " prefix " << row.m_request.cbPrefix);
    // A refused request must leave the pool as the row before set it. The properties are therefore
    // read before the call and serve as the expected values when it fails.
    ALLOCATOR_PROPERTIES before = {}, actual = {}, after = {};
    pAlloc->GetProperties(&before);
    ASSERT_EQ(SetProps(pAlloc.Get(), row.m_request, &actual), row.m_hr);
    pAlloc->GetProperties(&after);
    const ALLOCATOR_PROPERTIES expected = row.m_hr == S_OK ? row.m_actual : before;
    // The granted values have a meaning only on success, so they are not compared for a refused
    // row.
    if (row.m_hr == S_OK) {
      EXPECT_EQ(memcmp(&actual, &expected, sizeof(actual)), 0);
    }
    EXPECT_EQ(memcmp(&after, &expected, sizeof(after)), 0);
  }
  // The last row: every prefix starts aligned, each buffer has its size.
  ASSERT_EQ(pAlloc->Commit(), S_OK);
  std::vector<ComPtr<IMediaSample>> samples;
  // The samples stay in the vector, so three different buffers are looked at rather than one
  // handed out again.
  for (int i = 0; i < 3; ++i) {
    samples.push_back(GetSample(pAlloc.Get()));
    ASSERT_TRUE(samples.back());
    // The sample's pointer lies just past the 4-byte prefix. Subtracting 4 gives the start of the
    // prefix, which is what has to be a multiple of 16.
    EXPECT_EQ((reinterpret_cast<UINT_PTR>(SamplePointer(samples.back().Get())) - 4) % 16, 0u);
    EXPECT_EQ(samples.back()->GetSize(), 108);
  }
}

void PropertiesOnlyWhileDecommittedWithEverySampleBack(ComPtr<IMemAllocator> &pAlloc) {
  ASSERT_EQ(CommitPool(pAlloc.Get(), 2, 64), S_OK);
  EXPECT_EQ(SetProps(pAlloc.Get(), {2, 128, 1, 0}), VFW_E_ALREADY_COMMITTED);
  ComPtr<IMediaSample> pSample = GetSample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  // Two different obstacles are told apart: while committed the answer is VFW_E_ALREADY_COMMITTED,
  // and after Decommit it is VFW_E_BUFFERS_OUTSTANDING for as long as the sample is held. Its
  // return removes the last one.
  ASSERT_EQ(pAlloc->Decommit(), S_OK);
  EXPECT_EQ(SetProps(pAlloc.Get(), {2, 128, 1, 0}), VFW_E_BUFFERS_OUTSTANDING);
  pSample.Reset();
  EXPECT_EQ(SetProps(pAlloc.Get(), {2, 128, 1, 0}), S_OK);
}

// Needs an allocator that has not been given properties yet. The refused null call must not count
// as setting them, so Commit still reports a missing size.
void CommitNeedsProperties(ComPtr<IMemAllocator> &pAlloc) {
  EXPECT_EQ(pAlloc->SetProperties(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(pAlloc->Commit(), VFW_E_SIZENOTSET);
  EXPECT_FALSE(GetSample(pAlloc.Get()));
}

void GetBufferOnlyWhileCommitted(ComPtr<IMemAllocator> &pAlloc) {
  ASSERT_EQ(SetProps(pAlloc.Get(), {1, 64, 1, 0}), S_OK);
  // A non-null start value shows that GetBuffer clears the pointer on failure instead of leaving
  // it as it was.
  IMediaSample *pSample = reinterpret_cast<IMediaSample *>(1);
  EXPECT_EQ(pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(pSample, nullptr);
  ASSERT_EQ(pAlloc->Commit(), S_OK);
  // The temporary gives its sample back at the end of this statement, so Decommit finds none
  // outstanding.
  EXPECT_TRUE(GetSample(pAlloc.Get()));
  ASSERT_EQ(pAlloc->Decommit(), S_OK);
  EXPECT_EQ(pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  // Decommitting a pool that is already decommitted succeeds.
  EXPECT_EQ(pAlloc->Decommit(), S_OK);  // again: no failure
}

// A second Commit, and one while a decommitted pool still has a sample out,
// keep the memory there is.
void CommitAllocatesOnce(ComPtr<IMemAllocator> &pAlloc) {
  ASSERT_EQ(CommitPool(pAlloc.Get(), 2, 64), S_OK);
  ComPtr<IMediaSample> pFirst = GetSample(pAlloc.Get());
  ComPtr<IMediaSample> pSecond = GetSample(pAlloc.Get());
  ASSERT_TRUE(pFirst && pSecond);
  const BYTE *const pb[2] = {SamplePointer(pFirst.Get()), SamplePointer(pSecond.Get())};
  // With pFirst held and the second sample back, one buffer is free. Whichever way the pool is
  // recommitted, the next sample has to be that buffer, so its address can be compared with pb[1].
  pSecond.Reset();
  ASSERT_EQ(pAlloc->Commit(), S_OK);
  // pFirst is still out, so the memory cannot go yet. The Commit that follows takes the pool back
  // into use with the same buffers instead of allocating new ones.
  ASSERT_EQ(pAlloc->Decommit(), S_OK);
  ASSERT_EQ(pAlloc->Commit(), S_OK);
  pSecond = GetSample(pAlloc.Get());
  ASSERT_TRUE(pSecond);
  EXPECT_EQ(SamplePointer(pSecond.Get()), pb[1]);
  EXPECT_EQ(SamplePointer(pFirst.Get()), pb[0]);
}

// After Decommit a sample still out keeps its memory: blocks of its size
// taken from the heap meanwhile do not overlap it, its bytes stay.
void MemoryStaysUntilTheLastSampleIsBack(ComPtr<IMemAllocator> &pAlloc) {
  const LONG cb = 4096;
  ASSERT_EQ(CommitPool(pAlloc.Get(), 1, cb), S_OK);
  ComPtr<IMediaSample> pSample = GetSample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  BYTE *pb = SamplePointer(pSample.Get());
  memset(pb, 0x5A, cb);
  ASSERT_EQ(pAlloc->Decommit(), S_OK);
  std::vector<void *> blocks;
  // The sizes run from 4032 to 4152 in steps of 8, close to the buffer's own size. Had the buffer
  // been freed, the heap could well reuse its place for one of them. The blocks are held until the
  // end so that each gets a different address.
  for (SIZE_T cbBlock = cb - 64; cbBlock < cb + 64; cbBlock += 8) {
    BYTE *pBlock = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, cbBlock));
    ASSERT_NE(pBlock, nullptr);
    memset(pBlock, 0, cbBlock);
    blocks.push_back(pBlock);
    // The block must end at or before the buffer's start, or begin at or after its end.
    EXPECT_TRUE(pBlock + cbBlock <= pb || pBlock >= pb + cb);
  }
  // The blocks were filled with zeros, so any write into the buffer would show as a byte other
  // than 0x5A.
  for (LONG i = 0; i < cb; ++i) ASSERT_EQ(pb[i], 0x5A) << "at " << i;
  for (void *pBlock : blocks) HeapFree(GetProcessHeap(), 0, pBlock);
}

void NoWaitOnAnEmptyPool(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMediaSample> pSample = OnlySample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  IMediaSample *pNone = reinterpret_cast<IMediaSample *>(1);
  // The only sample is held, so a plain GetBuffer would wait for it. AM_GBF_NOWAIT returns
  // VFW_E_TIMEOUT at once and clears the pointer.
  EXPECT_EQ(pAlloc->GetBuffer(&pNone, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(pNone, nullptr);
  pSample.Reset();
  EXPECT_TRUE(GetSample(pAlloc.Get(), AM_GBF_NOWAIT));
}

void SampleTimes(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMediaSample> pSample = OnlySample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  REFERENCE_TIME t1 = 100, t2 = 200;
  // A start without a stop is reported as one unit long, 100 to 101, with VFW_S_NO_STOP_TIME. A
  // stop without a start counts as no time at all. The rows share one sample, so the later ones
  // also show that the earlier times are cleared.
  const struct {
    REFERENCE_TIME *m_pStart, *m_pStop;
    HRESULT m_hr;
    REFERENCE_TIME m_tStart, m_tStop;
    DWORD m_dwFlags;
  } rows[] = {
      {&t1, &t2, S_OK, 100, 200, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID},
      {&t1, nullptr, VFW_S_NO_STOP_TIME, 100, 101, AM_SAMPLE_TIMEVALID},
      {nullptr, nullptr, VFW_E_SAMPLE_TIME_NOT_SET, -1, -1, 0},
      {nullptr, &t2, VFW_E_SAMPLE_TIME_NOT_SET, -1, -1, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << "start " << !!row.m_pStart << " stop " << !!row.m_pStop);
    ASSERT_EQ(pSample->SetTime(row.m_pStart, row.m_pStop), S_OK);
    // The -1 values show whether GetTime writes its outputs: without a valid time both must still
    // be -1.
    REFERENCE_TIME tStart = -1, tStop = -1;
    EXPECT_EQ(pSample->GetTime(&tStart, &tStop), row.m_hr);
    EXPECT_EQ(tStart, row.m_tStart);
    EXPECT_EQ(tStop, row.m_tStop);
    EXPECT_EQ(Props2(pSample.Get()).dwSampleFlags & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID),
              row.m_dwFlags);
  }
  // Media times are set and cleared apart from the stream times above. A pair of null pointers
  // removes them.
  LONGLONG llStart = 5, llEnd = 6, llGotStart = 0, llGotEnd = 0;
  ASSERT_EQ(pSample->SetMediaTime(&llStart, &llEnd), S_OK);
  EXPECT_EQ(pSample->GetMediaTime(&llGotStart, &llGotEnd), S_OK);
  EXPECT_EQ(llGotStart, 5);
  EXPECT_EQ(llGotEnd, 6);
  ASSERT_EQ(pSample->SetMediaTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(pSample->GetMediaTime(&llGotStart, &llGotEnd), VFW_E_MEDIA_TIME_NOT_SET);
}

void SampleFlags(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMediaSample> pSample = OnlySample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  const struct {
    const char *m_pszName;
    // The three setters share one signature and so do the three getters, so member pointers let
    // one loop test each pair. The calling convention is part of the pointer type and has to be
    // named.
    HRESULT (STDMETHODCALLTYPE IMediaSample::*m_pfnSet)(BOOL);
    HRESULT (STDMETHODCALLTYPE IMediaSample::*m_pfnIs)();
    DWORD m_dwFlag;
  } rows[] = {
      {"sync point", &IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint,
       AM_SAMPLE_SPLICEPOINT},
      {"preroll", &IMediaSample::SetPreroll, &IMediaSample::IsPreroll, AM_SAMPLE_PREROLL},
      {"discontinuity", &IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity,
       AM_SAMPLE_DATADISCONTINUITY},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.m_pszName);
    EXPECT_EQ((pSample.Get()->*row.m_pfnIs)(), S_FALSE);
    ASSERT_EQ((pSample.Get()->*row.m_pfnSet)(TRUE), S_OK);
    EXPECT_EQ((pSample.Get()->*row.m_pfnIs)(), S_OK);
    // The whole flag word is compared, so setting one property must not raise another flag. This
    // also needs each row to clear its flag before the next one starts.
    EXPECT_EQ(Props2(pSample.Get()).dwSampleFlags, row.m_dwFlag);
    ASSERT_EQ((pSample.Get()->*row.m_pfnSet)(FALSE), S_OK);
    EXPECT_EQ((pSample.Get()->*row.m_pfnIs)(), S_FALSE);
  }
}

void ActualLengthBoundedBySize(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMediaSample> pSample = OnlySample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  ASSERT_EQ(pSample->GetSize(), 64);
  EXPECT_EQ(pSample->SetActualDataLength(10), S_OK);
  // One byte more than the 64-byte buffer is refused, and the earlier length of 10 stays. Exactly
  // 64 is accepted.
  EXPECT_EQ(pSample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(pSample->GetActualDataLength(), 10);
  EXPECT_EQ(pSample->SetActualDataLength(64), S_OK);
  EXPECT_EQ(pSample->GetActualDataLength(), 64);
}

void MediaTypeIsCopied(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMediaSample> pSample = OnlySample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  // A non-null start value shows that GetMediaType clears the pointer when it answers S_FALSE for
  // a sample without a type.
  AM_MEDIA_TYPE *pmt = reinterpret_cast<AM_MEDIA_TYPE *>(1);
  EXPECT_EQ(pSample->GetMediaType(&pmt), S_FALSE);
  EXPECT_EQ(pmt, nullptr);
  CMediaType mt(&MEDIATYPE_Audio);
  const BYTE format[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(mt.SetFormat(format, sizeof(format)));
  ASSERT_EQ(pSample->SetMediaType(&mt), S_OK);
  EXPECT_TRUE(Props2(pSample.Get()).dwSampleFlags & AM_SAMPLE_TYPECHANGED);
  ASSERT_EQ(pSample->GetMediaType(&pmt), S_OK);
  ASSERT_NE(pmt, nullptr);
  // A different address shows that the format block was copied, not shared. The comparison below
  // wraps the plain record in a temporary CMediaType to use its operator.
  EXPECT_NE(pmt->pbFormat, mt.pbFormat);
  EXPECT_TRUE(CMediaType(*pmt) == mt);
  // GetMediaType hands its caller a copy to own, so it is deleted here.
  DeleteMediaType(pmt);
  // Setting null removes the type, and the type-changed flag goes with it.
  ASSERT_EQ(pSample->SetMediaType(nullptr), S_OK);
  EXPECT_EQ(pSample->GetMediaType(&pmt), S_FALSE);
  EXPECT_FALSE(Props2(pSample.Get()).dwSampleFlags & AM_SAMPLE_TYPECHANGED);
}

// Whatever the last holder set, the next GetBuffer hands out a sample
// with no times, flags or type and its whole buffer valid.
void AReturnedSampleComesBackClean(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMediaSample> pSample = OnlySample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  REFERENCE_TIME t1 = 1, t2 = 2;
  CMediaType mt(&MEDIATYPE_Audio);
  pSample->SetTime(&t1, &t2);
  pSample->SetMediaTime(&t1, &t2);
  pSample->SetSyncPoint(TRUE);
  pSample->SetPreroll(TRUE);
  pSample->SetDiscontinuity(TRUE);
  pSample->SetMediaType(&mt);
  pSample->SetActualDataLength(3);
  // The old sample must go back before the next GetSample. A direct assignment would ask for a
  // sample while the pool's only one is still held.
  pSample.Reset();
  pSample = GetSample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  EXPECT_EQ(Props2(pSample.Get()).dwSampleFlags, 0u);
  EXPECT_EQ(pSample->GetTime(&t1, &t2), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(pSample->GetMediaTime(&t1, &t2), VFW_E_MEDIA_TIME_NOT_SET);
  AM_MEDIA_TYPE *pmt = nullptr;
  EXPECT_EQ(pSample->GetMediaType(&pmt), S_FALSE);
  // The length of 3 set by the last holder is gone, and the full 64 bytes count as valid again.
  EXPECT_EQ(pSample->GetActualDataLength(), 64);
}

void Sample2PropertiesRoundTrip(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMediaSample> pSample = OnlySample(pAlloc.Get());
  ComPtr<IMediaSample2> p2;
  ASSERT_TRUE(pSample);
  ASSERT_EQ(pSample->QueryInterface(IID_IMediaSample2, &p2), S_OK);
  AM_SAMPLE2_PROPERTIES props = Props2(pSample.Get());
  EXPECT_EQ(props.pbBuffer, SamplePointer(pSample.Get()));
  EXPECT_EQ(props.cbBuffer, 64);
  EXPECT_EQ(props.dwStreamId, static_cast<DWORD>(AM_STREAM_MEDIA));
  // The size of the record up to, but not including, dwStreamId. SetProperties gets only the
  // leading fields, so the media type, buffer pointer and buffer size that come later are not part
  // of the update.
  const DWORD cbHead = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
  props.cbData = cbHead;
  props.dwTypeSpecificFlags = 7;
  props.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT;
  props.lActual = 9;
  props.tStart = 1000;
  props.tStop = 2000;
  ASSERT_EQ(p2->SetProperties(cbHead, reinterpret_cast<const BYTE *>(&props)), S_OK);
  const AM_SAMPLE2_PROPERTIES got = Props2(pSample.Get());
  EXPECT_EQ(got.dwTypeSpecificFlags, 7u);
  EXPECT_EQ(got.dwSampleFlags, props.dwSampleFlags);
  EXPECT_EQ(got.lActual, 9);
  // Values written through the record must also be visible through the IMediaSample methods, as
  // both describe the same sample.
  REFERENCE_TIME tStart = 0, tStop = 0;
  EXPECT_EQ(pSample->GetTime(&tStart, &tStop), S_OK);
  EXPECT_EQ(tStart, 1000);
  EXPECT_EQ(tStop, 2000);
  EXPECT_EQ(pSample->IsSyncPoint(), S_OK);
}

// Documented as not updatable: a record that moves the buffer is refused.
void Sample2BufferCannotMove(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMediaSample> pSample = OnlySample(pAlloc.Get());
  ComPtr<IMediaSample2> p2;
  ASSERT_TRUE(pSample);
  ASSERT_EQ(pSample->QueryInterface(IID_IMediaSample2, &p2), S_OK);
  AM_SAMPLE2_PROPERTIES props = Props2(pSample.Get());
  // An unchanged full record is accepted. That shows the refusals below come from the altered
  // field and not from passing the buffer fields at all.
  EXPECT_EQ(p2->SetProperties(sizeof(props), reinterpret_cast<const BYTE *>(&props)), S_OK);
  BYTE other[64];
  props.pbBuffer = other;
  EXPECT_EQ(p2->SetProperties(sizeof(props), reinterpret_cast<const BYTE *>(&props)), E_INVALIDARG);
  // Read afresh, so the foreign buffer pointer does not cause the second refusal. This time the
  // one fault is a length of 65 for a 64-byte buffer.
  props = Props2(pSample.Get());
  props.lActual = 65;
  EXPECT_EQ(p2->SetProperties(sizeof(props), reinterpret_cast<const BYTE *>(&props)), E_INVALIDARG);
  // Neither refused record may leave a trace: buffer and length are as before.
  EXPECT_EQ(Props2(pSample.Get()).pbBuffer, SamplePointer(pSample.Get()));
  EXPECT_EQ(pSample->GetActualDataLength(), 64);
}

void NotifyCallbackOnEachReturn(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMemAllocatorCallbackTemp> pCallback;
  ASSERT_EQ(pAlloc.As(&pCallback), S_OK);
  CNotifyCounter notify;
  ASSERT_EQ(pCallback->SetNotify(&notify), S_OK);
  // One reference is the counter's own and one is the allocator's, taken by SetNotify. Passing
  // null at the end gives the second back.
  EXPECT_EQ(notify.m_cRef, 2);
  ASSERT_EQ(CommitPool(pAlloc.Get(), 2, 64), S_OK);
  LONG cFree = -1;
  EXPECT_EQ(pCallback->GetFreeCount(&cFree), S_OK);
  EXPECT_EQ(cFree, 2);
  ComPtr<IMediaSample> pSample = GetSample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  pCallback->GetFreeCount(&cFree);
  EXPECT_EQ(cFree, 1);
  // Handing out a sample lowers the free count from 2 to 1 but does not notify. The callback comes
  // with the return, before Reset is done.
  EXPECT_EQ(notify.m_cNotified, 0);
  pSample.Reset();
  EXPECT_EQ(notify.m_cNotified, 1);
  pCallback->GetFreeCount(&cFree);
  EXPECT_EQ(cFree, 2);
  ASSERT_EQ(pCallback->SetNotify(nullptr), S_OK);
  EXPECT_EQ(notify.m_cRef, 1);
}

// The allocator outlives its last reference while a sample is out; that
// sample's Release frees it, and with it the callback it held.
void SamplesKeepTheAllocatorAlive(ComPtr<IMemAllocator> &pAlloc) {
  ComPtr<IMemAllocatorCallbackTemp> pCallback;
  ASSERT_EQ(pAlloc.As(&pCallback), S_OK);
  CNotifyCounter notify;
  ASSERT_EQ(pCallback->SetNotify(&notify), S_OK);
  // This pointer is also a reference on the allocator. It has to go first, or the Reset of pAlloc
  // below would not drop the last one.
  pCallback.Reset();
  ASSERT_EQ(CommitPool(pAlloc.Get(), 2, 64), S_OK);
  ComPtr<IMediaSample> pSample = GetSample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  // pAlloc refers to the caller's own pointer, so this really ends the last outside reference.
  // From here on the sample alone keeps the allocator and its memory.
  pAlloc.Reset();
  memset(SamplePointer(pSample.Get()), 1, 64);
  EXPECT_EQ(pSample->SetActualDataLength(32), S_OK);
  // The allocator still holds its callback, which shows that it has not been destroyed. The count
  // falls to 1 when the sample's release ends it.
  EXPECT_EQ(notify.m_cRef, 2);
  pSample.Reset();
  EXPECT_EQ(notify.m_cRef, 1);
}

// Only a sample of the pool that is out goes back: none comes back twice.
void ReleaseBufferTakesOnlyItsOwnSamplesOnce(ComPtr<IMemAllocator> &pAlloc) {
  ASSERT_EQ(CommitPool(pAlloc.Get(), 1, 64), S_OK);
  ComPtr<IMemAllocator> pOther;
  ASSERT_EQ(kOurAllocator.m_pfnCreate(&pOther), S_OK);
  ASSERT_EQ(CommitPool(pOther.Get(), 1, 64), S_OK);
  // A sample of a second pool with the same properties, so only its origin can give it away.
  ComPtr<IMediaSample> pForeign = GetSample(pOther.Get());
  ASSERT_TRUE(pForeign);
  EXPECT_EQ(pAlloc->ReleaseBuffer(pForeign.Get()), E_INVALIDARG);
  EXPECT_EQ(pAlloc->ReleaseBuffer(nullptr), E_POINTER);
  ComPtr<IMediaSample> pSample = GetSample(pAlloc.Get());
  ASSERT_TRUE(pSample);
  // Kept without a reference so that a sample already back in the pool can be returned a second
  // time. The pool stays committed meanwhile.
  IMediaSample *pRaw = pSample.Get();
  pSample.Reset();
  EXPECT_EQ(pAlloc->ReleaseBuffer(pRaw), E_INVALIDARG);
  // A pool of one must yield exactly one sample after the refused returns. Had one of them been
  // added to the free samples, the second request would succeed too.
  ComPtr<IMediaSample> pFirst = GetSample(pAlloc.Get(), AM_GBF_NOWAIT);
  EXPECT_TRUE(pFirst);
  EXPECT_FALSE(GetSample(pAlloc.Get(), AM_GBF_NOWAIT));
}

// m_pszRuntimeDiffers: null where the runtime's allocator keeps the rule too,
// else what Wine's does instead.
struct Rule {
  const char *m_pszName;
  // Takes the caller's pointer by reference, because a rule may reset it to end the allocator's
  // last outside reference.
  void (*m_pfnCheck)(ComPtr<IMemAllocator> &pAlloc);
  const char *m_pszRuntimeDiffers;
};

// Each entry pairs a rule's function with the name used for its test. A text in the last field
// keeps the rule from being run on the runtime's allocator.
const Rule kRules[] = {
    {"PropertiesAreRounded", PropertiesAreRounded,
     "keeps cBuffers 0, takes an alignment of 3, rounds no buffer"},
    {"PropertiesOnlyWhileDecommittedWithEverySampleBack",
     PropertiesOnlyWhileDecommittedWithEverySampleBack, nullptr},
    {"CommitNeedsProperties", CommitNeedsProperties,
     "answers VFW_E_BADALIGN, and faults on null SetProperties arguments"},
    {"GetBufferOnlyWhileCommitted", GetBufferOnlyWhileCommitted, nullptr},
    {"CommitAllocatesOnce", CommitAllocatesOnce, nullptr},
    {"MemoryStaysUntilTheLastSampleIsBack", MemoryStaysUntilTheLastSampleIsBack, nullptr},
    {"NoWaitOnAnEmptyPool", NoWaitOnAnEmptyPool, nullptr},
    {"SampleTimes", SampleTimes, nullptr},
    {"SampleFlags", SampleFlags, nullptr},
    {"ActualLengthBoundedBySize", ActualLengthBoundedBySize, nullptr},
    {"MediaTypeIsCopied", MediaTypeIsCopied, nullptr},
    {"AReturnedSampleComesBackClean", AReturnedSampleComesBackClean,
     "keeps the last holder's actual length"},
    {"Sample2PropertiesRoundTrip", Sample2PropertiesRoundTrip, nullptr},
    {"Sample2BufferCannotMove", Sample2BufferCannotMove,
     "takes another buffer pointer and a length beyond the size"},
    {"NotifyCallbackOnEachReturn", NotifyCallbackOnEachReturn, "has no IMemAllocatorCallbackTemp"},
    {"SamplesKeepTheAllocatorAlive", SamplesKeepTheAllocatorAlive,
     "has no IMemAllocatorCallbackTemp to observe it by"},
    {"ReleaseBufferTakesOnlyItsOwnSamplesOnce", ReleaseBufferTakesOnlyItsOwnSamplesOnce,
     "puts back whatever it is given"},
};

struct ContractCase {
  const AllocatorImpl *m_pImpl;
  const Rule *m_pRule;
};

// Every rule gives a case for our allocator, and a rule without a stated difference gives a second
// one for the runtime's. The 17 rules, 7 of them with a difference, make 27 cases. The cases point
// into kRules, which lives as long as the program.
std::vector<ContractCase> ContractCases() {
  std::vector<ContractCase> cases;
  for (const Rule &rule : kRules) {
    cases.push_back({&kOurAllocator, &rule});
    if (!rule.m_pszRuntimeDiffers) cases.push_back({&kRuntimeAllocator, &rule});
  }
  return cases;
}

class AllocatorContractTest : public AllocatorTestBase,
                              public ::testing::WithParamInterface<ContractCase> {
protected:
  // Tells the base class which allocator the current case is about, so one fixture serves both.
  const AllocatorImpl &Impl() const override { return *GetParam().m_pImpl; }
};

// m_pAlloc itself is passed, not a copy, since a second reference would keep the allocator alive
// in the lifetime rule. A failed ASSERT leaves only the rule function, but nothing follows it
// here.
TEST_P(AllocatorContractTest, KeepsTheRule) { GetParam().m_pRule->m_pfnCheck(m_pAlloc); }

INSTANTIATE_TEST_SUITE_P(Rules, AllocatorContractTest, ::testing::ValuesIn(ContractCases()),
                         [](const ::testing::TestParamInfo<ContractCase> &info) {
                           // Joins the two names, as a rule can appear once for each allocator and
                           // test names must be unique.
                           return std::string(info.param.m_pImpl->m_pszName) + "_" +
                                  info.param.m_pRule->m_pszName;
                         });

}  // namespace
