// One vendor stream file through a graph of its own: what decoding one file
// and decoding an archive share.
#ifndef ZELTDEC_DECODEFILE_H
#define ZELTDEC_DECODEFILE_H

#include <windows.h>
#include <mmreg.h>
#include <string>

#include "FileIo.h"

class CFilterModule;

// Told how a decode goes, on the thread that runs it.
class CDecodeMonitor {
public:
  virtual ~CDecodeMonitor() = default;
  // The input is read and is a vendor stream; its output is made next.
  virtual void BeforeOutput() {}
  // The share of the input's samples delivered so far, 0 to 1.
  virtual void Progress(double dFraction) = 0;
  // True once the job is to end: the graph is stopped, the output dropped
  // and DecodeFile throws CToolError(ZELTDEC_INTERRUPTED).
  virtual bool Stopping() = 0;
};

struct CDecodeResult {
  double m_dInputSeconds;  // the data chunk at the format's byte rate
  double m_dSeconds;       // wall clock from Run to EC_COMPLETE
  DWORD m_cbOut;           // PCM bytes written
  WAVEFORMATEX m_wfxOut;
  const wchar_t *m_pOrigin;  // where the decoder came from
};

// Decodes IN into OUT (through a temporary file, renamed when complete) or
// throws CToolError. pModule must outlive the call; it may be shared by
// calls on several threads.
CDecodeResult DecodeFile(const CFileName &in, const CFileName &out, DWORD msPerSample,
                         CFilterModule *pModule, CDecodeMonitor *pMonitor);

// "16000 Hz mono 16-bit PCM"
std::wstring DescribePcm(const WAVEFORMATEX &wfx);

#endif
