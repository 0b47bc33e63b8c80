// A media sample of CMemAllocator: one buffer of its pool with the sample's
// properties. Its last Release clears them and hands the buffer back.
#ifndef ZELT_BASECLASSES_MEDIASAMPLE_H
#define ZELT_BASECLASSES_MEDIASAMPLE_H

#include <windows.h>
#include <strmif.h>

class CMemAllocator;

class CMediaSample : public IMediaSample2 {
public:
  // Made in an array by the allocator, then attached to it.
  CMediaSample();
  ~CMediaSample();
  CMediaSample(const CMediaSample &) = delete;
  CMediaSample &operator=(const CMediaSample &) = delete;

  // IUnknown: IMediaSample and IMediaSample2. The count starts at one when
  // the allocator hands the sample out; at zero the sample goes back to it.
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IMediaSample.
  STDMETHODIMP GetPointer(BYTE **ppBuffer) override;
  STDMETHODIMP_(long) GetSize() override;
  // VFW_E_SAMPLE_TIME_NOT_SET without a start; VFW_S_NO_STOP_TIME (the stop
  // given as start + 1) without a stop.
  STDMETHODIMP GetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) override;
  // A null start clears both times; a null stop clears the stop.
  STDMETHODIMP SetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
  STDMETHODIMP_(long) GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW beyond GetSize, E_INVALIDARG below zero.
  STDMETHODIMP SetActualDataLength(long lLen) override;
  // A copy of the type (S_FALSE and null when the sample carries none).
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE **ppMediaType) override;
  // Copies the type and marks the sample type-changed; null clears both.
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE *pMediaType) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd) override;
  // Either pointer null: no media times.
  STDMETHODIMP SetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd) override;

  // IMediaSample2: the leading cbProperties bytes of AM_SAMPLE2_PROPERTIES.
  STDMETHODIMP GetProperties(DWORD cbProperties, BYTE *pbProperties) override;
  // The buffer fields cannot change: E_INVALIDARG unless they are zero or
  // the sample's own. The type is taken when the record reaches it (and
  // kept as it is otherwise), the length is bounded as SetActualDataLength.
  STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE *pbProperties) override;

  // For the allocator. pbBuffer: cbBuffer bytes of its block, after the
  // prefix.
  void Attach(CMemAllocator *pAllocator, BYTE *pbBuffer, LONG cbBuffer);
  // A free sample handed out with one reference.
  void HandOut();

private:
  // The properties of a sample just handed out: no times, flags or type,
  // the whole buffer valid.
  void Clear();
  HRESULT SetFlag(DWORD dwFlag, BOOL bSet);
  HRESULT ApplyProperties(const AM_SAMPLE2_PROPERTIES &props, DWORD cbProperties);

  CMemAllocator *m_pAllocator;
  volatile LONG m_cRef;
  AM_SAMPLE2_PROPERTIES m_props;  // pMediaType owned (CreateMediaType)
  BOOL m_bMediaTimes;
  LONGLONG m_llMediaStart;
  LONGLONG m_llMediaEnd;
};

#endif
