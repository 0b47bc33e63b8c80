// CAudioConverter: one conversion context that turns a source format into
// PCM, either through an ACM stream or through the vendor decoder library.
//
// Threads: the caller serialises Open, Close, Convert, Drain, Discard and
// Resume among themselves (the filter: its format lock for Open, its receive
// lock or a stopped graph for the others), with two exceptions. Close may
// come while a Convert or Drain is inside: it wakes it and waits for it to
// leave before it frees anything. Interrupt may come from any thread at any
// time. OnDecodedFrame (through DecodeCallback) runs on the library's
// decoding thread, under m_lock only. The static members are free of state.
//   Open, Close      the filter's: negotiation (any thread), a reopen on the
//                    streaming thread, the destructor on the releasing one
//   Convert, Drain   the streaming thread; they wait for the library
//   Discard          the thread that stops or flushes, no Convert running
//   Interrupt        any thread: a flush, a stop, Close
//   Resume           the thread that starts a stream or ends a flush
#ifndef ZELT_AUDIOCONVERTER_H
#define ZELT_AUDIOCONVERTER_H

#include <windows.h>
#include <mmreg.h>
#include <msacm.h>

#include "COwnerLock.h"
#include "ConverterStats.h"
#include "PortTable.h"
#include "VendorDecoder.h"
#include "VendorLibraryState.h"
#include "ZeltResults.h"
#include "ZeltUids.h"

// Results of CAudioConverter::Open.
enum : int {
  CONVERTER_OK = 0,
  CONVERTER_E_BADARGS = 30001,     // no format block, or its size is below 1
  CONVERTER_E_ACMOPEN = 30002,     // the ACM stream cannot be opened
  CONVERTER_E_NOFORMAT = 30003,    // no PCM format suggested, or no library stream
  CONVERTER_E_FREQUENCY = 30004,   // no performance-counter frequency
  CONVERTER_E_OUTOFMEMORY = 30005  // a buffer cannot be allocated
};

class CAudioConverter {
public:
  static constexpr LONG kFirstPort = CPortTable::kFirstPort;
  static constexpr LONG kVendorAvgBytesPerSec = ZELT_OUTPUT_AVG_BYTES_PER_SEC;
  // The accumulation buffer starts at two seconds of output and grows to
  // what the library delivers between two collections, up to the limit
  // (over four minutes of output; only a library far ahead of its input
  // gets there, and its frames beyond it are dropped).
  static constexpr LONG kcbAccum = 2 * kVendorAvgBytesPerSec;
  static constexpr LONG kcbAccumLimit = 8 * 1024 * 1024;
  // Longest wait for the library's first frame after an input.
  static constexpr DWORD kFrameWaitMs = 2000;
  // The library's input queue, given when its stream is opened.
  static constexpr DWORD kcbLibraryQueue = 200000;

  CAudioConverter();
  ~CAudioConverter();
  CAudioConverter(const CAudioConverter &) = delete;
  CAudioConverter &operator=(const CAudioConverter &) = delete;

  int Open(const WAVEFORMATEX *pFormat, LONG cbFormat,
           const WAVEFORMATEX *pOutputOverride = nullptr);
  void Close();

  // For the filter's status, from any thread without a lock: the path
  // Open chose, the port bound (below kFirstPort for none) and the counts
  // since the last ResetStats.
  bool VendorMode() const { return m_bVendorMode != FALSE; }
  LONG Port() const { return *static_cast<const volatile LONG *>(&m_nPort); }
  ConverterCounts Counts() const { return m_stats.Counts(); }
  void ResetStats() { m_stats.Reset(); }

  // Whether Convert has an output buffer from Open (none when the output
  // rate gives it no positive size, or the allocation failed).
  bool HasOutputBuffer() const { return m_cbStaging > 0; }

  // Returns m_pStaging with the output at its start, or null.
  BYTE *Convert(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed);

  // Flow control of the vendor path, for the filter's end of stream, flush
  // and stop; each is harmless on the ACM path and on a closed converter.
  // Drain collects what the library still decodes from the input it has:
  // it waits while frames keep coming, at most the frame wait in all, and
  // returns m_pStaging with everything gathered, or null when nothing is.
  BYTE *Drain(LONG *pcbOut);
  // A waiting Convert or Drain returns at once, and none waits until Resume.
  // Callable from any thread.
  void Interrupt();
  void Resume();
  // Throws away the decoded bytes waiting here (returns their count) and the
  // input still queued in the library; the port stays bound. Not while a
  // Convert runs.
  LONG Discard();

  // The library of this converter's port can decode no more (hr says why,
  // a failure code): from any thread, also from inside a library call.
  // Waits end at once; Convert and Drain yield nothing until the next Open,
  // which makes a binding anew. The first cause given is kept.
  void MarkLibraryFailed(HRESULT hr);
  // S_OK, or why the library failed: marked so, or why the last Open could
  // not bind it (the code that Open's CONVERTER_E_NOFORMAT stands for).
  HRESULT LibraryFailure() const;

  void OnDecodedFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                      const DecoderFrameInfo *pFrameInfo);
  static void CALLBACK DecodeCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                      DecoderFrameInfo *pFrameInfo, void *pUser, DWORD dwReserved);

  // A few words on a library failure code (ZeltResults.h), for the trace.
  static const char *LibraryProblemText(HRESULT hr);

  // The output-format rule: the PCM format that a source converts to.
  static WAVEFORMATEX PcmFormatFor(const WAVEFORMATEX &wfxSrc);

  // Counter span in units of 100 microseconds; 0 without a frequency.
  static LONGLONG ElapsedUnits(LONGLONG liStart, LONGLONG liEnd, LONGLONG liFrequency);

private:
  friend class CConverterProbe;  // read by tests (tests/support/ConverterProbe.h)

  HACMSTREAM m_hAcmStream;
  ACMSTREAMHEADER m_acmHeader;
  WAVEFORMATEX m_wfxDst;
  BYTE *m_pStaging;
  BYTE *m_pWfxSrc;
  LONG m_cbStaging;
  DWORD m_cbWfxSrc;
  LARGE_INTEGER m_liFrequency;
  LARGE_INTEGER m_liStart;
  LARGE_INTEGER m_liEnd;
  COwnerLock m_lock;  // m_pAccum, m_cbAccum, m_cbAccumCapacity; closing of m_hFrameEvent
  BOOL m_bVendorMode;
  LONG m_nPort;
  BYTE *m_pAccum;
  LONG m_cbAccum;
  HANDLE m_hFrameEvent;
  LONG m_cbAccumCapacity;        // bytes m_pAccum holds room for
  volatile LONG m_bInterrupted;  // no Convert or Drain waits (Interrupt, Close)
  volatile LONG m_bClosing;      // Close is releasing: Convert returns null at once
  volatile LONG m_nBusy;         // Convert and Drain calls in progress
  volatile LONG m_bWaiting;      // a Convert or Drain waits: frames set the event
  volatile LONG m_nFramesTaken;  // frames taken in, empty ones too: a waiter's mark
  volatile LONG m_hrLibrary;     // LibraryFailure()
  // How long this stream's library has been silent at most while it had
  // input: counter readings, 0 for none.
  volatile LONGLONG m_llInputAt;  // the last input offered (Convert's thread)
  LONGLONG m_llFrameAt;           // the last frame taken in (m_lock)
  LONGLONG m_llLongestGap;        // from either of them to the next frame (m_lock)
  CConverterStats m_stats;

  class CBusyScope;
  int CopySource(const WAVEFORMATEX *pFormat, LONG cbFormat);
  int ChooseDestination(const WAVEFORMATEX *pOutputOverride);
  int OpenAcmStream();
  int AllocateStaging();
  void CloseAcmStream();
  void FreeBuffers();
  void WaitUntilIdle();

  bool BindVendor();
  bool FailBinding(HRESULT hrWithoutCause);
  bool RegisterOnFreePort();
  bool MakeVendorBuffers();
  void UndoBinding();
  void ReleaseVendor();
  void StopStreamAndReturnPort();

  BYTE *ConvertVendor(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed);
  BYTE *ConvertAcm(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed);
  bool FeedLibrary(const BYTE *pInput, LONG cbInput);
  bool LibraryGone();
  void WaitForFirstFrame();
  bool SpinForFrameSince(LONG nMark) const;
  bool WaitForFrameSince(LONG nMark, DWORD dwMs);
  LONG FramesTaken() const;
  void NoteFrameTime();
  void ForgetFrameTimes();
  DWORD QuietMs();
  BYTE *Collect(LONG *pcbOut);
  LONG StagingNeeded(LONG cbInput) const;
  bool GrowStaging(LONG cbNeeded);
  bool GrowAccum(LONG cbNeeded);
  bool TakeFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                 const DecoderFrameInfo *pFrameInfo);
  bool AccumEmpty() const;
  bool Interrupted() const;
  void EndTiming(LONGLONG *pElapsed);
};

// Counts a Convert or Drain in progress, so that Close frees nothing under
// it; false when Close has begun, and the call must touch nothing.
class CAudioConverter::CBusyScope {
public:
  explicit CBusyScope(CAudioConverter *pConv) : m_pConv(pConv) {
    InterlockedIncrement(&m_pConv->m_nBusy);
  }
  ~CBusyScope() { InterlockedDecrement(&m_pConv->m_nBusy); }
  CBusyScope(const CBusyScope &) = delete;
  CBusyScope &operator=(const CBusyScope &) = delete;

  bool Admitted() const { return !InterlockedCompareExchange(&m_pConv->m_bClosing, 0, 0); }

private:
  CAudioConverter *m_pConv;
};

#endif
