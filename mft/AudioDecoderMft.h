// CAudioDecoderMft: the ZeltAudioDecoder as a synchronous Media Foundation
// transform. One input stream of vendor audio, one output stream of 16-bit
// PCM at the input's rate and channels, decoded by the same converter and
// library thread as the DirectShow filter and stamped by the same timeline.
//
// Threads: a synchronous transform's client makes one call at a time, but
// not always from one thread (a source reader's work queue, a session's);
// m_csTransform serialises every call all the same, so no ProcessInput
// meets a ProcessMessage. The converter is used as the filter uses it under
// its receive lock: Open and Close on type changes, Convert in
// ProcessInput, Drain in ProcessOutput after a drain message, Discard on a
// flush.
//
// Output: ProcessInput hands the input to the library and keeps what
// Convert returned (the converter's staging buffer, untouched until the next
// Convert or Drain, which only ProcessInput and the drain make once it has
// all gone out); ProcessOutput copies as much as fits the client's sample,
// or makes a sample for all of it when the client passes none.
//
// Status (IZeltDecoderStatus, MftStatus.cpp): published as the calls go,
// read from any thread without m_csTransform. The stream's counts start
// again when an input type is set and at MFT_MESSAGE_NOTIFY_START_OF_STREAM.
// Each entry point that may trace names the transform by m_dwInstance.
#ifndef ZELT_AUDIODECODERMFT_H
#define ZELT_AUDIODECODERMFT_H

#include <windows.h>
#include <mftransform.h>

#include "AudioConverter.h"
#include "ComBase.h"
#include "CritSec.h"
#include "MfRuntime.h"
#include "StatusBlock.h"
#include "StreamTimeline.h"
#include "ZeltStatus.h"

class CAudioDecoderMft : public CUnknown, public IMFTransform, public IZeltDecoderStatus {
public:
  // Fails with the module-not-found error where Media Foundation is absent
  // (nothing could use the object there), and as the filter's creation
  // does without a usable vendor library beside the module.
  static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT *phr);

  // Moved off both times of an input when both are positive, as the
  // filter's transform does, so that the two decoders stamp alike.
  static constexpr REFERENCE_TIME kTimeShift = 800055;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
  ~CAudioDecoderMft() override;

  // Streams (AudioDecoderMft.cpp).
  STDMETHODIMP GetStreamLimits(DWORD *pdwInputMinimum, DWORD *pdwInputMaximum,
                               DWORD *pdwOutputMinimum, DWORD *pdwOutputMaximum) override;
  STDMETHODIMP GetStreamCount(DWORD *pcInputStreams, DWORD *pcOutputStreams) override;
  STDMETHODIMP GetStreamIDs(DWORD dwInputIDArraySize, DWORD *pdwInputIDs, DWORD dwOutputIDArraySize,
                            DWORD *pdwOutputIDs) override;
  STDMETHODIMP GetInputStreamInfo(DWORD dwInputStreamID,
                                  MFT_INPUT_STREAM_INFO *pStreamInfo) override;
  STDMETHODIMP GetOutputStreamInfo(DWORD dwOutputStreamID,
                                   MFT_OUTPUT_STREAM_INFO *pStreamInfo) override;
  STDMETHODIMP GetAttributes(IMFAttributes **pAttributes) override;
  STDMETHODIMP GetInputStreamAttributes(DWORD dwInputStreamID,
                                        IMFAttributes **pAttributes) override;
  STDMETHODIMP GetOutputStreamAttributes(DWORD dwOutputStreamID,
                                         IMFAttributes **pAttributes) override;
  STDMETHODIMP DeleteInputStream(DWORD dwStreamID) override;
  STDMETHODIMP AddInputStreams(DWORD cStreams, DWORD *adwStreamIDs) override;
  STDMETHODIMP GetInputStatus(DWORD dwInputStreamID, DWORD *pdwFlags) override;
  STDMETHODIMP GetOutputStatus(DWORD *pdwFlags) override;
  STDMETHODIMP SetOutputBounds(LONGLONG hnsLowerBound, LONGLONG hnsUpperBound) override;
  STDMETHODIMP ProcessEvent(DWORD dwInputStreamID, IMFMediaEvent *pEvent) override;

  // Types (MftMediaTypes.cpp).
  STDMETHODIMP GetInputAvailableType(DWORD dwInputStreamID, DWORD dwTypeIndex,
                                     IMFMediaType **ppType) override;
  STDMETHODIMP GetOutputAvailableType(DWORD dwOutputStreamID, DWORD dwTypeIndex,
                                      IMFMediaType **ppType) override;
  STDMETHODIMP SetInputType(DWORD dwInputStreamID, IMFMediaType *pType, DWORD dwFlags) override;
  STDMETHODIMP SetOutputType(DWORD dwOutputStreamID, IMFMediaType *pType, DWORD dwFlags) override;
  STDMETHODIMP GetInputCurrentType(DWORD dwInputStreamID, IMFMediaType **ppType) override;
  STDMETHODIMP GetOutputCurrentType(DWORD dwOutputStreamID, IMFMediaType **ppType) override;

  // Processing (MftProcess.cpp).
  STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) override;
  STDMETHODIMP ProcessInput(DWORD dwInputStreamID, IMFSample *pSample, DWORD dwFlags) override;
  STDMETHODIMP ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount,
                             MFT_OUTPUT_DATA_BUFFER *pOutputSamples, DWORD *pdwStatus) override;

  // Status (MftStatus.cpp).
  STDMETHODIMP GetStatus(ZeltDecoderStatus *pStatus) override;

private:
  CAudioDecoderMft(LPUNKNOWN pUnk, const CMfRuntime *pMf);

  bool TypesSet() const { return m_pInputType && m_pOutputType; }
  bool OutputPending() const { return m_cbCarry > 0 || m_bDrainPending; }
  // A copy of pType, or of the type that the stored format describes.
  HRESULT CopyType(IMFMediaType *pType, IMFMediaType **ppCopy) const;
  HRESULT MakeOutputType(IMFMediaType **ppType) const;
  HRESULT OpenConverter(IMFMediaType *pType);
  void ClearTypes();
  // Bytes the client's output buffer should hold: a second of PCM.
  DWORD OutputBufferSize() const;

  // The input's times and flags to the timeline, as the filter's transform.
  void TakeInputTimes(IMFSample *pSample);
  HRESULT ConvertInput(IMFSample *pSample);
  // Bytes of silence standing for an input that gave no PCM in time.
  LONG SilenceLength(IMFSample *pSample) const;
  HRESULT FillSample(IMFSample *pSample);
  HRESULT MakeSample(IMFSample **ppSample);
  void CarryBytes(const BYTE *pbData, LONG cbData);
  void Flush();
  // Under m_csTransform: the mode and formats of the types now set or
  // cleared.
  void PublishTypes(const WAVEFORMATEX *pwfxInput);

  const CMfRuntime *const m_pMf;
  CCritSec m_csTransform;
  CAudioConverter m_converter;
  CStreamTimeline m_timeline;
  IMFMediaType *m_pInputType;   // a copy of the type set, null before
  IMFMediaType *m_pOutputType;  // likewise
  IMFAttributes *m_pAttributes;
  WAVEFORMATEX m_wfxOut;  // the PCM that the input type gives
  // What Convert or Drain returned and has not gone out yet; null bytes
  // stand for silence.
  const BYTE *m_pbCarry;
  LONG m_cbCarry;
  BOOL m_bDrainPending;      // a drain message came: the next empty output drains
  const DWORD m_dwInstance;  // this decoder's number in its process, from 1
  CStatusBlock m_status;
};

#endif
