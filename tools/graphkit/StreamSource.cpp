// The stream source and its pin: the type, the buffers, and the streaming
// thread that has the reader fill one sample after another.
#include "StreamSource.h"

#include <algorithm>
#include <new>

#include "ZeltTimeouts.h"  // kSourceThreadStopMs

// {6E3B0A43-92C7-4F0B-9C55-2B1A7D0E5A01}: private, never registered.
static const CLSID CLSID_GraphkitStreamSource = {
    0x6e3b0a43, 0x92c7, 0x4f0b, {0x9c, 0x55, 0x2b, 0x1a, 0x7d, 0x0e, 0x5a, 0x01}};

// Buffers between the reader and downstream: reading goes on while
// downstream works on the samples before.
static const long kcBuffers = 4;

// Pushes samples downstream from a thread that has a CSampleReader fill them. Active commits the
// allocator and starts the thread; Stream then calls DeliverNext, which gets a buffer, lets the
// reader fill it and delivers it, until the reader ends, something fails or a stop is asked for.
// Nothing here rewinds the reader, so a later run continues from wherever the reader stands.
class CStreamSourcePin : public CBaseOutputPin {
public:
  CStreamSourcePin(CStreamSource *pFilter, CSampleReader *pReader, HRESULT *phr)
      : CBaseOutputPin(TEXT("Stream source pin"), pFilter, &pFilter->m_csFilter, phr, L"Out"),
        m_cDelivered(0), m_pReader(pReader), m_hThread(nullptr), m_bStopRequest(FALSE) {}
  ~CStreamSourcePin() override { StopThread(); }

  HRESULT CheckMediaType(const CMediaType *pmt) override {
    return *pmt == m_mtOffer ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_mtOffer);
  }
  HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pprop) override;
  HRESULT Active() override {
    // Commits the allocator, without which the thread's first GetDeliveryBuffer would fail.
    const HRESULT hr = CBaseOutputPin::Active();
    return FAILED(hr) ? hr : StartThread();
  }
  // The decommit makes a GetBuffer in progress fail, so the thread ends.
  HRESULT Inactive() override {
    // Must precede the decommit: Stream tells a stop from a genuine failure by this flag alone,
    // and would otherwise report the failing buffer request as an error.
    InterlockedExchange(&m_bStopRequest, TRUE);
    const HRESULT hr = CBaseOutputPin::Inactive();
    const HRESULT hrStop = StopThread();
    return FAILED(hr) ? hr : hrStop;
  }

  CMediaType m_mtOffer;
  volatile LONG m_cDelivered;

private:
  static DWORD WINAPI ThreadProc(LPVOID pv) {
    static_cast<CStreamSourcePin *>(pv)->Stream();
    return 0;
  }
  void Stream();
  HRESULT DeliverNext();  // S_FALSE at the end of the stream
  HRESULT StartThread();
  HRESULT StopThread();

  // Not deleted here, so the caller must keep the reader alive for as long as the thread can run.
  CSampleReader *const m_pReader;
  HANDLE m_hThread;
  volatile LONG m_bStopRequest;
};

HRESULT CStreamSourcePin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pprop) {
  pprop->cBuffers = std::max(pprop->cBuffers, kcBuffers);
  // At least 1 byte is asked for even when both the reader and downstream say 0. If downstream
  // wants 512 and the reader 2000, the request is 2000.
  pprop->cbBuffer = std::max(pprop->cbBuffer, std::max(m_pReader->MaxSampleSize(), 1L));
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = pAlloc->SetProperties(pprop, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than asked and still succeed. That is refused here, since a sample
  // of the reader's largest size might not fit.
  return actual.cbBuffer < pprop->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CStreamSourcePin::StartThread() {
  // Cleared before the thread is created, or a restart could see the previous stop and end at
  // once.
  InterlockedExchange(&m_bStopRequest, FALSE);
  DWORD dwThreadId = 0;
  m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, &dwThreadId);
  return m_hThread ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT CStreamSourcePin::StopThread() {
  if (!m_hThread) return S_OK;
  InterlockedExchange(&m_bStopRequest, TRUE);
  // The handle survives a timeout, so the next call waits for the same thread.
  if (WaitForSingleObject(m_hThread, kSourceThreadStopMs) != WAIT_OBJECT_0) return VFW_E_TIMEOUT;
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  return S_OK;
}

HRESULT CStreamSourcePin::DeliverNext() {
  IMediaSample *pOut = nullptr;
  HRESULT hr = GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  // The reader writes straight into the downstream buffer. On any result but S_OK the sample is
  // released undelivered and the result ends the loop in Stream.
  hr = m_pReader->ReadSample(pOut);
  if (hr == S_OK) {
    hr = Deliver(pOut);
    InterlockedIncrement(&m_cDelivered);
  }
  pOut->Release();
  return hr;
}

// A stop makes GetDeliveryBuffer fail: the loop ends without an end of
// stream. A downstream refusal (S_FALSE, a failure) ends it too.
void CStreamSourcePin::Stream() {
  DeliverNewSegment(0, MAXLONGLONG, 1.0);
  HRESULT hr = S_OK;
  while (hr == S_OK && !m_bStopRequest) hr = DeliverNext();
  // Tested before hr, because after a stop hr usually holds the failure that the decommit caused.
  if (m_bStopRequest) return;
  if (hr == S_FALSE) {
    DeliverEndOfStream();
  } else if (FAILED(hr)) {
    // Without this event the application would go on waiting for a completion that cannot come.
    m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
  }
}

CStreamSource::CStreamSource(CSampleReader *pReader, HRESULT *phr)
    : CBaseFilter(TEXT("Stream source"), nullptr, &m_csFilter, CLSID_GraphkitStreamSource),
      m_pPin(new (std::nothrow) CStreamSourcePin(this, pReader, phr)) {
  if (!m_pPin) *phr = E_OUTOFMEMORY;
}

CStreamSource::~CStreamSource() { delete m_pPin; }

CStreamSource *CStreamSource::Create(const AM_MEDIA_TYPE &mt, CSampleReader *pReader,
                                     HRESULT *phr) {
  *phr = S_OK;
  CStreamSource *pSource = new (std::nothrow) CStreamSource(pReader, phr);
  if (!pSource) {
    *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  // The type is set before the source is handed out, which is why GetMediaType can offer it
  // without checking that it is valid.
  if (SUCCEEDED(*phr)) *phr = pSource->m_pPin->m_mtOffer.Set(mt);
  if (FAILED(*phr)) {
    delete pSource;
    return nullptr;
  }
  // The count starts at zero; this is the reference the caller receives and must release.
  pSource->NonDelegatingAddRef();
  return pSource;
}

CBasePin *CStreamSource::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

IPin *CStreamSource::OutputPin() { return m_pPin; }

LONG CStreamSource::DeliveredCount() { return m_pPin->m_cDelivered; }
