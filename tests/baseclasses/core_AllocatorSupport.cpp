/*
 * Puts two ways of making an allocator, the framework's own Create and COM activation, behind one
 * function pointer, so that a test parameter can choose between them.
 */
#include "core_AllocatorSupport.h"

static HRESULT CreateOurs(IMemAllocator **pp) { return CMemAllocator::Create(pp); }

static HRESULT CreateRuntimes(IMemAllocator **pp) {
  // COM must already be initialised on the calling thread.
  return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void **>(pp));
}

const AllocatorImpl kOurAllocator = {"Ours", CreateOurs};
const AllocatorImpl kRuntimeAllocator = {"Runtimes", CreateRuntimes};

HRESULT CommitPool(IMemAllocator *pAlloc, LONG cBuffers, LONG cbBuffer) {
  ALLOCATOR_PROPERTIES request = {cBuffers, cbBuffer, 1, 0}, actual = {};
  // The size has to be agreed before Commit, which allocates the buffers.
  const HRESULT hr = pAlloc->SetProperties(&request, &actual);
  return FAILED(hr) ? hr : pAlloc->Commit();
}

ComPtr<IMediaSample> GetSample(IMemAllocator *pAlloc, DWORD dwFlags) {
  IMediaSample *pSample = nullptr;
  // The result is dropped; a failure shows as a null sample.
  pAlloc->GetBuffer(&pSample, nullptr, nullptr, dwFlags);
  return Adopt(pSample);
}

BYTE *SamplePointer(IMediaSample *pSample) {
  BYTE *pb = nullptr;
  pSample->GetPointer(&pb);
  return pb;
}

std::string AllocatorName(const ::testing::TestParamInfo<const AllocatorImpl *> &info) {
  return info.param->m_pszName;
}
