// Shared by the transform's tests: Media Foundation started for a scope,
// the transform from its creation function or from COM, the types and
// samples a client makes, and a client's loop that drains the output.
#ifndef ZELT_TESTS_MFTTESTSUPPORT_H
#define ZELT_TESTS_MFTTESTSUPPORT_H

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>

#include <vector>

#include "ComSupport.h"

using Bytes = std::vector<BYTE>;

// MFStartup for the scope (after COM).
class CMfScope {
public:
  CMfScope() : m_hr(MFStartup(MF_VERSION, MFSTARTUP_FULL)) {}
  ~CMfScope() {
    if (SUCCEEDED(m_hr)) MFShutdown();
  }
  CMfScope(const CMfScope &) = delete;
  CMfScope &operator=(const CMfScope &) = delete;
  HRESULT Result() const { return m_hr; }

private:
  HRESULT m_hr;
};

// Made by CAudioDecoderMft::CreateInstance, one reference.
ComPtr<IMFTransform> NewMft();

// The WAVE format of a vendor stream (tag 0x6B68, 8 bits a sample as the
// files hold it) with cbExtra extra bytes 1, 2, 3 ...
Bytes VendorFormatBlock(DWORD nSamplesPerSec = 16000, WORD nChannels = 1, WORD cbExtra = 0);
// The media type that MFInitMediaTypeFromWaveFormatEx makes of a block.
ComPtr<IMFMediaType> TypeOfFormat(const Bytes &block);
ComPtr<IMFMediaType> VendorMfType(DWORD nSamplesPerSec = 16000, WORD nChannels = 1);
// 16-bit PCM; wBits lets a test ask for another width.
ComPtr<IMFMediaType> PcmMfType(DWORD nSamplesPerSec = 16000, WORD nChannels = 1, WORD wBits = 16);
// Both types of a 16 kHz mono stream set; false on a failure.
bool SetTypes(IMFTransform *pMft);

// A sample of the bytes, timed when tDuration >= 0.
ComPtr<IMFSample> InputSample(const Bytes &bytes, LONGLONG tStart = 0, LONGLONG tDuration = -1);

struct COutputSample {
  Bytes m_data;
  LONGLONG m_tStart = 0;
  LONGLONG m_tDuration = 0;
};

// ProcessOutput until it asks for input (or fails): with samples of
// cbBuffer bytes from the client, or the transform's own when 0. *phrLast:
// the call that ended the loop.
std::vector<COutputSample> TakeOutput(IMFTransform *pMft, DWORD cbBuffer = 0,
                                      HRESULT *phrLast = nullptr);
Bytes Concatenated(const std::vector<COutputSample> &samples);

// Each sample starts where the bytes before it end, from tOrigin, at
// nAvgBytesPerSec, within one unit, and lasts as long as its bytes.
void ExpectContiguousFrom(const std::vector<COutputSample> &samples, LONGLONG tOrigin,
                          DWORD nAvgBytesPerSec = 32000);

#endif
