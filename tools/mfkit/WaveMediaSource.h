// CWaveMediaSource: a Media Foundation media source of one audio stream,
// the bytes of a WAVE data chunk in timed samples, for the source reader
// and the media session (zeltdec's --engine mf and the tests). Its stream's
// type is what MFInitMediaTypeFromWaveFormatEx makes of the file's format,
// so a compressed stream makes the pipeline look its decoder up.
//
// Neither seeks: a start after a stop goes on where the bytes were. The
// source and its stream refer to each other until Shutdown, which the
// owner calls, as for any media source.
#ifndef ZELT_WAVEMEDIASOURCE_H
#define ZELT_WAVEMEDIASOURCE_H

#include <windows.h>
#include <mfidl.h>

#include <functional>
#include <mutex>
#include <vector>

#include "MfRuntime.h"

// Fills up to cb bytes at pb with the next bytes of the stream; returns how
// many, 0 at its end.
using ByteFeed = std::function<LONG(BYTE *pb, LONG cb)>;

class CWaveMediaStream;

class CWaveMediaSource final : public IMFMediaSource {
public:
  // pFormat: the file's WAVEFORMATEX with its extra bytes; samples of
  // cbSample bytes (the last one shorter).
  static HRESULT Create(const CMfRuntime *pMf, const WAVEFORMATEX *pFormat, DWORD cbFormat,
                        DWORD cbSample, ByteFeed feed, IMFMediaSource **ppSource);

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetEvent(DWORD dwFlags, IMFMediaEvent **ppEvent) override;
  STDMETHODIMP BeginGetEvent(IMFAsyncCallback *pCallback, IUnknown *punkState) override;
  STDMETHODIMP EndGetEvent(IMFAsyncResult *pResult, IMFMediaEvent **ppEvent) override;
  STDMETHODIMP QueueEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                          const PROPVARIANT *pvValue) override;

  STDMETHODIMP GetCharacteristics(DWORD *pdwCharacteristics) override;
  STDMETHODIMP CreatePresentationDescriptor(IMFPresentationDescriptor **ppPD) override;
  STDMETHODIMP Start(IMFPresentationDescriptor *pPD, const GUID *pguidTimeFormat,
                     const PROPVARIANT *pvarStartPosition) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Shutdown() override;

  // The stream's end: the presentation ends with it.
  void EndPresentation();

private:
  CWaveMediaSource() = default;
  ~CWaveMediaSource();
  HRESULT Init(const CMfRuntime *pMf, const WAVEFORMATEX *pFormat, DWORD cbFormat, DWORD cbSample,
               ByteFeed feed);
  HRESULT Queue(MediaEventType met, HRESULT hrStatus, const PROPVARIANT *pvValue);

  volatile LONG m_cRef = 1;
  std::mutex m_mutex;  // m_bStarted, m_bShutdown, m_pStream
  IMFMediaEventQueue *m_pQueue = nullptr;
  IMFPresentationDescriptor *m_pDescriptor = nullptr;
  CWaveMediaStream *m_pStream = nullptr;
  bool m_bStarted = false;  // once: later starts update the stream
  bool m_bShutdown = false;
};

class CWaveMediaStream final : public IMFMediaStream {
public:
  CWaveMediaStream(const CMfRuntime *pMf, CWaveMediaSource *pSource, IMFStreamDescriptor *pSd,
                   const WAVEFORMATEX &wfx, DWORD cbSample, ByteFeed feed);
  HRESULT Init();

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetEvent(DWORD dwFlags, IMFMediaEvent **ppEvent) override;
  STDMETHODIMP BeginGetEvent(IMFAsyncCallback *pCallback, IUnknown *punkState) override;
  STDMETHODIMP EndGetEvent(IMFAsyncResult *pResult, IMFMediaEvent **ppEvent) override;
  STDMETHODIMP QueueEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                          const PROPVARIANT *pvValue) override;

  STDMETHODIMP GetMediaSource(IMFMediaSource **ppMediaSource) override;
  STDMETHODIMP GetStreamDescriptor(IMFStreamDescriptor **ppStreamDescriptor) override;
  STDMETHODIMP RequestSample(IUnknown *pToken) override;

  // The source's state changes, as events of the stream.
  HRESULT Queue(MediaEventType met, const PROPVARIANT *pvValue);
  // Lets go of the source and the queue: no event follows.
  void Shutdown();

private:
  ~CWaveMediaStream();
  HRESULT MakeSample(const BYTE *pb, LONG cb, IUnknown *pToken, IMFSample **ppSample);

  volatile LONG m_cRef = 1;
  const CMfRuntime *const m_pMf;
  std::mutex m_mutex;           // everything below
  CWaveMediaSource *m_pSource;  // one reference until Shutdown
  IMFStreamDescriptor *m_pSd;
  IMFMediaEventQueue *m_pQueue = nullptr;
  const DWORD m_nAvgBytesPerSec;
  const DWORD m_cbSample;
  ByteFeed m_feed;
  std::vector<BYTE> m_buffer;
  ULONGLONG m_cbDelivered = 0;
  bool m_bEnded = false;
};

#endif
