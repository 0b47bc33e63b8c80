// Convert on both paths, its timing, and the intake of decoded frames.
#include "AudioConverter.h"

#include <new>
#include <string.h>

#include "Deadline.h"
#include "ZeltTrace.h"

namespace {
const LONGLONG kUnitsPerSecond = 10000;  // units of 100 microseconds
const LONGLONG kSpinMicroseconds = 50;
const LONG kcYieldsBeforeSleep = 64;
}  // namespace

BYTE *CAudioConverter::Convert(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed) {
  CBusyScope busy(this);
  // A negative size is refused like an empty one: the library and ACM take
  // unsigned counts.
  if (!busy.Admitted() || !m_pWfxSrc || !pInput || cbInput <= 0) {
    return nullptr;
  }
  const LONG cbNeeded = StagingNeeded(cbInput);
  if (cbNeeded > m_cbStaging && !GrowStaging(cbNeeded)) {
    return nullptr;
  }
  QueryPerformanceCounter(&m_liStart);
  return m_bVendorMode ? ConvertVendor(pInput, cbInput, pcbOut, pElapsed)
                       : ConvertAcm(pInput, cbInput, pcbOut, pElapsed);
}

// Read without the lock: the library's thread appends while Convert waits.
bool CAudioConverter::AccumEmpty() const {
  return *static_cast<const volatile LONG *>(&m_cbAccum) <= 0;
}

bool CAudioConverter::Interrupted() const { return m_bInterrupted != FALSE; }

// At least the input's size; on the ACM path also what the stream makes of
// it, so that no input is left unconverted for want of room.
LONG CAudioConverter::StagingNeeded(LONG cbInput) const {
  DWORD cbOutput = 0;
  if (m_bVendorMode || !m_hAcmStream ||
      acmStreamSize(m_hAcmStream, static_cast<DWORD>(cbInput), &cbOutput, ACM_STREAMSIZEF_SOURCE) !=
          MMSYSERR_NOERROR ||
      cbOutput <= static_cast<DWORD>(cbInput) || cbOutput > 0x7FFFFFFF) {
    return cbInput;
  }
  return static_cast<LONG>(cbOutput);
}

// The new buffer is made before the old one goes: a failed growth keeps the
// old buffer with m_cbStaging true to it.
bool CAudioConverter::GrowStaging(LONG cbNeeded) {
  BYTE *pNew = new (std::nothrow) BYTE[cbNeeded];
  if (!pNew) {
    return false;
  }
  delete[] m_pStaging;
  m_pStaging = pNew;
  m_cbStaging = cbNeeded;
  return true;
}

BYTE *CAudioConverter::ConvertVendor(const BYTE *pInput, LONG cbInput, LONG *pcbOut,
                                     LONGLONG *pElapsed) {
  // A library that takes nothing is not waited for on top of that.
  if (FeedLibrary(pInput, cbInput)) {
    WaitForFirstFrame();
  }
  BYTE *pOut = Collect(pcbOut);
  EndTiming(pElapsed);
  return pOut;
}

// The library refuses input that does not fit its queue whole. What it
// refuses is offered again in pieces that fit, as decoding makes room, so
// no input is lost; the offer ends when the library has taken nothing for
// the frame wait, or on Interrupt. True when all of it went in. The time
// of the offer is noted first: the library may answer before VD_InputData
// returns. An interrupted Convert offers nothing more, not even the next
// piece of an input the library is taking.
bool CAudioConverter::FeedLibrary(const BYTE *pInput, LONG cbInput) {
  InterlockedExchange64(&m_llInputAt, CounterNow());
  const LONG cbPiece = static_cast<LONG>(kcbLibraryQueue / 4);
  if (Interrupted()) {
    return false;
  }
  if (cbInput <= cbPiece && VD_InputData(m_nPort, pInput, static_cast<DWORD>(cbInput))) {
    return true;
  }
  CDeadline giveUp = CDeadline::AfterMs(kFrameWaitMs);
  const LONG cbWhole = cbInput;
  LONG cRefused = 0;
  LONG cRefusals = 0;
  while (cbInput > 0) {
    const LONG cbOffer = cbInput > cbPiece ? cbPiece : cbInput;
    if (!Interrupted() && VD_InputData(m_nPort, pInput, static_cast<DWORD>(cbOffer))) {
      pInput += cbOffer;
      cbInput -= cbOffer;
      giveUp = CDeadline::AfterMs(kFrameWaitMs);
      cRefused = 0;
    } else if (Interrupted() || giveUp.Passed()) {
      ZELT_TRACE("input: %ld of %ld bytes not taken after %ld refusals (%s)", cbInput, cbWhole,
                 cRefusals, Interrupted() ? "interrupted" : "none taken within the frame wait");
      return false;
    } else {
      ++cRefusals;
      // The library's thread makes room within microseconds of running:
      // give it the processor first, and sleep only when that is not enough.
      if (++cRefused <= kcYieldsBeforeSleep) {
        SwitchToThread();
      } else {
        Sleep(1);
      }
    }
  }
  ZELT_TRACE("input: %ld bytes taken in pieces of %ld, %ld offers refused and made again", cbWhole,
             cbPiece, cRefusals);
  return true;
}

// Only while nothing is waiting. The mark is taken before the test, so a
// frame that comes in between ends the wait at once.
void CAudioConverter::WaitForFirstFrame() {
  const LONG nMark = FramesTaken();
  if (!AccumEmpty() || Interrupted()) {
    return;
  }
  if (!SpinForFrameSince(nMark) && !WaitForFrameSince(nMark, kFrameWaitMs) && !Interrupted()) {
    ZELT_TRACE("convert: no frame within %lu ms of an input", kFrameWaitMs);
  }
}

// A library that answers within microseconds is met by a short spin: the
// frame then costs neither the library's thread a SetEvent nor this one a
// wait, two round trips to the server under Wine. The spin is bounded by a
// fraction of such a round trip pair, so a slow answer costs little more.
bool CAudioConverter::SpinForFrameSince(LONG nMark) const {
  const CDeadline deadline = CDeadline::AfterMicroseconds(kSpinMicroseconds);
  while (FramesTaken() == nMark && !Interrupted()) {
    if (deadline.Passed()) {
      return false;
    }
    YieldProcessor();
  }
  return FramesTaken() != nMark;
}

LONG CAudioConverter::FramesTaken() const {
  return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_nFramesTaken), 0, 0);
}

// Waits until a frame has been taken in since nMark, at most dwMs, or until
// Interrupt; true when one has. The flag tells the library's thread that
// its frames must set the event; the event itself is never reset: a
// wake-up left from a frame that a waiter saw without waiting only makes
// the next wait test again.
bool CAudioConverter::WaitForFrameSince(LONG nMark, DWORD dwMs) {
  InterlockedExchange(&m_bWaiting, TRUE);
  const CDeadline deadline = CDeadline::AfterMs(dwMs);
  while (FramesTaken() == nMark && !Interrupted() && !deadline.Passed()) {
    WaitForSingleObject(m_hFrameEvent, deadline.MsLeft());
  }
  InterlockedExchange(&m_bWaiting, FALSE);
  return FramesTaken() != nMark;
}

// Everything waiting goes to the staging buffer, grown to hold it. Should
// that growth fail, what does not fit stays at the front of the
// accumulation buffer for the next collection.
BYTE *CAudioConverter::Collect(LONG *pcbOut) {
  COwnerLockGuard guard(&m_lock);
  LONG cbTake = m_cbAccum;
  if (cbTake > m_cbStaging && !GrowStaging(cbTake)) {
    cbTake = m_cbStaging;
  }
  if (cbTake <= 0) {
    return nullptr;
  }
  memcpy(m_pStaging, m_pAccum, static_cast<size_t>(cbTake));
  m_cbAccum -= cbTake;
  if (m_cbAccum > 0) {
    memmove(m_pAccum, m_pAccum + cbTake, static_cast<size_t>(m_cbAccum));
  }
  if (pcbOut) {
    *pcbOut = cbTake;
  }
  return m_pStaging;
}

// Input the stream does not consume is not carried over to the next call.
BYTE *CAudioConverter::ConvertAcm(const BYTE *pInput, LONG cbInput, LONG *pcbOut,
                                  LONGLONG *pElapsed) {
  m_acmHeader.cbStruct = sizeof(ACMSTREAMHEADER);
  m_acmHeader.fdwStatus = 0;
  m_acmHeader.dwUser = 0;
  m_acmHeader.pbSrc = const_cast<BYTE *>(pInput);
  m_acmHeader.cbSrcLength = static_cast<DWORD>(cbInput);
  m_acmHeader.dwSrcUser = 0;
  m_acmHeader.pbDst = m_pStaging;
  m_acmHeader.cbDstLength = static_cast<DWORD>(m_cbStaging);
  m_acmHeader.dwDstUser = 0;
  acmStreamPrepareHeader(m_hAcmStream, &m_acmHeader, 0);
  const MMRESULT mmr = acmStreamConvert(m_hAcmStream, &m_acmHeader, ACM_STREAMCONVERTF_BLOCKALIGN);
  if (pcbOut) {
    *pcbOut = static_cast<LONG>(m_acmHeader.cbDstLengthUsed);
  }
  acmStreamUnprepareHeader(m_hAcmStream, &m_acmHeader, 0);
  EndTiming(pElapsed);
  return mmr == MMSYSERR_NOERROR ? m_pStaging : nullptr;
}

void CAudioConverter::EndTiming(LONGLONG *pElapsed) {
  QueryPerformanceCounter(&m_liEnd);
  if (pElapsed) {
    *pElapsed = ElapsedUnits(m_liStart.QuadPart, m_liEnd.QuadPart, m_liFrequency.QuadPart);
  }
}

LONGLONG CAudioConverter::ElapsedUnits(LONGLONG liStart, LONGLONG liEnd, LONGLONG liFrequency) {
  // No frequency (an Open that failed before or on reading it): the span is
  // reported as 0 instead of dividing by zero. A counter's frequency is never
  // negative, which also keeps the one overflowing division out.
  if (liFrequency <= 0) {
    return 0;
  }
  // Unsigned arithmetic keeps the low 64 bits of the product without overflow.
  const ULONGLONG ullProduct =
      (static_cast<ULONGLONG>(liEnd) - static_cast<ULONGLONG>(liStart)) * kUnitsPerSecond;
  return static_cast<LONGLONG>(ullProduct) / liFrequency;
}

// The event is set after m_lock is left, so that a woken Convert does not
// find the lock still held by this thread: the bytes and the count are in
// place before the event, and a callback runs only while the port plays, so
// never after Close has stopped it and closed the event.
void CAudioConverter::OnDecodedFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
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
bool CAudioConverter::TakeFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                                const DecoderFrameInfo *pFrameInfo) {
  COwnerLockGuard guard(&m_lock);
  if (nPort != m_nPort || !m_pAccum || !pFrameInfo ||
      pFrameInfo->nFrameType != VD_FRAME_TYPE_AUDIO) {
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
  }
  NoteFrameTime();
  InterlockedIncrement(&m_nFramesTaken);
  return true;
}

// Doubles the capacity until the frame fits, up to kcbAccumLimit; under
// m_lock, on the library's thread. Growth is rare: the buffer keeps its
// size once grown, so the steady state allocates nothing.
bool CAudioConverter::GrowAccum(LONG cbNeeded) {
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

void CALLBACK CAudioConverter::DecodeCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                              DecoderFrameInfo *pFrameInfo, void *pUser,
                                              DWORD /*dwReserved*/) {
  if (pUser) {
    static_cast<CAudioConverter *>(pUser)->OnDecodedFrame(nPort, pBuffer, cbBuffer, pFrameInfo);
  }
}
