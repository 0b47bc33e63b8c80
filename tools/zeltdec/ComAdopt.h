// Handing a COM pointer that comes with its reference to a ComPtr.
#ifndef ZELTDEC_COMADOPT_H
#define ZELTDEC_COMADOPT_H

#include <wrl/client.h>

// mingw-w64's ComPtr::Attach takes a reference of its own (MSVC's does not),
// so a pointer attached there is never freed: a decoder filter kept alive
// that way keeps its library stream and the stream's thread until the
// process ends. The pointer is handed over here with no reference taken.
template <class T> void Adopt(Microsoft::WRL::ComPtr<T> &p, T *pRaw) {
  p.Reset();
  *p.GetAddressOf() = pRaw;
}

#endif
