// COM for the duration of a command.
#ifndef ZELTDEC_COMINIT_H
#define ZELTDEC_COMINIT_H

#include <objbase.h>

#include "Console.h"
#include "HResultText.h"

class CComInit {
public:
  // Free-threaded: the graph's events are polled, no message loop runs.
  CComInit() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) Fail(ZELTDEC_GRAPH, L"cannot initialise COM: %ls", HResultText(hr).c_str());
  }
  ~CComInit() { CoUninitialize(); }
  CComInit(const CComInit &) = delete;
  CComInit &operator=(const CComInit &) = delete;
};

#endif
