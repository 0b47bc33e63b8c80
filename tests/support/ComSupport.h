// COM helpers for every test program: the one smart pointer (it counts
// references) and COM initialised for a scope.
#ifndef ZELT_TESTS_COMSUPPORT_H
#define ZELT_TESTS_COMSUPPORT_H

#include <objbase.h>
#include <wrl/client.h>

// Made from a raw pointer, it adds a reference; Adopt takes over one.
using Microsoft::WRL::ComPtr;

// Takes over the reference that p holds (ComPtr::Attach adds one with
// mingw-w64's headers but not with MSVC's).
template <class T> ComPtr<T> Adopt(T *p) {
  ComPtr<T> ptr;
  *ptr.GetAddressOf() = p;
  return ptr;
}

// COM on the calling thread for the scope of the object. The apartment has
// no default: which one a test runs in is part of what it tests.
class CComScope {
public:
  explicit CComScope(DWORD dwCoInit) : m_hr(CoInitializeEx(nullptr, dwCoInit)) {}
  ~CComScope() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  CComScope(const CComScope &) = delete;
  CComScope &operator=(const CComScope &) = delete;
  HRESULT Result() const { return m_hr; }

private:
  HRESULT m_hr;
};

#endif
