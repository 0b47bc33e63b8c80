// CMemorySource: creation, configuration and results; the pin does the work.
#include <new>
#include "MemorySourcePin.h"

// {6E3B0A41-92C7-4F0B-9C55-2B1A7D0E5A01}: private, never registered.
static const CLSID CLSID_GraphkitMemorySource = {
    0x6e3b0a41, 0x92c7, 0x4f0b, {0x9c, 0x55, 0x2b, 0x1a, 0x7d, 0x0e, 0x5a, 0x01}};

// Puts a filter around one output pin and passes configuration and result queries on to it; the
// pin holds the state and runs the streaming thread. Setters take the filter lock, while the
// results, end of stream code and granted properties are read under the pin's m_csResults, because
// the streaming thread may be writing results at that moment. The thread reads the sample list
// without a lock, so the list must be set while the filter is stopped.
CMemorySource::CMemorySource(HRESULT *phr)
    : CBaseFilter(TEXT("Memory source"), nullptr, &m_csFilter, CLSID_GraphkitMemorySource),
      m_pPin(new (std::nothrow) CMemorySourcePin(this, phr)) {
  if (!m_pPin) {
    *phr = E_OUTOFMEMORY;
  }
}

CMemorySource::~CMemorySource() { delete m_pPin; }

CMemorySource *CMemorySource::Create(HRESULT *phr) {
  HRESULT hr = S_OK;
  CMemorySource *pSource = new (std::nothrow) CMemorySource(&hr);
  // Both objects can exist and the pin still have failed, which shows only in hr. No reference has
  // been taken yet, so a plain delete is right here.
  if (pSource && FAILED(hr)) {
    delete pSource;
    pSource = nullptr;
  }
  if (phr) {
    *phr = pSource ? S_OK : E_OUTOFMEMORY;
  }
  if (pSource) {
    // The base class starts its count at zero; this makes the caller's one reference, whose
    // Release destroys the filter.
    pSource->NonDelegatingAddRef();
  }
  return pSource;
}

CBasePin *CMemorySource::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

IPin *CMemorySource::OutputPin() { return m_pPin; }

HRESULT CMemorySource::SetMediaType(const AM_MEDIA_TYPE &mt) {
  CAutoLock lock(&m_csFilter);
  return m_pPin->m_mtOffer.Set(mt);
}

void CMemorySource::SetSamples(std::vector<CMemorySample> samples) {
  CAutoLock lock(&m_csFilter);
  m_pPin->m_samples = std::move(samples);
  // DeliverAt writes results by sample index, so this vector must stay as long as the list.
  m_pPin->m_hrResults.assign(m_pPin->m_samples.size(), NOT_DELIVERED);
  m_pPin->ResetPositions();
}

void CMemorySource::SetEndOfStream(BOOL bDeliver) {
  CAutoLock lock(&m_csFilter);
  m_pPin->m_bEndOfStream = bDeliver;
}

void CMemorySource::SetAllocatorRequest(long cBuffers, long cbBuffer) {
  CAutoLock lock(&m_csFilter);
  m_pPin->m_cBuffers = cBuffers;
  m_pPin->m_cbBuffer = cbBuffer;
}

void CMemorySource::SetContinueAfterFailure(BOOL bContinue) {
  CAutoLock lock(&m_csFilter);
  m_pPin->m_bContinueAfterFailure = bContinue;
}

void CMemorySource::SetRuntimeAllocator(BOOL bRuntime) {
  CAutoLock lock(&m_csFilter);
  m_pPin->m_bRuntimeAllocator = bRuntime;
}

BOOL CMemorySource::WaitForDone(DWORD dwMilliseconds) {
  return WaitForSingleObject(m_pPin->m_hDone, dwMilliseconds) == WAIT_OBJECT_0;
}

std::vector<HRESULT> CMemorySource::DeliverResults() {
  CAutoLock lock(&m_pPin->m_csResults);
  return m_pPin->m_hrResults;
}

LONG CMemorySource::DeliveredCount() { return m_pPin->m_cDelivered; }

HRESULT CMemorySource::EndOfStreamResult() {
  CAutoLock lock(&m_pPin->m_csResults);
  return m_pPin->m_hrEndOfStream;
}

ALLOCATOR_PROPERTIES CMemorySource::GrantedProperties() {
  CAutoLock lock(&m_pPin->m_csResults);
  return m_pPin->m_propGranted;
}
