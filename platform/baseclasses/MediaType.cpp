// CMediaType and the AM_MEDIA_TYPE helpers. Format blocks and records are
// CoTaskMemAlloc'ed, as the IPin and IEnumMediaTypes contracts require.
#include "MediaType.h"
#include <string.h>

// Keeps media type records that own their format block and a reference on pUnk. Constructors zero
// the base record first, because InitMediaType and Set both free the old contents and would
// otherwise act on garbage pointers. Copies and assignments pass through Set and so through
// CopyMediaType, which duplicates the format block and shares pUnk by reference. CreateMediaType
// and DeleteMediaType do the same for records that are themselves allocated.
CMediaType::CMediaType() : AM_MEDIA_TYPE() { InitMediaType(); }

CMediaType::CMediaType(const GUID *ptype) : AM_MEDIA_TYPE() {
  InitMediaType();
  majortype = *ptype;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE &rt, HRESULT *phr) : AM_MEDIA_TYPE() {
  const HRESULT hr = Set(rt);
  // Written only on failure, so the caller must set *phr to a success code beforehand.
  if (FAILED(hr) && phr) {
    *phr = hr;
  }
}

CMediaType::CMediaType(const CMediaType &rt) : AM_MEDIA_TYPE() { Set(rt); }

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType &CMediaType::operator=(const AM_MEDIA_TYPE &rt) {
  Set(rt);
  return *this;
}

CMediaType &CMediaType::operator=(const CMediaType &rt) {
  Set(rt);
  return *this;
}

// Sample size, the fixed-size and compression flags and pUnk take no part in the comparison.
bool CMediaType::operator==(const CMediaType &rt) const {
  return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
         IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
         (cbFormat == 0 || memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE &rt) {
  // Without this, self-assignment would free the format block before copying it.
  if (&rt == this) {
    return S_OK;
  }
  FreeMediaType(*this);
  const HRESULT hr = CopyMediaType(this, &rt);
  if (FAILED(hr)) {
    // The GUIDs have already been copied by then, so the type is reset to the empty state rather
    // than left half filled.
    InitMediaType();
  }
  return hr;
}

void CMediaType::SetSampleSize(ULONG sz) {
  // Zero stands for samples of varying size.
  if (sz == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
  }
}

BOOL CMediaType::SetFormat(const BYTE *pFormat, ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  BYTE *pb = AllocFormatBuffer(length);
  if (!pb) {
    return FALSE;
  }
  // pFormat must not point into this type's old block if the length differs, as that block has
  // already been freed here.
  memcpy(pb, pFormat, length);
  return TRUE;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

// A block of length bytes in place of the old one, which is kept when it
// has that size already; bKeep keeps the old block's leading bytes.
static BYTE *ReplaceFormatBuffer(AM_MEDIA_TYPE &mt, ULONG length, bool bKeep) {
  if (mt.pbFormat && mt.cbFormat == length) {
    return mt.pbFormat;
  }
  // Allocated before the old block is freed, so a failure leaves the type as it was.
  BYTE *pb = static_cast<BYTE *>(CoTaskMemAlloc(length));
  if (!pb) {
    return nullptr;
  }
  if (bKeep && mt.pbFormat) {
    // Going from 40 to 100 bytes copies 40 and leaves the last 60 uninitialised; going from 100 to
    // 40 copies the first 40.
    memcpy(pb, mt.pbFormat, mt.cbFormat < length ? mt.cbFormat : length);
  }
  CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = pb;
  mt.cbFormat = length;
  return pb;
}

BYTE *CMediaType::AllocFormatBuffer(ULONG length) {
  return ReplaceFormatBuffer(*this, length, false);
}

BYTE *CMediaType::ReallocFormatBuffer(ULONG length) {
  return ReplaceFormatBuffer(*this, length, true);
}

// A GUID_NULL in the partial type is a wildcard.
static bool GuidMatches(const GUID &partial, const GUID &full) {
  return IsEqualGUID(partial, GUID_NULL) || IsEqualGUID(partial, full);
}

BOOL CMediaType::MatchesPartial(const CMediaType *ppartial) const {
  // A partial type with only majortype set therefore matches every subtype and format of that
  // major type.
  if (!GuidMatches(ppartial->majortype, majortype) || !GuidMatches(ppartial->subtype, subtype)) {
    return FALSE;
  }
  if (IsEqualGUID(ppartial->formattype, GUID_NULL)) {
    return TRUE;
  }
  // A format type given makes the format block part of the match.
  return IsEqualGUID(ppartial->formattype, formattype) && ppartial->cbFormat == cbFormat &&
         (cbFormat == 0 || memcmp(ppartial->pbFormat, pbFormat, cbFormat) == 0);
}

BOOL CMediaType::IsPartiallySpecified() const {
  // A null subtype alone does not make a type partial.
  return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  formattype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
}

void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt) {
  CoTaskMemFree(mt.pbFormat);
  // Cleared so that a second call on the same record does nothing. The record itself is not freed,
  // which suits types held by value.
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt) {
  if (pmt) {
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
  }
}

AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc) {
  auto *pmt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (pmt && FAILED(CopyMediaType(pmt, pSrc))) {
    // Freeing the bare record is enough: CopyMediaType fails only before it holds a format block
    // or a reference.
    CoTaskMemFree(pmt);
    pmt = nullptr;
  }
  return pmt;
}

// The target's previous contents are overwritten, not freed.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource) {
  *pmtTarget = *pmtSource;
  // The structure copy brought over the source's pointers; clearing them keeps a failed copy from
  // sharing, and later freeing, the source's block.
  pmtTarget->pbFormat = nullptr;
  pmtTarget->cbFormat = 0;
  pmtTarget->pUnk = nullptr;
  // A length without a block, or a block without a length, is copied as no format at all.
  if (pmtSource->cbFormat && pmtSource->pbFormat) {
    pmtTarget->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(pmtSource->cbFormat));
    if (!pmtTarget->pbFormat) {
      return E_OUTOFMEMORY;
    }
    memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    pmtTarget->cbFormat = pmtSource->cbFormat;
  }
  if (pmtSource->pUnk) {
    pmtTarget->pUnk = pmtSource->pUnk;
    pmtTarget->pUnk->AddRef();
  }
  return S_OK;
}
