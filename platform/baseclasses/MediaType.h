// AM_MEDIA_TYPE with ownership: copies deep-copy the format block and hold
// their own reference on pUnk.
#ifndef ZELT_BASECLASSES_MEDIATYPE_H
#define ZELT_BASECLASSES_MEDIATYPE_H

#include <windows.h>
#include <strmif.h>

class CMediaType : public AM_MEDIA_TYPE {
public:
  CMediaType();
  explicit CMediaType(const GUID *majortype);
  // A failed copy (no memory for the format block) leaves an empty type and
  // reports E_OUTOFMEMORY through phr when given.
  CMediaType(const AM_MEDIA_TYPE &rt, HRESULT *phr = nullptr);
  CMediaType(const CMediaType &rt);
  ~CMediaType();

  CMediaType &operator=(const AM_MEDIA_TYPE &rt);
  CMediaType &operator=(const CMediaType &rt);
  // Equal when the GUIDs and the format blocks are equal.
  bool operator==(const CMediaType &rt) const;
  bool operator!=(const CMediaType &rt) const { return !(*this == rt); }

  HRESULT Set(const AM_MEDIA_TYPE &rt);
  BOOL IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

  const GUID *Type() const { return &majortype; }
  void SetType(const GUID *ptype) { majortype = *ptype; }
  const GUID *Subtype() const { return &subtype; }
  void SetSubtype(const GUID *ptype) { subtype = *ptype; }
  const GUID *FormatType() const { return &formattype; }
  void SetFormatType(const GUID *pformattype) { formattype = *pformattype; }

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const { return lSampleSize; }
  void SetSampleSize(ULONG sz);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

  BYTE *Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Copies length bytes into a format block of exactly that size.
  BOOL SetFormat(const BYTE *pFormat, ULONG length);
  // Frees the format block.
  void ResetFormatBuffer();
  // A format block of length bytes (the old one is kept when it is that
  // size already); null when no memory.
  BYTE *AllocFormatBuffer(ULONG length);
  // Grows or shrinks the block, keeping its leading bytes.
  BYTE *ReallocFormatBuffer(ULONG length);

  // A partial type leaves GUIDs as GUID_NULL; those match anything.
  BOOL MatchesPartial(const CMediaType *ppartial) const;
  BOOL IsPartiallySpecified() const;

  // The empty state: no GUIDs, no format, fixed-size samples of size 1.
  void InitMediaType();
};

// Helpers for AM_MEDIA_TYPE records allocated with CoTaskMemAlloc, as the
// IPin and IEnumMediaTypes contracts hand them out.
void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt);     // frees the contents
void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt);  // contents and record
AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc);
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource);

#endif
