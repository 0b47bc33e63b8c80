// CAudioDecodeFilter: the ZeltAudioDecoder transform filter. Vendor audio
// (WAVE_FORMAT_VENDOR) in, PCM out, decoded by the embedded converter.
#ifndef ZELT_AUDIODECODEFILTER_H
#define ZELT_AUDIODECODEFILTER_H

#include "BaseClasses.h"
#include "AudioConverter.h"
#include "ZeltUids.h"

class CAudioDecodeFilter : public CTransformFilter {
public:
  // Never writes *phr: construction reports no failure, and a failed
  // allocation returns null, which the class factory reports as E_OUTOFMEMORY.
  static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT *phr);

  // Output buffers: one of at least this many bytes.
  static constexpr LONG kcbOutputBuffer = 0x40000;
  // Moved off both time stamps when both are positive (80.0055 ms).
  static constexpr REFERENCE_TIME kTimeShift = 800055;
  static constexpr LONG kOutputAvgBytesPerSec = ZELT_OUTPUT_AVG_BYTES_PER_SEC;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
  ~CAudioDecodeFilter() override;
  LPAMOVIESETUP_FILTER GetSetupData() override;
  HRESULT Transform(IMediaSample *pIn, IMediaSample *pOut) override;
  HRESULT CheckInputType(const CMediaType *mtIn) override;
  HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;

  // Public for inspection by tests, as the converter's fields are.
  WAVEFORMATEX m_wfxOut;      // what the output pin offers and requires
  CAudioConverter m_converter;
  BOOL m_bDecoderReady;       // an open made by CheckInputType succeeded
  // Serialises CheckInputType (which QueryAccept can reach on any thread,
  // while streaming) with the readers of m_wfxOut and m_bDecoderReady and
  // with Reopen. A leaf lock: never held across Convert or a call into
  // another filter.
  CCritSec m_csFormat;

private:
  explicit CAudioDecodeFilter(LPUNKNOWN pUnk);

  BOOL InputConnected() const;
  WAVEFORMATEX OutputFormat();
  // m_bDecoderReady, after reopening a converter left without an output buffer.
  BOOL PrepareConverter();
  BOOL Reopen();
  // Trace line of a time-stamped sample; does nothing in this build.
  void DebugTrace(const char *pFormat, ...);
};

#endif
