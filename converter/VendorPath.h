// CVendorPath: the converter's vendor path: the binding to one library
// port, the hand-over of input, the waits for decoded frames, the flow
// control of a stream (drain, interrupt, discard) and what is known of a
// library that fails. The frames themselves gather in the port's shared
// state (CVendorPort); the converter copies them into its output buffer
// through a CCall.
//
// Threads: Bind and Release are the converter's Open and Close; a CCall
// lives on the streaming thread for one Convert or Drain; Interrupt and
// MarkLibraryFailed come from any thread. The bound port's pointer changes
// under m_srwPort (exclusive, Bind and Release) and is read under it by
// CCall, Interrupt and MarkLibraryFailed.
#ifndef ZELT_VENDORPATH_H
#define ZELT_VENDORPATH_H

#include <windows.h>
#include <mmreg.h>

#include "ConverterStats.h"
#include "Deadline.h"
#include "PortTable.h"
#include "VendorPort.h"
#include "ZeltTimeouts.h"  // kFrameWaitMs

class CVendorPath {
public:
  static constexpr LONG kFirstPort = CPortTable::kFirstPort;
  // The library's input queue, given when its stream is opened.
  static constexpr DWORD kcbLibraryQueue = 200000;

  CVendorPath();
  ~CVendorPath();
  CVendorPath(const CVendorPath &) = delete;
  CVendorPath &operator=(const CVendorPath &) = delete;

  // Binds a port and starts its stream for a source of that format. False
  // when no port or stream was had; LibraryFailure() says why.
  bool Bind(const WAVEFORMATEX &wfxSrc);
  // Stops and closes the stream and gives the port back; the path is
  // unbound, with no failure and no interrupt. Harmless when unbound.
  void Release();
  // The port bound, or the one the last binding tried; 0 once released.
  LONG Port() const { return *static_cast<const volatile LONG *>(&m_nPort); }

  // A waiting call returns at once, and none waits until Resume.
  void Interrupt();
  void Resume();
  // Throws away the decoded bytes waiting (returns their count) and the
  // input still queued in the library; the port stays bound.
  LONG Discard();
  // Buffers that a converter could not free under a call still running go
  // with the port's last reference; without a port they are left to that
  // call.
  void Retire(BYTE *pStaging, BYTE *pSource);

  void MarkLibraryFailed(HRESULT hr);
  HRESULT LibraryFailure() const;
  static const char *LibraryProblemText(HRESULT hr);

  ConverterCounts Counts() const { return m_stats.Counts(); }
  void ResetStats() { m_stats.Reset(); }

  class CCall;

private:
  friend class CConverterProbe;  // read by tests (tests/support/ConverterProbe.h)

  bool FailBinding(HRESULT hrWithoutCause);
  bool RegisterOnFreePort();
  void UndoBinding();
  CVendorPort *DetachPort();
  void WakePort();

  bool FeedLibrary(CVendorPort *pPort, const BYTE *pInput, LONG cbInput);
  void WaitForFirstFrame(CVendorPort *pPort);
  bool WaitWhileDecoding(CVendorPort *pPort, LONG nMark, const CDeadline &bound);
  bool LibraryGone(CVendorPort *pPort);
  bool Interrupted() const;
  CWaitStop WaitStop() const;

  LONG m_nPort;
  DWORD m_nInputBytesPerSec;  // the source's declared rate
  CVendorPort *m_pPort;
  SRWLOCK m_srwPort;
  volatile LONG m_bInterrupted;
  volatile LONG m_hrLibrary;
  CConverterStats m_stats;
};

// One Convert or Drain on the path: holds a reference on the bound port's
// shared state for the call, so that a Close that gives up waiting for the
// call frees nothing the call still uses.
class CVendorPath::CCall {
public:
  explicit CCall(CVendorPath *pPath);
  ~CCall();
  CCall(const CCall &) = delete;
  CCall &operator=(const CCall &) = delete;

  // False without a bound port: the call does nothing.
  bool Bound() const { return m_pPort != nullptr; }
  // Hands the input to the library and waits for its first frame while
  // nothing is waiting. False when the library has failed: nothing is to
  // be collected then.
  bool Deliver(const BYTE *pInput, LONG cbInput);
  // Waits while the library still decodes what it has, at most the frame
  // wait in all.
  void Drain();
  // The decoded bytes waiting, and their move to pDst (up to cbMax; returns
  // how many). Both 0 for a call that outlasted Close: the port is no
  // longer the path's, nor the buffers the caller's.
  LONG BytesWaiting() const;
  LONG TakeOut(BYTE *pDst, LONG cbMax);

private:
  bool Current() const { return m_pPort && m_pPort == m_pPath->m_pPort; }

  CVendorPath *m_pPath;
  CVendorPort *m_pPort;
};

#endif
