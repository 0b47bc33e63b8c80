// CAudioDecodeFilter: the ZeltAudioDecoder transform filter. Vendor audio
// (WAVE_FORMAT_VENDOR) in, PCM out, decoded by the embedded converter.
//
// Locks, in the order in which they are taken: a thread that holds one
// takes only locks further down the list.
//   1. m_csFilter (framework): state changes, connections, flushes.
//   2. m_csReceive (framework): one sample or the end of stream on the
//      upstream thread; Stop and EndFlush take it under 1, once the
//      converter has been interrupted, so that no Transform waits long.
//   3. m_csFormat: m_wfxOut and m_bDecoderReady. Held across
//      m_converter.Open (CheckInputType, Reopen), which takes 4 and 5 and
//      calls ACM and the library; never held across Convert, Drain or a
//      call into another filter.
//   4. m_converter.m_lock: the accumulation buffer, between Convert and the
//      library's thread, which takes it inside its callback.
//   5. the process-wide port lock (converter/PortTable.h): the table of the
//      ports that the process's converters hold and, 64-bit, where the
//      bridge has bound them, and nothing else; no call into the library
//      is made under it.
// 4 and 5 are never held together, and neither is held across a call into
// the library that waits for its thread (VD_Stop, VD_CloseStream). The
// 64-bit build's bridge to the library takes 5 inside its functions and
// has locks of its own beside it, listed in bridge/client/BridgePorts.h;
// it holds none of them while it takes another.
//
// The stream's events: the thread each arrives on, the locks held while the
// filter handles it, and what the converter is asked to do.
//   event        thread              locks      converter
//   Pause        the graph's         1          from stopped (StartStreaming): Resume;
//                                               the timeline restarts
//   Run          the graph's         1          nothing (from stopped, Pause first)
//   Stop         the graph's         1, then 2  Interrupt under 1 alone, so that a
//                                               Convert waiting for the library returns
//                                               and 2 comes free; Discard under both
//                                               (StopStreaming)
//   BeginFlush   the seeking one     1          Interrupt
//   EndFlush     the seeking one     1, 2       Discard; Resume and the timeline's
//                                               restart unless stopped (a Stop's
//                                               interrupt holds until the next Pause)
//   NewSegment   upstream streaming  2          nothing; the next timed input anchors
//   EndOfStream  upstream streaming  2          Drain; its bytes go out carried
//   Receive      upstream streaming  2          Convert, which may wait for the
//                                               library; what does not fit is carried
// Any of them takes 3 briefly, to read the output format or m_bDecoderReady
// (Receive also across a reopen), never across Convert or Drain. Interrupt
// lasts until Resume: from Stop to the next Pause and from BeginFlush to
// EndFlush no Convert or Drain waits. DiscardInFlight throws the old stream
// away, BeginStream starts the next.
//
// Each of these events, and each connection and disconnection, writes a
// trace line that names the filter by m_dwInstance. The status
// (IZeltDecoderStatus, StatusBlock.h) is published by the thread of each
// event and read by any thread without the locks above.
#ifndef ZELT_AUDIODECODEFILTER_H
#define ZELT_AUDIODECODEFILTER_H

#include "BaseClasses.h"
#include "AudioConverter.h"
#include "StatusBlock.h"
#include "StreamTimeline.h"
#include "ZeltStatus.h"
#include "ZeltUids.h"

class CAudioDecodeFilter : public CTransformFilter,
                           public IZeltDecoderStatus,
                           public ISpecifyPropertyPages {
public:
  // Without a usable vendor library beside the module (VendorLibraryCheck)
  // no filter is made and *phr says why; a failed allocation returns null
  // with *phr untouched, which the class factory reports as E_OUTOFMEMORY.
  static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT *phr);

  // Output buffers: one of at least this many bytes.
  static constexpr LONG kcbOutputBuffer = 0x40000;
  // Moved off both times of an input when both are positive (80.0055 ms),
  // before they set or move the timeline's origin and go to the trace.
  static constexpr REFERENCE_TIME kTimeShift = 800055;
  static constexpr LONG kOutputAvgBytesPerSec = ZELT_OUTPUT_AVG_BYTES_PER_SEC;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
  // The status (FilterStatus.cpp) and the page that shows it.
  STDMETHODIMP GetStatus(ZeltDecoderStatus *pStatus) override;
  STDMETHODIMP GetPages(CAUUID *pPages) override;
  ~CAudioDecodeFilter() override;
  LPAMOVIESETUP_FILTER GetSetupData() override;
  HRESULT Transform(IMediaSample *pIn, IMediaSample *pOut) override;
  HRESULT CheckInputType(const CMediaType *mtIn) override;
  HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) override;
  // The input pin's connection type sets the output format.
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt) override;
  HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;

  // Around the per-sample path: decoded bytes that do not fit one output
  // sample follow in more; the end of stream first delivers what the
  // library still decodes; a flush or a stop wakes a Transform waiting for
  // the library and leaves nothing of the old stream to come out after it;
  // a flush, a new segment and a new start give the timeline a new origin.
  HRESULT Receive(IMediaSample *pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin *pReceivePin) override;
  HRESULT BreakConnect(PIN_DIRECTION direction) override;

private:
  friend class CFilterProbe;  // read by tests (tests/support/FilterProbe.h)

  explicit CAudioDecodeFilter(LPUNKNOWN pUnk);

  BOOL InputConnected() const;
  HRESULT VendorRefusal(int nOpen) const;
  WAVEFORMATEX OutputFormat();
  BOOL DecoderReady();
  // m_bDecoderReady, after reopening a converter left without an output buffer.
  BOOL PrepareConverter();
  BOOL Reopen();
  // What the bytes given to FillOutput are, for the status's counters.
  enum class EOutput { kPcm, kSilence, kPassed };

  // Carried output (OutputCarry.cpp). Fills an output sample with what fits
  // of cbData bytes of eKind (silence when pbData is null), stamps it where
  // those bytes lie on the timeline and carries the rest.
  void FillOutput(EOutput eKind, IMediaSample *pOut, BYTE *pbOut, const BYTE *pbData, LONG cbData);
  // Delivers the carried bytes in further output samples.
  HRESULT DeliverCarry();
  HRESULT DeliverContinuation(IMediaSample *pOut);
  // Delivers what the library decoded after the last input; a failure is
  // reported to the graph.
  HRESULT DeliverDrained(const BYTE *pbData, LONG cbData);

  // Bytes of silence standing for an input that gave no PCM (Transform.cpp);
  // *pbTimed: whether they follow the input's times rather than one frame.
  LONG SilenceLength(IMediaSample *pIn, bool *pbTimed);
  // Tells the graph, once per stream, that the library failed (EC_ERRORABORT
  // with its code); the stream goes on in silence.
  void ReportLibraryFailure(HRESULT hr);

  // Stream control (StreamControl.cpp). The old stream's decoded bytes and
  // queued input go (pszWhy names the event, for the trace); a new stream
  // begins with its waits allowed and no origin on the timeline.
  void DiscardInFlight(const char *pszWhy);
  void BeginStream();

  // The status (FilterStatus.cpp): the input just connected or gone, the
  // counters of a new stream, an input taken, output bytes filled.
  void PublishConnection(BOOL bConnected);
  void PublishStreamStart();
  void PublishInput(LONG cbInput, bool bSilence);
  void PublishOutput(LONG cbFilled);

  WAVEFORMATEX m_wfxOut;  // what the output pin offers and requires
  CAudioConverter m_converter;
  BOOL m_bDecoderReady;  // an open made by CheckInputType succeeded
  // Serialises CheckInputType (which QueryAccept can reach on any thread,
  // while streaming) with the readers of m_wfxOut and m_bDecoderReady and
  // with Reopen; lock 3 of the order above.
  CCritSec m_csFormat;
  // What did not fit the current output sample: the rest of the converted
  // bytes or of the input, or (null bytes) of the silence. Set by
  // Transform, used within the same Receive or EndOfStream only.
  const BYTE *m_pbCarry;
  LONG m_cbCarry;
  // Where the output samples lie in time. Used under the receive lock, and
  // by StartStreaming while nothing streams.
  CStreamTimeline m_timeline;
  // The library failure told to the graph in this stream, or S_OK; under
  // the receive lock, reset by BeginStream.
  HRESULT m_hrReported;
  // The kind of the bytes being filled and carried (the receive lock).
  EOutput m_eOutput;
  const DWORD m_dwInstance;  // this filter's number in its process, from 1
  CStatusBlock m_status;
};

#endif
