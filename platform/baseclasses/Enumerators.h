// IEnumPins over a filter's pins and IEnumMediaTypes over a pin's
// GetMediaType list. Both hold a reference on their owner and report
// VFW_E_ENUM_OUT_OF_SYNC when the list changed under them.
#ifndef ZELT_BASECLASSES_ENUMERATORS_H
#define ZELT_BASECLASSES_ENUMERATORS_H

#include <new>
#include <strmif.h>
#include <vfwmsgs.h>
#include "ComBase.h"

class CBaseFilter;
class CBasePin;

class CEnumPins : public IEnumPins, public CBaseObject {
public:
  // pEnumPins: the enumerator to clone, or null for a new one.
  CEnumPins(CBaseFilter *pFilter, const CEnumPins *pEnumPins);
  ~CEnumPins() override;

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) override;
  STDMETHODIMP Skip(ULONG cPins) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins **ppEnum) override;

private:
  BOOL AreWeOutOfSync() const;

  CBaseFilter *m_pFilter;  // holds a reference
  int m_Position;
  int m_PinCount;
  LONG m_Version;
  volatile LONG m_cRef;
};

class CEnumMediaTypes : public IEnumMediaTypes, public CBaseObject {
public:
  CEnumMediaTypes(CBasePin *pPin, const CEnumMediaTypes *pEnumMediaTypes);
  ~CEnumMediaTypes() override;

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // Hands out CoTaskMemAlloc'ed types; the caller frees them with
  // DeleteMediaType.
  STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes, ULONG *pcFetched) override;
  STDMETHODIMP Skip(ULONG cMediaTypes) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes **ppEnum) override;

private:
  BOOL AreWeOutOfSync() const;

  CBasePin *m_pPin;  // holds a reference
  int m_Position;
  LONG m_Version;
  volatile LONG m_cRef;
};

// Clone of either enumerator: a copy at the same position, refused once
// the list has changed under the original.
template <class TEnum, class TOwner, class TIface>
HRESULT CloneEnumerator(TOwner *pOwner, const TEnum *pEnum, BOOL bOutOfSync, REFIID iid,
                        TIface **ppEnum) {
  if (!ppEnum) {
    return E_POINTER;
  }
  *ppEnum = nullptr;
  if (bOutOfSync) {
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  TEnum *pClone = new (std::nothrow) TEnum(pOwner, pEnum);
  if (!pClone) {
    return E_OUTOFMEMORY;
  }
  return pClone->QueryInterface(iid, reinterpret_cast<void **>(ppEnum));
}

#endif
