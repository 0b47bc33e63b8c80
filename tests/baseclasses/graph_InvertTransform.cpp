/*
 * Implements a small audio transform that writes the bitwise complement of each input byte, with
 * switches that make chosen steps fail. During connection the framework calls the type checks and
 * DecideBufferSize; during a run it calls Transform between StartStreaming and StopStreaming. The
 * counters and vectors filled along the way are what the tests inspect.
 */
#include "graph_InvertTransform.h"

#include <new>

// {6E3B0A43-92C7-4F0B-9C55-2B1A7D0E5A01}: private to the tests.
static const CLSID CLSID_InvertTransform = {
    0x6e3b0a43, 0x92c7, 0x4f0b, {0x9c, 0x55, 0x2b, 0x1a, 0x7d, 0x0e, 0x5a, 0x01}};

CInvertTransform::CInvertTransform()
    : CTransformFilter(TEXT("Invert transform"), nullptr, CLSID_InvertTransform) {}

CInvertTransform *CInvertTransform::Create() {
  CInvertTransform *pFilter = new (std::nothrow) CInvertTransform();
  if (pFilter) pFilter->NonDelegatingAddRef();
  return pFilter;
}

HRESULT CInvertTransform::CheckInputType(const CMediaType *mtIn) {
  // The format block need only hold the shorter WAVEFORMAT, which already contains the sample
  // rate, so nothing beyond that part may be read through the cast below.
  if (!IsEqualGUID(mtIn->majortype, MEDIATYPE_Audio) ||
      !IsEqualGUID(mtIn->formattype, FORMAT_WaveFormatEx) || mtIn->cbFormat < sizeof(WAVEFORMAT)) {
    return E_INVALIDARG;
  }
  const auto *pwfx = reinterpret_cast<const WAVEFORMATEX *>(mtIn->pbFormat);
  return pwfx->nSamplesPerSec == m_nRefusedRate ? E_INVALIDARG : S_OK;
}

HRESULT CInvertTransform::CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) {
  return *mtIn == *mtOut ? S_OK : E_INVALIDARG;
}

HRESULT CInvertTransform::GetMediaType(int iPosition, CMediaType *pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(m_pInput->CurrentMediaType());
}

HRESULT CInvertTransform::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pprop) {
  // The record is saved before the next lines overwrite it, so tests see the values as received.
  m_propsSeen.push_back(*pprop);
  m_allocatorsSeen.push_back(pAlloc);
  pprop->cBuffers = 2;
  pprop->cbBuffer = m_cbBuffer;
  // The size already includes this call: call 1 fails, call 2 succeeds, call 3 fails. This matches
  // one failure per connection only while each connection makes two calls.
  if (m_bFailFirstBuffers && m_propsSeen.size() % 2 == 1) {
    return E_FAIL;
  }
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = pAlloc->SetProperties(pprop, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties can succeed and still grant less than was asked, so the actual size decides.
  return actual.cbBuffer < pprop->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CInvertTransform::Transform(IMediaSample *pIn, IMediaSample *pOut) {
  ++m_cTransform;
  BYTE *pbIn = nullptr;
  BYTE *pbOut = nullptr;
  pIn->GetPointer(&pbIn);
  pOut->GetPointer(&pbOut);
  const long cb = pIn->GetActualDataLength();
  if (cb > pOut->GetSize()) return E_FAIL;
  if (m_bDropMarker && cb > 0 && pbIn[0] == m_bDropMarker) return S_FALSE;
  for (long i = 0; i < cb; i++) pbOut[i] = static_cast<BYTE>(~pbIn[i]);
  // The buffer is usually larger than the data, so the valid length must be set for downstream to
  // see only the bytes written.
  return pOut->SetActualDataLength(cb);
}

HRESULT CInvertTransform::StartStreaming() {
  ++m_cStart;
  return S_OK;
}

HRESULT CInvertTransform::StopStreaming() {
  ++m_cStop;
  return S_OK;
}
