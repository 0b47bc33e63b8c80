// The media source: its presentation of one stream, and the state changes
// it passes on to the stream as events.
#include "WaveMediaSource.h"

#include <mferror.h>
#include <new>

// Builds a media source around one stream and turns each state change into events on two queues,
// the stream's and its own. No audio passes through here: the byte feed is handed on to the
// stream, which reads it when samples are requested. Start, Stop and Pause hold m_mutex and test
// m_bShutdown before they touch m_pStream, because Shutdown sets that pointer to null. Shutdown
// has to come before the owner's last Release, or the stream's reference keeps the source alive.
HRESULT CWaveMediaSource::Create(const CMfRuntime *pMf, const WAVEFORMATEX *pFormat, DWORD cbFormat,
                                 DWORD cbSample, ByteFeed feed, IMFMediaSource **ppSource) {
  // Init reads a whole WAVEFORMATEX, hence the least cbFormat. A cbSample of 0 would ask the feed
  // for no bytes, and its 0 would pass for the end of the stream.
  if (!pMf || !pFormat || cbFormat < sizeof(WAVEFORMATEX) || cbSample == 0 || !ppSource) {
    return E_INVALIDARG;
  }
  CWaveMediaSource *pSource = new (std::nothrow) CWaveMediaSource();
  if (!pSource) return E_OUTOFMEMORY;
  const HRESULT hr = pSource->Init(pMf, pFormat, cbFormat, cbSample, std::move(feed));
  if (FAILED(hr)) {
    // Init may have failed after the stream took its reference to the source. Without Shutdown the
    // Release below would not reach zero and both would leak.
    pSource->Shutdown();
    pSource->Release();
    return hr;
  }
  *ppSource = pSource;
  return S_OK;
}

// Each step runs only if all before it succeeded, so the first failure is the one returned. The
// three locals are released on either path; what reached the members is left to Shutdown and the
// destructor.
HRESULT CWaveMediaSource::Init(const CMfRuntime *pMf, const WAVEFORMATEX *pFormat, DWORD cbFormat,
                               DWORD cbSample, ByteFeed feed) {
  IMFMediaType *pType = nullptr;
  IMFStreamDescriptor *pSd = nullptr;
  IMFMediaTypeHandler *pHandler = nullptr;
  HRESULT hr = pMf->pfnCreateEventQueue(&m_pQueue);
  if (SUCCEEDED(hr)) hr = pMf->pfnCreateMediaType(&pType);
  if (SUCCEEDED(hr)) hr = pMf->pfnInitMediaTypeFromWaveFormatEx(pType, pFormat, cbFormat);
  if (SUCCEEDED(hr)) hr = pMf->pfnCreateStreamDescriptor(0, 1, &pType, &pSd);
  if (SUCCEEDED(hr)) hr = pSd->GetMediaTypeHandler(&pHandler);
  if (SUCCEEDED(hr)) hr = pHandler->SetCurrentMediaType(pType);
  if (SUCCEEDED(hr)) hr = pMf->pfnCreatePresentationDescriptor(1, &pSd, &m_pDescriptor);
  if (SUCCEEDED(hr)) hr = m_pDescriptor->SelectStream(0);
  if (SUCCEEDED(hr)) {
    m_pStream =
        new (std::nothrow) CWaveMediaStream(pMf, this, pSd, *pFormat, cbSample, std::move(feed));
    hr = m_pStream ? m_pStream->Init() : E_OUTOFMEMORY;
  }
  if (pHandler) pHandler->Release();
  if (pSd) pSd->Release();
  if (pType) pType->Release();
  return hr;
}

CWaveMediaSource::~CWaveMediaSource() {
  // m_pStream is null by now: while a stream exists it holds a reference to the source, which only
  // Shutdown gives back.
  if (m_pDescriptor) m_pDescriptor->Release();
  if (m_pQueue) m_pQueue->Release();
}

STDMETHODIMP CWaveMediaSource::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMFMediaEventGenerator) ||
      IsEqualIID(riid, IID_IMFMediaSource)) {
    *ppv = static_cast<IMFMediaSource *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CWaveMediaSource::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CWaveMediaSource::Release() {
  const LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) delete this;
  return static_cast<ULONG>(cRef);
}

// Not under m_mutex: GetEvent can block until an event comes, and Start, Stop and Pause need the
// mutex to queue one. After Shutdown the queue itself answers MF_E_SHUTDOWN.
STDMETHODIMP CWaveMediaSource::GetEvent(DWORD dwFlags, IMFMediaEvent **ppEvent) {
  return m_pQueue->GetEvent(dwFlags, ppEvent);
}
STDMETHODIMP CWaveMediaSource::BeginGetEvent(IMFAsyncCallback *pCallback, IUnknown *punkState) {
  return m_pQueue->BeginGetEvent(pCallback, punkState);
}
STDMETHODIMP CWaveMediaSource::EndGetEvent(IMFAsyncResult *pResult, IMFMediaEvent **ppEvent) {
  return m_pQueue->EndGetEvent(pResult, ppEvent);
}
STDMETHODIMP CWaveMediaSource::QueueEvent(MediaEventType met, REFGUID guidExtendedType,
                                          HRESULT hrStatus, const PROPVARIANT *pvValue) {
  return m_pQueue->QueueEventParamVar(met, guidExtendedType, hrStatus, pvValue);
}

HRESULT CWaveMediaSource::Queue(MediaEventType met, HRESULT hrStatus, const PROPVARIANT *pvValue) {
  return m_pQueue->QueueEventParamVar(met, GUID_NULL, hrStatus, pvValue);
}

STDMETHODIMP CWaveMediaSource::GetCharacteristics(DWORD *pdwCharacteristics) {
  if (!pdwCharacteristics) return E_POINTER;
  *pdwCharacteristics = MFMEDIASOURCE_CAN_PAUSE;
  return S_OK;
}

STDMETHODIMP CWaveMediaSource::CreatePresentationDescriptor(IMFPresentationDescriptor **ppPD) {
  if (!ppPD) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bShutdown) return MF_E_SHUTDOWN;
  // A copy, so that a caller who changes the stream selection does not change the source's own
  // descriptor.
  return m_pDescriptor->Clone(ppPD);
}

// The first start announces the stream, a later one updates it; the start
// position is not looked at (no seeking).
STDMETHODIMP CWaveMediaSource::Start(IMFPresentationDescriptor *pPD, const GUID *,
                                     const PROPVARIANT *) {
  if (!pPD) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bShutdown) return MF_E_SHUTDOWN;
  PROPVARIANT var;
  PropVariantInit(&var);
  var.vt = VT_UNKNOWN;
  // A borrowed pointer: no reference is added for var, so PropVariantClear must not be called on
  // it.
  var.punkVal = static_cast<IMFMediaStream *>(m_pStream);
  HRESULT hr = Queue(m_bStarted ? MEUpdatedStream : MENewStream, S_OK, &var);
  m_bStarted = true;
  PROPVARIANT time;
  PropVariantInit(&time);
  time.vt = VT_I8;
  time.hVal.QuadPart = 0;
  if (SUCCEEDED(hr)) hr = m_pStream->Queue(MEStreamStarted, &time);
  if (SUCCEEDED(hr)) hr = Queue(MESourceStarted, S_OK, &time);
  return hr;
}

// Only events are queued. The stream's position and its byte count stay as they are, which is why
// a later Start goes on from there.
STDMETHODIMP CWaveMediaSource::Stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bShutdown) return MF_E_SHUTDOWN;
  const HRESULT hr = m_pStream->Queue(MEStreamStopped, nullptr);
  return SUCCEEDED(hr) ? Queue(MESourceStopped, S_OK, nullptr) : hr;
}

STDMETHODIMP CWaveMediaSource::Pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bShutdown) return MF_E_SHUTDOWN;
  const HRESULT hr = m_pStream->Queue(MEStreamPaused, nullptr);
  return SUCCEEDED(hr) ? Queue(MESourcePaused, S_OK, nullptr) : hr;
}

// Called by the stream with the stream's mutex held. It takes no lock of the source, so the two
// mutexes are not nested in this direction.
void CWaveMediaSource::EndPresentation() { Queue(MEEndOfPresentation, S_OK, nullptr); }

STDMETHODIMP CWaveMediaSource::Shutdown() {
  CWaveMediaStream *pStream = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bShutdown) return S_OK;
    m_bShutdown = true;
    pStream = m_pStream;
    m_pStream = nullptr;
  }
  // Outside the lock, as the stream's Shutdown takes the stream's own mutex and then releases its
  // reference to this source.
  if (pStream) {
    pStream->Shutdown();
    pStream->Release();
  }
  // The queue is null when Init failed at its first step.
  return m_pQueue ? m_pQueue->Shutdown() : S_OK;
}
