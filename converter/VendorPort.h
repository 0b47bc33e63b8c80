// CVendorPort: a converter's side of one library port, shared by reference
// between the converter, the library's decode thread (it is the callback's
// user value) and the port's call thread. What a late callback or a library
// call that never returned still touches lives here, so it outlives a
// converter that has given the port up: the last reference frees it, and
// none is dropped for the library before its stream is closed.
//
// Threads: frames arrive on the library's thread (under m_lock); the
// converter's streaming thread feeds input, waits for frames and takes
// them out; any thread wakes a waiter. Calls into the library that can
// block go through Call (VendorPortCalls.cpp), bounded by kCallTimeoutMs.
#ifndef ZELT_VENDORPORT_H
#define ZELT_VENDORPORT_H

#include <windows.h>

#include "COwnerLock.h"
#include "VendorDecoder.h"
#include "ZeltTimeouts.h"  // kCallTimeoutMs

// What ends a wait for frames at once: flags of the waiting converter, each
// non-zero when set (an interrupt, a failed library's code).
struct CWaitStop {
  const volatile LONG *plInterrupted;
  const volatile LONG *plFailed;
  bool Now() const { return *plInterrupted != 0 || *plFailed != 0; }
};

class CVendorPort {
public:
  // The largest input one VD_InputData is given (a quarter of the queue).
  static constexpr LONG kcbLargestInput = 50000;
  // The accumulation buffer starts at two seconds of output and grows to
  // what the library delivers between two collections, up to the limit.
  static constexpr LONG kcbAccum = 64000;
  static constexpr LONG kcbAccumLimit = 8 * 1024 * 1024;

  enum class CallOp { Input, Stop, Play, Close };

  // One reference, or null when a buffer or the event cannot be had.
  static CVendorPort *Create();
  void AddRef();
  void Release();
  CVendorPort(const CVendorPort &) = delete;
  CVendorPort &operator=(const CVendorPort &) = delete;

  // The port whose frames are taken; set once the library took the
  // registration, before its stream opens.
  void SetPort(LONG nPort);
  LONG Port() const { return m_nPort; }

  // The library call op (Input: cbInput bytes of pInput, copied first, so
  // that a call left running reads nothing of the caller's), made where it
  // cannot hold up the caller beyond kCallTimeoutMs. Its result, or FALSE
  // when the port has been given up: by this call's overrun or an earlier
  // one.
  BOOL Call(CallOp op, const BYTE *pInput = nullptr, LONG cbInput = 0);
  bool GivenUp() const;
  // Stops and closes the stream and returns the port to the table, then
  // drops the caller's reference. Waits at most kCallTimeoutMs; a port given
  // up is closed by its call thread once the call it is in returns.
  void Shut();

  // Frames (the library's thread, through DecodeCallback).
  static void CALLBACK DecodeCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                      DecoderFrameInfo *pFrameInfo, void *pUser, DWORD dwReserved);
  // Waits for them (the streaming thread). A wait ends on a frame taken in
  // since nMark, at the deadline or at a stop.
  LONG FramesTaken() const;
  bool SpinForFrameSince(LONG nMark, LONGLONG llSpinUs, const CWaitStop &stop) const;
  bool WaitForFrameSince(LONG nMark, DWORD dwMs, const CWaitStop &stop);
  void Wake();
  bool Empty() const;
  // Moves up to cbMax waiting bytes to pDst; returns their number.
  LONG TakeOut(BYTE *pDst, LONG cbMax);
  LONG BytesWaiting();
  // Drops what waits and the stream's timing and counts; returns the bytes.
  LONG Forget();

  // The stream's input taken (the offer's time is noted by the call).
  void NoteInputTaken(LONG cbInput);
  // The longest this library has been silent in this stream while it had
  // input, in counter units; 0 before its first frame.
  LONGLONG LongestGap();
  // Whether the PCM taken in reaches what the input taken decodes to, at
  // the input's and the output's declared byte rates, and no more than a
  // little beyond it.
  bool GaveBackAll(DWORD nInputBytesPerSec, DWORD nOutputBytesPerSec);
  // False once the library has given back clearly more than the rates say.
  bool RatesFit(DWORD nInputBytesPerSec, DWORD nOutputBytesPerSec);

  // Holds buffers that a converter could not free under a call still
  // running; they go with the last reference.
  void Retire(BYTE *pStaging, BYTE *pSource);

private:
  friend class CConverterProbe;  // read by tests (tests/support/ConverterProbe.h)

  CVendorPort();
  ~CVendorPort();
  bool Init();
  void OnFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer, const DecoderFrameInfo *pFrameInfo);
  bool TakeFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                 const DecoderFrameInfo *pFrameInfo);
  bool GrowAccum(LONG cbNeeded);
  void NoteFrameTime();

  // The call thread (VendorPortCalls.cpp), started by the first call after
  // it ended.
  enum class Wait { Call, Idle, Shut };
  bool StartCallThread();
  static DWORD WINAPI CallThreadProc(void *pv);
  void ServeCalls();
  Wait WaitForCall();
  BOOL MakeCall(CallOp op);
  BOOL Input(const BYTE *pInput, LONG cbInput);
  void CloseStream();
  bool WaitForAnswer(LONG nPosted);
  void StopServing();

  volatile LONG m_cRef;
  LONG m_nPort;

  COwnerLock
      m_lock;  // m_pAccum, m_cbAccum, m_cbAccumCapacity, frame timing, closing of m_hFrameEvent
  BYTE *m_pAccum;
  LONG m_cbAccum;
  LONG m_cbAccumCapacity;
  HANDLE m_hFrameEvent;
  volatile LONG m_bWaiting;       // a waiter sleeps: frames set the event
  volatile LONG m_nFramesTaken;   // frames taken in, empty ones too: a waiter's mark
  volatile LONGLONG m_llInputAt;  // the last input offered (streaming thread)
  LONGLONG m_llFrameAt;           // the last frame taken in (m_lock)
  LONGLONG m_llLongestGap;        // from either of them to the next frame (m_lock)
  LONGLONG m_cbInputTaken;        // streaming thread
  LONGLONG m_cbPcmTaken;          // m_lock
  bool m_bRatesMisfit;            // m_lock: RatesFit

  BYTE *m_pRetiredStaging;
  BYTE *m_pRetiredSource;

  // The call slot, under m_csCall: one call posted at a time.
  CRITICAL_SECTION m_csCall;
  CONDITION_VARIABLE m_cvPosted;
  CONDITION_VARIABLE m_cvAnswered;
  volatile LONG m_nPosted;    // calls posted
  volatile LONG m_nAnswered;  // calls answered
  CallOp m_op;
  LONG m_cbCall;
  BYTE *m_pbCall;  // kcbLargestInput bytes
  BOOL m_bAnswer;
  volatile LONG m_bGivenUp;
  bool m_bServerSleeps;
  bool m_bCallerSleeps;
  bool m_bServing;  // a call thread runs and will see the next call
  bool m_bShut;     // no more calls come: close and end
  bool m_bClosed;   // the call thread's: the stream is closed
  HMODULE m_hModule;
  HANDLE m_hThread;  // the last call thread started
};

#endif
