// The shared port: its lifetime, and the intake of decoded frames.
#include "VendorPort.h"

#include <new>
#include <string.h>

#include "Deadline.h"

CVendorPort::CVendorPort()
    : m_cRef(1), m_nPort(0), m_pAccum(nullptr), m_cbAccum(0), m_cbAccumCapacity(0),
      m_hFrameEvent(nullptr), m_bWaiting(FALSE), m_nFramesTaken(0), m_llInputAt(0), m_llFrameAt(0),
      m_llLongestGap(0), m_cbInputTaken(0), m_cbPcmTaken(0), m_bRatesMisfit(false),
      m_pRetiredStaging(nullptr), m_pRetiredSource(nullptr), m_cvPosted(CONDITION_VARIABLE_INIT),
      m_cvAnswered(CONDITION_VARIABLE_INIT), m_nPosted(0), m_nAnswered(0), m_op(CallOp::Stop),
      m_cbCall(0), m_pbCall(nullptr), m_bAnswer(FALSE), m_bGivenUp(FALSE), m_bServerSleeps(false),
      m_bCallerSleeps(false), m_bServing(false), m_bShut(false), m_bClosed(false),
      m_hModule(nullptr), m_hThread(nullptr) {
  InitializeCriticalSection(&m_csCall);
}

// Only the last reference gets here: no callback runs, and the call
// thread has ended or never started.
CVendorPort::~CVendorPort() {
  if (m_hFrameEvent) {
    CloseHandle(m_hFrameEvent);
  }
  if (m_hThread) {
    CloseHandle(m_hThread);
  }
  delete[] m_pAccum;
  delete[] m_pbCall;
  delete[] m_pRetiredStaging;
  delete[] m_pRetiredSource;
  DeleteCriticalSection(&m_csCall);
}

CVendorPort *CVendorPort::Create() {
  CVendorPort *pPort = new (std::nothrow) CVendorPort();
  if (pPort && !pPort->Init()) {
    pPort->Release();
    pPort = nullptr;
  }
  return pPort;
}

bool CVendorPort::Init() {
  m_pAccum = new (std::nothrow) BYTE[kcbAccum];
  m_cbAccumCapacity = m_pAccum ? kcbAccum : 0;
  m_pbCall = new (std::nothrow) BYTE[kcbLargestInput];
  m_hFrameEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return m_pAccum && m_pbCall && m_hFrameEvent;
}

void CVendorPort::AddRef() { InterlockedIncrement(&m_cRef); }

void CVendorPort::Release() {
  if (InterlockedDecrement(&m_cRef) == 0) {
    delete this;
  }
}

void CVendorPort::SetPort(LONG nPort) {
  COwnerLockGuard guard(&m_lock);
  m_nPort = nPort;
}

void CVendorPort::Retire(BYTE *pStaging, BYTE *pSource) {
  COwnerLockGuard guard(&m_lock);
  delete[] m_pRetiredStaging;
  delete[] m_pRetiredSource;
  m_pRetiredStaging = pStaging;
  m_pRetiredSource = pSource;
}

void CALLBACK CVendorPort::DecodeCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                          DecoderFrameInfo *pFrameInfo, void *pUser,
                                          DWORD /*dwReserved*/) {
  if (pUser) {
    static_cast<CVendorPort *>(pUser)->OnFrame(nPort, pBuffer, cbBuffer, pFrameInfo);
  }
}

// The event is set after m_lock is left, so that a woken Convert does not
// find the lock still held by this thread: the bytes and the count are in
// place before the event.
void CVendorPort::OnFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                          const DecoderFrameInfo *pFrameInfo) {
  if (TakeFrame(nPort, pBuffer, cbBuffer, pFrameInfo) &&
      InterlockedCompareExchange(&m_bWaiting, 0, 0)) {
    SetEvent(m_hFrameEvent);
  }
}

// True when the frame counts as taken in: its bytes appended, or a frame of
// no bytes, a wake-up without data (a waiting Convert returns null). The
// count moves before the caller reads the waiting flag, and a waiter sets
// the flag before it reads the count, so either the waiter sees the frame
// or the frame sees the waiter. Only a frame with a waiter sets the event
// (a server round trip under Wine).
bool CVendorPort::TakeFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                            const DecoderFrameInfo *pFrameInfo) {
  COwnerLockGuard guard(&m_lock);
  if (nPort != m_nPort || !pFrameInfo || pFrameInfo->nFrameType != VD_FRAME_TYPE_AUDIO) {
    return false;
  }
  // A frame that claims bytes it does not carry (no buffer, or a negative
  // size) is ignored like a foreign one: nothing stored, no wake-up.
  if (cbBuffer != 0 && (!pBuffer || cbBuffer < 0)) {
    return false;
  }
  // Dropped whole, and without a wake-up, only when the buffer cannot grow
  // to hold it.
  if (cbBuffer > m_cbAccumCapacity - m_cbAccum && !GrowAccum(m_cbAccum + cbBuffer)) {
    return false;
  }
  if (cbBuffer > 0) {
    memcpy(m_pAccum + m_cbAccum, pBuffer, static_cast<size_t>(cbBuffer));
    m_cbAccum += cbBuffer;
    m_cbPcmTaken += cbBuffer;
  }
  NoteFrameTime();
  InterlockedIncrement(&m_nFramesTaken);
  return true;
}

// Doubles the capacity until the frame fits, up to kcbAccumLimit; under
// m_lock, on the library's thread. Growth is rare: the buffer keeps its
// size once grown, so the steady state allocates nothing.
bool CVendorPort::GrowAccum(LONG cbNeeded) {
  if (cbNeeded > kcbAccumLimit) {
    return false;
  }
  LONG cbNew = m_cbAccumCapacity > 0 ? m_cbAccumCapacity : kcbAccum;
  while (cbNew < cbNeeded) {
    cbNew = cbNew > kcbAccumLimit / 2 ? kcbAccumLimit : cbNew * 2;
  }
  BYTE *pNew = new (std::nothrow) BYTE[cbNew];
  if (!pNew) {
    return false;
  }
  memcpy(pNew, m_pAccum, static_cast<size_t>(m_cbAccum));
  delete[] m_pAccum;
  m_pAccum = pNew;
  m_cbAccumCapacity = cbNew;
  return true;
}

// Under m_lock, on the library's thread. The gap runs from the later of the
// last input and the last frame, so that a library resting for want of
// input shows no silence.
void CVendorPort::NoteFrameTime() {
  const LONGLONG llNow = CounterNow();
  const LONGLONG llInputAt = InterlockedCompareExchange64(&m_llInputAt, 0, 0);
  const LONGLONG llSince = llInputAt > m_llFrameAt ? llInputAt : m_llFrameAt;
  if (llSince > 0 && llNow - llSince > m_llLongestGap) {
    m_llLongestGap = llNow - llSince;
  }
  m_llFrameAt = llNow;
}

void CVendorPort::NoteInputTaken(LONG cbInput) { m_cbInputTaken += cbInput; }

LONGLONG CVendorPort::LongestGap() {
  COwnerLockGuard guard(&m_lock);
  return m_llLongestGap;
}

// At least what the input decodes to, and not so much more (an eighth) that
// the rates cannot be this library's. A rate of 0 says nothing.
bool CVendorPort::GaveBackAll(DWORD nInputBytesPerSec, DWORD nOutputBytesPerSec) {
  if (nInputBytesPerSec == 0 || nOutputBytesPerSec == 0 || m_cbInputTaken == 0 ||
      !RatesFit(nInputBytesPerSec, nOutputBytesPerSec)) {
    return false;
  }
  COwnerLockGuard guard(&m_lock);
  return m_cbPcmTaken * nInputBytesPerSec >= m_cbInputTaken * nOutputBytesPerSec;
}

// A header whose input rate is off says nothing of when its output is
// complete: once the library has given back more than an eighth beyond
// what the input taken decodes to, the rates are taken as not this
// library's for the rest of the stream. Asked before every input (the
// library has then had the time to decode what came before) and by the
// drain.
bool CVendorPort::RatesFit(DWORD nInputBytesPerSec, DWORD nOutputBytesPerSec) {
  COwnerLockGuard guard(&m_lock);
  if (8 * m_cbPcmTaken * nInputBytesPerSec > 9 * m_cbInputTaken * nOutputBytesPerSec) {
    m_bRatesMisfit = true;
  }
  return !m_bRatesMisfit;
}

LONG CVendorPort::FramesTaken() const {
  return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_nFramesTaken), 0, 0);
}

// Read without the lock: the library's thread appends while Convert waits.
bool CVendorPort::Empty() const { return *static_cast<const volatile LONG *>(&m_cbAccum) <= 0; }

// A library that answers within microseconds is met by a short spin: the
// frame then costs neither the library's thread a SetEvent nor this one a
// wait, two round trips to the server under Wine.
bool CVendorPort::SpinForFrameSince(LONG nMark, LONGLONG llSpinUs, const CWaitStop &stop) const {
  const CDeadline deadline = CDeadline::AfterMicroseconds(llSpinUs);
  while (FramesTaken() == nMark && !stop.Now()) {
    if (deadline.Passed()) {
      return false;
    }
    YieldProcessor();
  }
  return FramesTaken() != nMark;
}

// The flag tells the library's thread that its frames must set the event;
// the event itself is never reset: a wake-up left from a frame that a
// waiter saw without waiting only makes the next wait test again.
bool CVendorPort::WaitForFrameSince(LONG nMark, DWORD dwMs, const CWaitStop &stop) {
  InterlockedExchange(&m_bWaiting, TRUE);
  const CDeadline deadline = CDeadline::AfterMs(dwMs);
  while (FramesTaken() == nMark && !stop.Now() && !deadline.Passed()) {
    WaitForSingleObject(m_hFrameEvent, deadline.MsLeft());
  }
  InterlockedExchange(&m_bWaiting, FALSE);
  return FramesTaken() != nMark;
}

void CVendorPort::Wake() { SetEvent(m_hFrameEvent); }

LONG CVendorPort::BytesWaiting() {
  COwnerLockGuard guard(&m_lock);
  return m_cbAccum;
}

LONG CVendorPort::TakeOut(BYTE *pDst, LONG cbMax) {
  COwnerLockGuard guard(&m_lock);
  const LONG cbTake = m_cbAccum < cbMax ? m_cbAccum : cbMax;
  if (cbTake <= 0) {
    return 0;
  }
  memcpy(pDst, m_pAccum, static_cast<size_t>(cbTake));
  m_cbAccum -= cbTake;
  if (m_cbAccum > 0) {
    memmove(m_pAccum, m_pAccum + cbTake, static_cast<size_t>(m_cbAccum));
  }
  return cbTake;
}

LONG CVendorPort::Forget() {
  InterlockedExchange64(&m_llInputAt, 0);
  m_cbInputTaken = 0;
  COwnerLockGuard guard(&m_lock);
  const LONG cbDropped = m_cbAccum;
  m_cbAccum = 0;
  m_llFrameAt = 0;
  m_llLongestGap = 0;
  m_cbPcmTaken = 0;
  m_bRatesMisfit = false;
  return cbDropped;
}
