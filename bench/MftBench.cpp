/*
 * Measures how fast the decoder MFT consumes input, either driven directly or through a source
 * reader. Both ways cycle through the whole samples of one input buffer, time only the streaming
 * and not the setup, and divide the bytes fed in, not those that came out, by the seconds. Output
 * is added up merely to prove that something was produced; a run without any is recorded as a
 * failure but still returns its figure.
 */
#include "MftBench.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mferror.h>
#include <mfreadwrite.h>
#include <mftransform.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "BenchOptions.h"
#include "BenchSupport.h"
#include "ComSupport.h"
#include "MfRuntime.h"
#include "WaveMediaSource.h"
#include "ZeltUids.h"

namespace {

const REFERENCE_TIME kUnitsPerByte = 625;  // 16000 input bytes a second

double Seconds(const LARGE_INTEGER &liFrom) {
  LARGE_INTEGER liNow;
  QueryPerformanceCounter(&liNow);
  return CounterSeconds(liNow.QuadPart - liFrom.QuadPart);
}

// Asks the DLL's own class factory, so no registration is needed, but the module must be loaded
// already: GetModuleHandleW loads nothing. A missing export reaches Check as E_NOINTERFACE.
ComPtr<IMFTransform> MftOfModule() {
  const HMODULE hModule = GetModuleHandleW(L"ZeltAudioDecodeFilter.dll");
  auto pfnGetClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **)>(
      reinterpret_cast<void *>(GetProcAddress(hModule, "DllGetClassObject")));
  ComPtr<IClassFactory> pFactory;
  ComPtr<IMFTransform> pMft;
  Check(pfnGetClassObject ? pfnGetClassObject(CLSID_ZeltAudioDecoderMft, IID_IClassFactory,
                                              reinterpret_cast<void **>(pFactory.GetAddressOf()))
                          : E_NOINTERFACE,
        "the MFT's class object");
  Check(pFactory->CreateInstance(nullptr, IID_IMFTransform,
                                 reinterpret_cast<void **>(pMft.GetAddressOf())),
        "the MFT");
  return pMft;
}

// Rate and channel count are fixed to agree with VendorFormat; callers vary just the subtype and
// the bits, 8 for the encoded side and 16 for PCM.
ComPtr<IMFMediaType> AudioType(REFGUID subtype, UINT32 nBits) {
  ComPtr<IMFMediaType> pType;
  Check(MFCreateMediaType(pType.GetAddressOf()), "a media type");
  pType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  pType->SetGUID(MF_MT_SUBTYPE, subtype);
  pType->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 16000);
  pType->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 1);
  pType->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, nBits);
  return pType;
}

// Everything waiting, in pOut (one sample that the client reuses, of the
// size GetOutputStreamInfo asks for); the bytes that came.
LONGLONG TakeOutput(IMFTransform *pMft, IMFSample *pOut) {
  LONGLONG cb = 0;
  for (;;) {
    MFT_OUTPUT_DATA_BUFFER output = {};
    output.pSample = pOut;
    DWORD dwStatus = 0;
    // The usual end is the MFT asking for more input, but any result other than S_OK stops the
    // loop, errors included, and the bytes so far are returned.
    if (pMft->ProcessOutput(0, 1, &output, &dwStatus) != S_OK) return cb;
    DWORD cbSample = 0;
    pOut->GetTotalLength(&cbSample);
    cb += cbSample;
  }
}

// A new memory buffer has capacity cb but current length 0. The sample holds its own reference to
// it, so the local one may go.
ComPtr<IMFSample> SampleOf(DWORD cb) {
  ComPtr<IMFMediaBuffer> pBuffer;
  ComPtr<IMFSample> pSample;
  Check(MFCreateMemoryBuffer(cb, pBuffer.GetAddressOf()), "a buffer");
  Check(MFCreateSample(pSample.GetAddressOf()), "a sample");
  Check(pSample->AddBuffer(pBuffer.Get()), "a sample's buffer");
  return pSample;
}

WAVEFORMATEX VendorFormat() {
  WAVEFORMATEX wfx = {WAVE_FORMAT_VENDOR, 1, 16000, 16000, 1, 8, 0};
  return wfx;
}

}  // namespace

double MftMegabytesPerSecond(const std::vector<BYTE> &input, size_t cbSample, size_t cSamples) {
  ComPtr<IMFTransform> pMft = MftOfModule();
  Check(pMft->SetInputType(0, AudioType(MEDIASUBTYPE_VendorAudio, 8).Get(), 0), "input type");
  Check(pMft->SetOutputType(0, AudioType(MFAudioFormat_PCM, 16).Get(), 0), "output type");
  MFT_OUTPUT_STREAM_INFO info = {};
  Check(pMft->GetOutputStreamInfo(0, &info), "output stream info");
  ComPtr<IMFSample> pSample = SampleOf(static_cast<DWORD>(cbSample));
  ComPtr<IMFSample> pOut = SampleOf(info.cbSize);
  ComPtr<IMFMediaBuffer> pBuffer;
  Check(pSample->GetBufferByIndex(0, pBuffer.GetAddressOf()), "the input buffer");
  // Only whole samples are used: 2000 bytes at 640 a sample give 1920, and sample 3 starts again
  // at offset 0. The input must hold at least one sample, as this is a divisor below.
  const size_t cbWrap = input.size() / cbSample * cbSample;
  LONGLONG cbOut = 0;
  LARGE_INTEGER liStart;
  QueryPerformanceCounter(&liStart);
  for (size_t i = 0; i < cSamples; ++i) {
    BYTE *pb = nullptr;
    pBuffer->Lock(&pb, nullptr, nullptr);
    memcpy(pb, input.data() + (i * cbSample) % cbWrap, cbSample);
    pBuffer->Unlock();
    // Without this the buffer would keep its initial length of 0 and the sample would look empty.
    pBuffer->SetCurrentLength(static_cast<DWORD>(cbSample));
    // Times are in 100 ns units: for i = 2 and 640-byte samples, 1280 * 625 = 800000, or 80 ms.
    pSample->SetSampleTime(static_cast<LONGLONG>(i * cbSample) * kUnitsPerByte);
    pSample->SetSampleDuration(static_cast<LONGLONG>(cbSample) * kUnitsPerByte);
    Check(pMft->ProcessInput(0, pSample.Get(), 0), "ProcessInput");
    cbOut += TakeOutput(pMft.Get(), pOut.Get());
  }
  // Makes the MFT give out what it still holds, inside the measured time, so the last input is
  // paid for too.
  pMft->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
  cbOut += TakeOutput(pMft.Get(), pOut.Get());
  const double dSeconds = Seconds(liStart);
  if (cbOut <= 0) AddFailures(1);
  return MegabytesPerSecond(static_cast<double>(cSamples * cbSample), dSeconds);
}

double ReaderMegabytesPerSecond(const std::vector<BYTE> &input, size_t cbSample, size_t cSamples,
                                bool bDecode) {
  const size_t cbWrap = input.size() / cbSample * cbSample;
  // The position is on the heap, so copies of the closure share one count. The closure refers to
  // input without copying it; the source is shut down before this function returns.
  auto pNext = std::make_shared<size_t>(0);
  ByteFeed feed = [&input, cbSample, cSamples, cbWrap, pNext](BYTE *pb, LONG cb) -> LONG {
    if (*pNext == cSamples || static_cast<size_t>(cb) < cbSample) return 0;
    memcpy(pb, input.data() + (*pNext * cbSample) % cbWrap, cbSample);
    ++*pNext;
    return static_cast<LONG>(cbSample);
  };
  const WAVEFORMATEX wfx = VendorFormat();
  ComPtr<IMFMediaSource> pSource;
  Check(CWaveMediaSource::Create(CMfRuntime::Get(), &wfx, sizeof(wfx), static_cast<DWORD>(cbSample),
                                 feed, pSource.GetAddressOf()),
        "the media source");
  ComPtr<IMFSourceReader> pReader;
  Check(MFCreateSourceReaderFromMediaSource(pSource.Get(), nullptr, pReader.GetAddressOf()),
        "the source reader");
  // Asking for PCM makes the reader put a decoder behind the source. Otherwise samples arrive in
  // the source's own format.
  if (bDecode) {
    Check(pReader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr,
                                       AudioType(MFAudioFormat_PCM, 16).Get()),
          "PCM from the reader (is the MFT registered?)");
  }
  LONGLONG cbOut = 0;
  LARGE_INTEGER liStart;
  QueryPerformanceCounter(&liStart);
  // ReadSample can succeed without a sample, as at the end of the stream, so the pointer is tested
  // and such a round adds 0.
  for (DWORD dwFlags = 0; !(dwFlags & MF_SOURCE_READERF_ENDOFSTREAM);) {
    ComPtr<IMFSample> pSample;
    Check(pReader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &dwFlags, nullptr,
                              pSample.GetAddressOf()),
          "ReadSample");
    DWORD cb = 0;
    if (pSample) pSample->GetTotalLength(&cb);
    cbOut += cb;
  }
  const double dSeconds = Seconds(liStart);
  // The reader is let go before its source is shut down, both after the clock has been read.
  pReader.Reset();
  pSource->Shutdown();
  if (cbOut <= 0) AddFailures(1);
  return MegabytesPerSecond(static_cast<double>(cSamples * cbSample), dSeconds);
}
