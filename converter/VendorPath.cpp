// The vendor path of a Convert: the hand-over of input to the library, the
// wait for its first frame, and the collection of what it decoded.
#include "VendorPath.h"

#include "VendorLibraryState.h"
#include "ZeltResults.h"
#include "ZeltTrace.h"
#include "ZeltUids.h"

namespace {
const LONGLONG kSpinMicroseconds = 50;
const LONG kcYieldsBeforeSleep = 64;
}  // namespace

CVendorPath::CVendorPath()
    : m_nPort(0), m_nInputBytesPerSec(0), m_pPort(nullptr), m_srwPort(SRWLOCK_INIT),
      m_bInterrupted(FALSE), m_hrLibrary(S_OK) {}

CVendorPath::~CVendorPath() { Release(); }

CVendorPath::CCall::CCall(CVendorPath *pPath) : m_pPath(pPath), m_pPort(nullptr) {
  AcquireSRWLockShared(&m_pPath->m_srwPort);
  m_pPort = m_pPath->m_pPort;
  if (m_pPort) {
    m_pPort->AddRef();
  }
  ReleaseSRWLockShared(&m_pPath->m_srwPort);
}

CVendorPath::CCall::~CCall() {
  if (m_pPort) {
    m_pPort->Release();
  }
}

// A library that takes nothing is not waited for on top of that; a failed
// one is given nothing.
bool CVendorPath::CCall::Deliver(const BYTE *pInput, LONG cbInput) {
  if (FAILED(m_pPath->LibraryFailure())) {
    return false;
  }
  m_pPort->RatesFit(m_pPath->m_nInputBytesPerSec, ZELT_OUTPUT_AVG_BYTES_PER_SEC);
  if (m_pPath->FeedLibrary(m_pPort, pInput, cbInput)) {
    m_pPath->WaitForFirstFrame(m_pPort);
  }
  return true;
}

LONG CVendorPath::CCall::BytesWaiting() const { return Current() ? m_pPort->BytesWaiting() : 0; }

LONG CVendorPath::CCall::TakeOut(BYTE *pDst, LONG cbMax) {
  return Current() ? m_pPort->TakeOut(pDst, cbMax) : 0;
}

// A failed library is waited for no more either.
bool CVendorPath::Interrupted() const {
  return m_bInterrupted != FALSE || FAILED(LibraryFailure());
}

CWaitStop CVendorPath::WaitStop() const { return {&m_bInterrupted, &m_hrLibrary}; }

// The port's event lives as long as the port; the shared lock keeps
// Release from dropping the path's reference under the SetEvent.
void CVendorPath::WakePort() {
  AcquireSRWLockShared(&m_srwPort);
  if (m_pPort) {
    m_pPort->Wake();
  }
  ReleaseSRWLockShared(&m_srwPort);
}

void CVendorPath::Interrupt() {
  InterlockedExchange(&m_bInterrupted, TRUE);
  WakePort();
}

void CVendorPath::Resume() { InterlockedExchange(&m_bInterrupted, FALSE); }

void CVendorPath::Retire(BYTE *pStaging, BYTE *pSource) {
  if (m_pPort) {
    m_pPort->Retire(pStaging, pSource);
  }
}

// The library refuses input that does not fit its queue whole. What it
// refuses is offered again in pieces that fit, as decoding makes room, so
// no input is lost; the offer ends when the library has taken nothing for
// the frame wait, on Interrupt, or when the port is given up. True when all
// of it went in. An interrupted call offers nothing more, not even the
// next piece of an input the library is taking.
bool CVendorPath::FeedLibrary(CVendorPort *pPort, const BYTE *pInput, LONG cbInput) {
  const LONG cbPiece = CVendorPort::kcbLargestInput;
  if (Interrupted()) {
    return false;
  }
  if (cbInput <= cbPiece && pPort->Call(CVendorPort::CallOp::Input, pInput, cbInput)) {
    pPort->NoteInputTaken(cbInput);
    return true;
  }
  if (LibraryGone(pPort)) {
    return false;
  }
  CDeadline giveUp = CDeadline::AfterMs(kFrameWaitMs);
  const LONG cbWhole = cbInput;
  LONG cRefused = 0;
  LONG cRefusals = 0;
  while (cbInput > 0) {
    const LONG cbOffer = cbInput > cbPiece ? cbPiece : cbInput;
    if (!Interrupted() && pPort->Call(CVendorPort::CallOp::Input, pInput, cbOffer)) {
      pPort->NoteInputTaken(cbOffer);
      pInput += cbOffer;
      cbInput -= cbOffer;
      giveUp = CDeadline::AfterMs(kFrameWaitMs);
      cRefused = 0;
    } else if (LibraryGone(pPort) || Interrupted() || giveUp.Passed()) {
      m_stats.AddRefusedOffers(cRefusals);
      ZELT_TRACE("input: %ld of %ld bytes not taken after %ld refusals (%s)", cbInput, cbWhole,
                 cRefusals,
                 FAILED(LibraryFailure()) ? "the library failed"
                 : Interrupted()          ? "interrupted"
                                          : "none taken within the frame wait");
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
  m_stats.AddRefusedOffers(cRefusals);
  ZELT_TRACE("input: %ld bytes taken in pieces of %ld, %ld offers refused and made again", cbWhole,
             cbPiece, cRefusals);
  return true;
}

// Asked when the library refuses input or a call into it is not answered:
// a library that has gone for the port (its host ended, say) or whose call
// overran the call timeout is marked failed rather than offered more.
bool CVendorPath::LibraryGone(CVendorPort *pPort) {
  if (pPort->GivenUp()) {
    MarkLibraryFailed(ZELT_E_LIBRARY_HUNG);
  }
  const HRESULT hr = VendorLibraryProblem(m_nPort);
  if (FAILED(hr)) {
    MarkLibraryFailed(hr);
  }
  return FAILED(LibraryFailure());
}

// Only while nothing is waiting. The mark is taken before the test, so a
// frame that comes in between ends the wait at once. The spin is bounded by
// a fraction of a server round trip pair, so a slow answer costs little
// more.
void CVendorPath::WaitForFirstFrame(CVendorPort *pPort) {
  const LONG nMark = pPort->FramesTaken();
  if (!pPort->Empty() || Interrupted()) {
    return;
  }
  if (!pPort->SpinForFrameSince(nMark, kSpinMicroseconds, WaitStop()) &&
      !pPort->WaitForFrameSince(nMark, kFrameWaitMs, WaitStop()) && !Interrupted()) {
    m_stats.CountTimedOutWait();
    ZELT_TRACE("convert: no frame within %lu ms of an input", kFrameWaitMs);
  }
}
