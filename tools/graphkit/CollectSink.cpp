// CCollectSink: the renderer filter around its recording pin.
#include <new>
#include "CollectSinkPin.h"

// {6E3B0A42-92C7-4F0B-9C55-2B1A7D0E5A01}: private, never registered.
static const CLSID CLSID_GraphkitCollectSink = {
    0x6e3b0a42, 0x92c7, 0x4f0b, {0x9c, 0x55, 0x2b, 0x1a, 0x7d, 0x0e, 0x5a, 0x01}};

CCollectSink::CCollectSink(HRESULT *phr)
    : CRendererFilter(TEXT("Collecting sink"), CLSID_GraphkitCollectSink),
      m_pPin(new (std::nothrow) CCollectSinkPin(this, phr)) {
  if (!m_pPin) {
    *phr = E_OUTOFMEMORY;
  }
  SetInputPin(m_pPin);
}

CCollectSink::~CCollectSink() { delete m_pPin; }

CCollectSink *CCollectSink::Create(HRESULT *phr) {
  HRESULT hr = S_OK;
  CCollectSink *pSink = new (std::nothrow) CCollectSink(&hr);
  if (pSink && FAILED(hr)) {
    // No reference has been taken yet, so the object is deleted directly rather than released.
    delete pSink;
    pSink = nullptr;
  }
  // Whatever the constructor reported, the caller sees E_OUTOFMEMORY; phr may be null.
  if (phr) {
    *phr = pSink ? S_OK : E_OUTOFMEMORY;
  }
  if (pSink) {
    // The first reference, which belongs to the caller.
    pSink->NonDelegatingAddRef();
  }
  return pSink;
}

void CCollectSink::AddAcceptedType(const CMediaType &mt) { m_pPin->m_accepted.push_back(mt); }

void CCollectSink::SetCountOnly(BOOL bCountOnly) { m_pPin->m_bCountOnly = bCountOnly; }

void CCollectSink::SetOfferAllocator(BOOL bOffer) { m_pPin->m_bOfferAllocator = bOffer; }

void CCollectSink::SetRuntimeAllocator(BOOL bRuntime) { m_pPin->m_bRuntimeAllocator = bRuntime; }

void CCollectSink::SetAllocatorRequirements(const ALLOCATOR_PROPERTIES *pProps) {
  // The structure is copied, so the caller's need not outlive the call; null also clears the
  // values set before.
  m_pPin->m_bHasRequirements = pProps != nullptr;
  m_pPin->m_requirements = pProps ? *pProps : ALLOCATOR_PROPERTIES();
}

void CCollectSink::SetHoldAfter(LONG nSamples) {
  // The value changes before the event is set. The other way round, a blocked Receive could wake,
  // read the old limit and go back to sleep.
  InterlockedExchange(&m_pPin->m_lHoldAfter, nSamples);
  SetEvent(m_pPin->m_hWake);
}

// A negative limit ends the loop in Hold, which frees a Receive already blocked and lets later
// samples pass.
void CCollectSink::ReleaseHold() { SetHoldAfter(-1); }

void CCollectSink::SetRefuseAfter(LONG nSamples, HRESULT hr) {
  m_pPin->m_lRefuseAfter = nSamples;
  m_pPin->m_hrRefusal = hr;
}

void CCollectSink::Reset() { m_pPin->Reset(); }

BOOL CCollectSink::WaitForSamples(LONG n, DWORD dwMilliseconds) {
  // An end of stream also ends this wait, so TRUE does not prove that n samples came; SampleCount
  // tells.
  return m_pPin->WaitFor(n, FALSE, dwMilliseconds);
}

BOOL CCollectSink::WaitForEndOfStream(DWORD dwMilliseconds) {
  return m_pPin->WaitFor(0, TRUE, dwMilliseconds);
}

std::vector<CCollectedItem> CCollectSink::Items() {
  CAutoLock lock(&m_pPin->m_csRecord);
  // The copy is made under the lock, so the caller can walk it while the streaming thread keeps
  // recording.
  return m_pPin->m_items;
}

std::vector<CCollectedItem> CCollectSink::Samples() {
  CAutoLock lock(&m_pPin->m_csRecord);
  std::vector<CCollectedItem> samples;
  // Keeps the order of arrival. After count-only recording the list is empty although SampleCount
  // is not.
  for (const CCollectedItem &item : m_pPin->m_items) {
    if (item.m_kind == CollectKind::Sample) {
      samples.push_back(item);
    }
  }
  return samples;
}

LONG CCollectSink::SampleCount() {
  CAutoLock lock(&m_pPin->m_csRecord);
  return m_pPin->m_cSamples;
}

LONGLONG CCollectSink::ByteCount() {
  CAutoLock lock(&m_pPin->m_csRecord);
  return m_pPin->m_cbBytes;
}

LONG CCollectSink::EndOfStreamCount() {
  CAutoLock lock(&m_pPin->m_csRecord);
  return m_pPin->m_cEndOfStream;
}

LONG CCollectSink::GetAllocatorCount() {
  CAutoLock lock(&m_pPin->m_csRecord);
  return m_pPin->m_cGetAllocator;
}

IMemAllocator *CCollectSink::NotifiedAllocator() { return m_pPin->Allocator(); }

ALLOCATOR_PROPERTIES CCollectSink::ActiveAllocatorProperties() {
  CAutoLock lock(&m_pPin->m_csRecord);
  return m_pPin->m_propActive;
}
