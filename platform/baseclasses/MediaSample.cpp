// The allocator's media sample: its properties, and the last Release that
// returns it to the pool.
#include <stddef.h>
#include <string.h>
#include <vfwmsgs.h>
#include "MediaSample.h"
#include "MediaType.h"
#include "MemAllocator.h"

// Carries one pool buffer and its properties through repeated trips between the allocator and its
// users. Attach ties the sample to its buffer once, HandOut starts a trip with one reference, and
// the last Release clears the properties before giving the sample back. The properties live in one
// AM_SAMPLE2_PROPERTIES record, so the single getters and setters and the bulk GetProperties and
// SetProperties see the same state. Times and type are meaningful only with their bits in
// dwSampleFlags; media times sit outside the record with a flag of their own.
CMediaSample::CMediaSample()
    : m_pAllocator(nullptr), m_cRef(0), m_props(), m_bMediaTimes(FALSE), m_llMediaStart(0),
      m_llMediaEnd(0) {}

CMediaSample::~CMediaSample() {
  if (m_props.pMediaType) DeleteMediaType(m_props.pMediaType);
}

// Leaves pbBuffer and cbBuffer alone, since they belong to the sample for as long as it is
// attached.
void CMediaSample::Clear() {
  if (m_props.pMediaType) DeleteMediaType(m_props.pMediaType);
  m_props.cbData = sizeof(m_props);
  m_props.dwTypeSpecificFlags = 0;
  m_props.dwSampleFlags = 0;
  m_props.lActual = m_props.cbBuffer;
  m_props.tStart = m_props.tStop = 0;
  m_props.dwStreamId = AM_STREAM_MEDIA;
  m_props.pMediaType = nullptr;
  m_bMediaTimes = FALSE;
  m_llMediaStart = m_llMediaEnd = 0;
}

void CMediaSample::Attach(CMemAllocator *pAllocator, BYTE *pbBuffer, LONG cbBuffer) {
  m_pAllocator = pAllocator;
  m_props.pbBuffer = pbBuffer;
  m_props.cbBuffer = cbBuffer;
  // Must follow the assignments above, because Clear sets the valid length from cbBuffer.
  Clear();
}

// A plain store is enough only while the sample is free and nobody else holds a reference to it.
void CMediaSample::HandOut() { m_cRef = 1; }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample) ||
      IsEqualIID(riid, IID_IMediaSample2)) {
    *ppv = static_cast<IMediaSample2 *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

// Cleared before it is back in the pool, where another thread may take it
// at once; the allocator may free the sample (and itself) on the way.
STDMETHODIMP_(ULONG) CMediaSample::Release() {
  const LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) {
    Clear();
    m_pAllocator->ReleaseBuffer(this);
  }
  // Returns the local value, as the members may no longer be touched after ReleaseBuffer.
  return static_cast<ULONG>(cRef);
}

STDMETHODIMP CMediaSample::GetPointer(BYTE **ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = m_props.pbBuffer;
  return S_OK;
}

STDMETHODIMP_(long) CMediaSample::GetSize() { return m_props.cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!(m_props.dwSampleFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_props.tStart;
  if (!(m_props.dwSampleFlags & AM_SAMPLE_STOPVALID)) {
    *pTimeEnd = m_props.tStart + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *pTimeEnd = m_props.tStop;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) {
  // Both flags drop first, so a null argument leaves its time unset; the old values stay in the
  // record but no longer count.
  m_props.dwSampleFlags &= ~static_cast<DWORD>(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
  if (!pTimeStart) return S_OK;
  m_props.tStart = *pTimeStart;
  m_props.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
  if (pTimeEnd) {
    m_props.tStop = *pTimeEnd;
    m_props.dwSampleFlags |= AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

HRESULT CMediaSample::SetFlag(DWORD dwFlag, BOOL bSet) {
  // Changes only the bits in dwFlag, keeping the other sample flags.
  m_props.dwSampleFlags = bSet ? m_props.dwSampleFlags | dwFlag : m_props.dwSampleFlags & ~dwFlag;
  return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() {
  return (m_props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
  return SetFlag(AM_SAMPLE_SPLICEPOINT, bIsSyncPoint);
}

STDMETHODIMP CMediaSample::IsPreroll() {
  return (m_props.dwSampleFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
  return SetFlag(AM_SAMPLE_PREROLL, bIsPreroll);
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
  return (m_props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
  return SetFlag(AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity);
}

STDMETHODIMP_(long) CMediaSample::GetActualDataLength() { return m_props.lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(long lLen) {
  if (lLen < 0) return E_INVALIDARG;
  if (lLen > m_props.cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_props.lActual = lLen;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE **ppMediaType) {
  if (!ppMediaType) return E_POINTER;
  *ppMediaType = nullptr;
  if (!m_props.pMediaType) return S_FALSE;
  *ppMediaType = CreateMediaType(m_props.pMediaType);
  return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE *pMediaType) {
  AM_MEDIA_TYPE *pCopy = nullptr;
  if (pMediaType) {
    pCopy = CreateMediaType(pMediaType);
    if (!pCopy) return E_OUTOFMEMORY;
  }
  // The old type goes only after the copy has succeeded, so running out of memory leaves the
  // sample unchanged, and passing the sample's own type works.
  if (m_props.pMediaType) DeleteMediaType(m_props.pMediaType);
  m_props.pMediaType = pCopy;
  return SetFlag(AM_SAMPLE_TYPECHANGED, pCopy != nullptr);
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!m_bMediaTimes) return VFW_E_MEDIA_TIME_NOT_SET;
  *pTimeStart = m_llMediaStart;
  *pTimeEnd = m_llMediaEnd;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd) {
  // One time alone is not kept: both pointers are needed, otherwise the sample has no media times.
  m_bMediaTimes = pTimeStart && pTimeEnd;
  if (m_bMediaTimes) {
    m_llMediaStart = *pTimeStart;
    m_llMediaEnd = *pTimeEnd;
  }
  return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE *pbProperties) {
  if (cbProperties && !pbProperties) return E_POINTER;
  // Worked on as a copy so that cbData can report the bytes written without altering the sample.
  // The pMediaType handed out is the sample's own pointer, not a copy: the caller must not free
  // it, and it dies when the type is replaced or the sample is cleared.
  AM_SAMPLE2_PROPERTIES props = m_props;
  props.cbData = cbProperties < sizeof(props) ? cbProperties : sizeof(props);
  memcpy(pbProperties, &props, props.cbData);
  return S_OK;
}

// Whether the first cbProperties bytes reach all of a member's bytes.
#define COVERS(cbProperties, member)                           \
  ((cbProperties) >= offsetof(AM_SAMPLE2_PROPERTIES, member) + \
                         sizeof(static_cast<AM_SAMPLE2_PROPERTIES *>(nullptr)->member))

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE *pbProperties) {
  if (cbProperties && !pbProperties) return E_POINTER;
  if (cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  // Starting from the current values lets a short record leave the rest as it is. A 16-byte record
  // ends after lActual, so it changes flags and length but keeps the times.
  AM_SAMPLE2_PROPERTIES props = m_props;
  memcpy(&props, pbProperties, cbProperties);
  // Buffer fields are compared only when the record reaches them in full; null or zero there means
  // "not given".
  const bool bBufferMoved =
      (COVERS(cbProperties, pbBuffer) && props.pbBuffer && props.pbBuffer != m_props.pbBuffer) ||
      (COVERS(cbProperties, cbBuffer) && props.cbBuffer && props.cbBuffer != m_props.cbBuffer);
  // Checked before anything is stored, so a rejected record changes nothing.
  if (bBufferMoved || props.lActual < 0 || props.lActual > m_props.cbBuffer) return E_INVALIDARG;
  return ApplyProperties(props, cbProperties);
}

// The type-changed flag goes with the type: it changes only where the
// record reaches the type.
HRESULT CMediaSample::ApplyProperties(const AM_SAMPLE2_PROPERTIES &props, DWORD cbProperties) {
  const DWORD dwTypeFlag = AM_SAMPLE_TYPECHANGED;
  if (COVERS(cbProperties, pMediaType)) {
    // A pointer without the type-changed flag is ignored, and a record that reaches this far
    // without the flag removes the sample's type.
    AM_MEDIA_TYPE *pmt = (props.dwSampleFlags & dwTypeFlag) ? props.pMediaType : nullptr;
    // Equal pointers occur when a caller passes back what GetProperties gave it; the type is then
    // kept without a copy. This step comes first because it is the only one that can fail, before
    // other fields have changed.
    const HRESULT hr = pmt == m_props.pMediaType ? S_OK : SetMediaType(pmt);
    if (FAILED(hr)) return hr;
  }
  m_props.dwTypeSpecificFlags = props.dwTypeSpecificFlags;
  // The type-changed bit comes from the sample, not the record. A 12-byte record with that bit set
  // cannot carry a type, so the bit is dropped unless the sample already had it.
  m_props.dwSampleFlags =
      (props.dwSampleFlags & ~dwTypeFlag) | (m_props.dwSampleFlags & dwTypeFlag);
  m_props.lActual = props.lActual;
  m_props.tStart = props.tStart;
  m_props.tStop = props.tStop;
  m_props.dwStreamId = props.dwStreamId;
  return S_OK;
}
