// CAudioConverter: one conversion context that turns a source format into
// PCM, either through an ACM stream (CAcmPath) or through the vendor decoder
// library (CVendorPath). The converter holds the formats, the output buffer
// and the timing; Open chooses the path by the source's tag and Convert
// calls the path that Open chose.
//
// Threads: the caller serialises Open, Close, Convert, Drain, Discard and
// Resume among themselves (the filter: its format lock for Open, its receive
// lock or a stopped graph for the others), with two exceptions. Close may
// come while a Convert or Drain is inside: it wakes it and waits for it to
// leave; one that has not left in time keeps what it uses (the port's
// shared state and the buffers, see CVendorPath::CCall) until it does. Interrupt
// may come from any thread at any time. Decoded frames arrive on the
// library's thread into the port's shared state (CVendorPort), whose
// reference the library holds until its stream is closed, never into the
// converter itself. Library calls that can block are bounded by
// kCallTimeoutMs (ZeltTimeouts.h); a port whose call overruns is given up and
// Convert and Drain return null from then on, as with no library.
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

#include "AcmPath.h"
#include "ConverterStats.h"
#include "VendorPath.h"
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
  static constexpr LONG kFirstPort = CVendorPath::kFirstPort;
  static constexpr LONG kVendorAvgBytesPerSec = ZELT_OUTPUT_AVG_BYTES_PER_SEC;
  // The accumulation buffer starts at two seconds of output and grows to
  // what the library delivers between two collections, up to the limit
  // (over four minutes of output; only a library far ahead of its input
  // gets there, and its frames beyond it are dropped).
  static constexpr LONG kcbAccum = CVendorPort::kcbAccum;
  static constexpr LONG kcbAccumLimit = CVendorPort::kcbAccumLimit;
  static_assert(kcbAccum == 2 * kVendorAvgBytesPerSec, "two seconds of output");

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
  LONG Port() const { return m_vendor.Port(); }
  ConverterCounts Counts() const { return m_vendor.Counts(); }
  void ResetStats() { m_vendor.ResetStats(); }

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
  void Interrupt() { m_vendor.Interrupt(); }
  void Resume() { m_vendor.Resume(); }
  // Throws away the decoded bytes waiting here (returns their count) and the
  // input still queued in the library; the port stays bound. Not while a
  // Convert runs.
  LONG Discard() { return m_vendor.Discard(); }

  // The library of this converter's port can decode no more (hr says why,
  // a failure code): from any thread, also from inside a library call.
  // Waits end at once; Convert and Drain yield nothing until the next Open,
  // which makes a binding anew. The first cause given is kept. A port whose
  // call overran the call timeout is marked so with ZELT_E_LIBRARY_HUNG.
  void MarkLibraryFailed(HRESULT hr) { m_vendor.MarkLibraryFailed(hr); }
  // S_OK, or why the library failed: marked so, or why the last Open could
  // not bind it (the code that Open's CONVERTER_E_NOFORMAT stands for).
  HRESULT LibraryFailure() const { return m_vendor.LibraryFailure(); }
  // Whether a decoder object may be made: S_OK, or why no usable library
  // is beside the module (traced).
  static HRESULT CheckLibraryBeforeCreation();

  // The output-format rule: the PCM format that a source converts to.
  static WAVEFORMATEX PcmFormatFor(const WAVEFORMATEX &wfxSrc);

  // Counter span in units of 100 microseconds; 0 without a frequency.
  static LONGLONG ElapsedUnits(LONGLONG liStart, LONGLONG liEnd, LONGLONG liFrequency);

private:
  friend class CConverterProbe;  // read by tests (tests/support/ConverterProbe.h)

  WAVEFORMATEX m_wfxDst;
  BYTE *m_pStaging;
  BYTE *m_pWfxSrc;
  LONG m_cbStaging;
  DWORD m_cbWfxSrc;
  LARGE_INTEGER m_liFrequency;
  LARGE_INTEGER m_liStart;
  LARGE_INTEGER m_liEnd;
  BOOL m_bVendorMode;
  volatile LONG m_bClosing;  // Close is releasing: Convert returns null at once
  volatile LONG m_nBusy;     // Convert and Drain calls in progress
  CAcmPath m_acm;
  CVendorPath m_vendor;

  class CBusyScope;
  const WAVEFORMATEX &Source() const { return *reinterpret_cast<const WAVEFORMATEX *>(m_pWfxSrc); }
  int CopySource(const WAVEFORMATEX *pFormat, LONG cbFormat);
  int OpenAcm(const WAVEFORMATEX *pOutputOverride);
  int OpenVendor();
  int AllocateStaging();
  void FreeBuffers(bool bIdle);
  bool WaitUntilIdle();

  BYTE *ConvertAcm(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed);
  BYTE *ConvertVendor(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed);
  BYTE *Collect(CVendorPath::CCall &call, LONG *pcbOut);
  bool StagingFor(LONG cbNeeded);
  void EndTiming(LONGLONG *pElapsed);
};

// Counts a Convert or Drain in progress, so that Close frees nothing under
// it; Admitted is false when Close has begun, and the call must touch
// nothing.
class CAudioConverter::CBusyScope {
public:
  explicit CBusyScope(CAudioConverter *pConv);
  ~CBusyScope();
  CBusyScope(const CBusyScope &) = delete;
  CBusyScope &operator=(const CBusyScope &) = delete;

  bool Admitted() const { return m_bAdmitted; }

private:
  CAudioConverter *m_pConv;
  bool m_bAdmitted;
};

#endif
