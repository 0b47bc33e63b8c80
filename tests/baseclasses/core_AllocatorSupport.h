// Shared by the allocator tests: the two allocators under test (the
// framework's and the runtime's) and small pool helpers.
#ifndef ZELT_TESTS_CORE_ALLOCATORSUPPORT_H
#define ZELT_TESTS_CORE_ALLOCATORSUPPORT_H

#include "core_TestSupport.h"

struct AllocatorImpl {
  const char *m_pszName;
  HRESULT (*m_pfnCreate)(IMemAllocator **);
};
extern const AllocatorImpl kOurAllocator;      // CMemAllocator
extern const AllocatorImpl kRuntimeAllocator;  // CLSID_MemoryAllocator

// cBuffers of cbBuffer bytes (alignment 1, no prefix), committed.
HRESULT CommitPool(IMemAllocator *pAlloc, LONG cBuffers, LONG cbBuffer);
// A sample from GetBuffer, or null when it failed.
ComPtr<IMediaSample> GetSample(IMemAllocator *pAlloc, DWORD dwFlags = 0);
BYTE *SamplePointer(IMediaSample *pSample);

// An allocator of the kind the test names, in a multithreaded apartment.
class AllocatorTestBase : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(m_com.Result(), S_OK);
    ASSERT_EQ(Impl().m_pfnCreate(&m_pAlloc), S_OK);
  }
  virtual const AllocatorImpl &Impl() const = 0;

  CComScope m_com{COINIT_MULTITHREADED};
  ComPtr<IMemAllocator> m_pAlloc;
};

// Test names of a parameter that is an AllocatorImpl.
std::string AllocatorName(const ::testing::TestParamInfo<const AllocatorImpl *> &info);

#endif
