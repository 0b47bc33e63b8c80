// The output pin of CMemorySource: configuration, the streaming thread and
// IMediaSeeking. Internal to graphkit.
#ifndef ZELT_GRAPHKIT_MEMORYSOURCEPIN_H
#define ZELT_GRAPHKIT_MEMORYSOURCEPIN_H

#include "MemorySource.h"

class CMemorySourcePin : public CBaseOutputPin, public IMediaSeeking {
public:
  CMemorySourcePin(CMemorySource *pFilter, HRESULT *phr);
  ~CMemorySourcePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

  HRESULT CheckMediaType(const CMediaType *pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pprop) override;
  HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) override;
  HRESULT Active() override;    // commits and starts the thread
  HRESULT Inactive() override;  // ends the thread and decommits

  // IMediaSeeking (MemorySourceSeeking.cpp)
  STDMETHODIMP GetCapabilities(DWORD *pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD *pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID *pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID *pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID *pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID *pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID *pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG *pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG *pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG *pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                 const GUID *pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                            DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double *pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG *pllPreroll) override;

  // Configuration and results, for CMemorySource.
  CMediaType m_mtOffer;
  std::vector<CMemorySample> m_samples;
  BOOL m_bEndOfStream;
  BOOL m_bContinueAfterFailure;
  BOOL m_bRuntimeAllocator;
  long m_cBuffers;
  long m_cbBuffer;       // 0: the largest sample's size
  CCritSec m_csResults;  // guards the results and the positions
  std::vector<HRESULT> m_hrResults;
  LONG m_cDelivered;
  HRESULT m_hrEndOfStream;
  ALLOCATOR_PROPERTIES m_propGranted;
  HANDLE m_hDone;  // manual reset: set while no pass is under way

  void ResetPositions();
  REFERENCE_TIME Duration() const;

private:
  static DWORD WINAPI ThreadProc(LPVOID pv);
  void Stream();
  // FALSE when the pass should end (failure, or a stop was asked for).
  BOOL DeliverAt(size_t i);
  HRESULT DeliverSample(const CMemorySample &sample);
  HRESULT StartThread();
  HRESULT StopThread();
  // Restarts delivery at the new position: flush, then a new pass.
  HRESULT Restart();
  size_t FirstSampleAt(REFERENCE_TIME t) const;

  HANDLE m_hThread;
  volatile LONG m_bStopRequest;
  REFERENCE_TIME m_tSeekStart;  // where the pass starts
  REFERENCE_TIME m_tSeekStop;   // where it ends
  REFERENCE_TIME m_tCurrent;    // stop time of the last sample delivered
};

#endif
