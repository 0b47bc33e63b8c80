// The media source's stream: each request reads the next bytes and answers
// with a sample of them, timed at the format's byte rate from 0.
#include "WaveMediaSource.h"

#include <mferror.h>
#include <string.h>

namespace {

// Each request pulls bytes from the feed into one reused buffer, copies them into a new sample and
// queues that as an event; the sample is not returned to the caller. The running byte count gives
// the times, in units of 100 ns. RequestSample holds m_mutex throughout, so requests are served
// one at a time and Shutdown waits for the one under way.
const ULONGLONG kHundredNsPerSecond = 10000000;

}  // namespace

// A byte rate of 0 becomes 1, since MakeSample divides by it. The reference taken on the source is
// given back by Shutdown, not by the destructor.
CWaveMediaStream::CWaveMediaStream(const CMfRuntime *pMf, CWaveMediaSource *pSource,
                                   IMFStreamDescriptor *pSd, const WAVEFORMATEX &wfx,
                                   DWORD cbSample, ByteFeed feed)
    : m_pMf(pMf), m_pSource(pSource), m_pSd(pSd),
      m_nAvgBytesPerSec(wfx.nAvgBytesPerSec ? wfx.nAvgBytesPerSec : 1), m_cbSample(cbSample),
      m_feed(std::move(feed)) {
  m_pSource->AddRef();
  m_pSd->AddRef();
}

HRESULT CWaveMediaStream::Init() {
  // Sized once here; RequestSample passes this size to the feed as the most it may write.
  m_buffer.resize(m_cbSample);
  return m_pMf->pfnCreateEventQueue(&m_pQueue);
}

CWaveMediaStream::~CWaveMediaStream() {
  if (m_pSd) m_pSd->Release();
  if (m_pQueue) m_pQueue->Release();
}

void CWaveMediaStream::Shutdown() {
  CWaveMediaSource *pSource = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    pSource = m_pSource;
    m_pSource = nullptr;
    // Done under the lock, so no request can be between its m_pSource test and its queueing when
    // the queue closes. The queue is null if Init failed.
    if (m_pQueue) m_pQueue->Shutdown();
  }
  if (pSource) pSource->Release();
}

STDMETHODIMP CWaveMediaStream::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMFMediaEventGenerator) ||
      IsEqualIID(riid, IID_IMFMediaStream)) {
    *ppv = static_cast<IMFMediaStream *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CWaveMediaStream::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CWaveMediaStream::Release() {
  const LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) delete this;
  return static_cast<ULONG>(cRef);
}

STDMETHODIMP CWaveMediaStream::GetEvent(DWORD dwFlags, IMFMediaEvent **ppEvent) {
  return m_pQueue->GetEvent(dwFlags, ppEvent);
}
STDMETHODIMP CWaveMediaStream::BeginGetEvent(IMFAsyncCallback *pCallback, IUnknown *punkState) {
  return m_pQueue->BeginGetEvent(pCallback, punkState);
}
STDMETHODIMP CWaveMediaStream::EndGetEvent(IMFAsyncResult *pResult, IMFMediaEvent **ppEvent) {
  return m_pQueue->EndGetEvent(pResult, ppEvent);
}
STDMETHODIMP CWaveMediaStream::QueueEvent(MediaEventType met, REFGUID guidExtendedType,
                                          HRESULT hrStatus, const PROPVARIANT *pvValue) {
  return m_pQueue->QueueEventParamVar(met, guidExtendedType, hrStatus, pvValue);
}

// Takes no lock: RequestSample calls it with m_mutex held, and std::mutex cannot be locked twice
// by one thread.
HRESULT CWaveMediaStream::Queue(MediaEventType met, const PROPVARIANT *pvValue) {
  return m_pQueue->QueueEventParamVar(met, GUID_NULL, S_OK, pvValue);
}

STDMETHODIMP CWaveMediaStream::GetMediaSource(IMFMediaSource **ppMediaSource) {
  if (!ppMediaSource) return E_POINTER;
  // Keeps Shutdown from releasing the source between the null test and AddRef.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pSource) return MF_E_SHUTDOWN;
  m_pSource->AddRef();
  *ppMediaSource = m_pSource;
  return S_OK;
}

STDMETHODIMP CWaveMediaStream::GetStreamDescriptor(IMFStreamDescriptor **ppStreamDescriptor) {
  if (!ppStreamDescriptor) return E_POINTER;
  // No lock is needed: m_pSd is set in the constructor and released in the destructor, so this
  // also works after Shutdown.
  m_pSd->AddRef();
  *ppStreamDescriptor = m_pSd;
  return S_OK;
}

// The end of the bytes ends the stream and, with it, the presentation.
STDMETHODIMP CWaveMediaStream::RequestSample(IUnknown *pToken) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pSource) return MF_E_SHUTDOWN;
  if (m_bEnded) return MF_E_END_OF_STREAM;
  const LONG cbRead = m_feed(m_buffer.data(), static_cast<LONG>(m_cbSample));
  // A negative count ends the stream just as 0 does. This request still returns the result of
  // queueing the end event; only later ones get MF_E_END_OF_STREAM.
  if (cbRead <= 0) {
    m_bEnded = true;
    const HRESULT hr = Queue(MEEndOfStream, nullptr);
    m_pSource->EndPresentation();
    return hr;
  }
  IMFSample *pSample = nullptr;
  HRESULT hr = MakeSample(m_buffer.data(), cbRead, pToken, &pSample);
  if (SUCCEEDED(hr)) hr = m_pQueue->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, pSample);
  // The queued event keeps its own reference to the sample.
  if (pSample) pSample->Release();
  return hr;
}

HRESULT CWaveMediaStream::MakeSample(const BYTE *pb, LONG cb, IUnknown *pToken,
                                     IMFSample **ppSample) {
  IMFMediaBuffer *pBuffer = nullptr;
  IMFSample *pSample = nullptr;
  BYTE *pbTo = nullptr;
  // The bytes are copied because the next request overwrites m_buffer.
  HRESULT hr = m_pMf->pfnCreateMemoryBuffer(static_cast<DWORD>(cb), &pBuffer);
  if (SUCCEEDED(hr)) hr = pBuffer->Lock(&pbTo, nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    memcpy(pbTo, pb, static_cast<size_t>(cb));
    pBuffer->Unlock();
    // A new memory buffer has a current length of 0 and would count as empty without this.
    hr = pBuffer->SetCurrentLength(static_cast<DWORD>(cb));
  }
  if (SUCCEEDED(hr)) hr = m_pMf->pfnCreateSample(&pSample);
  if (SUCCEEDED(hr)) hr = pSample->AddBuffer(pBuffer);
  // Both times come from the running total, so rounding does not add up. At 3 bytes per second,
  // samples of one byte start at 0, 3333333 and 6666666, and the third lasts 3333334, ending at
  // exactly 10000000.
  const ULONGLONG tStart = m_cbDelivered * kHundredNsPerSecond / m_nAvgBytesPerSec;
  // Counted even if a step above failed: the feed has already given these bytes, and later samples
  // must keep their times.
  m_cbDelivered += static_cast<ULONGLONG>(cb);
  const ULONGLONG tStop = m_cbDelivered * kHundredNsPerSecond / m_nAvgBytesPerSec;
  if (SUCCEEDED(hr)) hr = pSample->SetSampleTime(static_cast<LONGLONG>(tStart));
  if (SUCCEEDED(hr)) hr = pSample->SetSampleDuration(static_cast<LONGLONG>(tStop - tStart));
  // The token lets the requester match this sample to its request.
  if (SUCCEEDED(hr) && pToken) hr = pSample->SetUnknown(MFSampleExtension_Token, pToken);
  if (pBuffer) pBuffer->Release();
  if (FAILED(hr)) {
    if (pSample) pSample->Release();
    return hr;
  }
  *ppSample = pSample;
  return S_OK;
}
