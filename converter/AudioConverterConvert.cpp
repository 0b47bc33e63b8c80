// Convert on both paths, its timing, and the intake of decoded frames.
#include "AudioConverter.h"

#include <new>
#include <string.h>

#include "Deadline.h"
#include "ZeltTrace.h"

namespace {
const LONGLONG kHundredUsPerSecond = 10000;  // ElapsedUnits: units of 100 microseconds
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
  if (m_bVendorMode && !busy.Port()) {
    return nullptr;
  }
  const LONG cbNeeded = StagingNeeded(cbInput);
  if (cbNeeded > m_cbStaging && !GrowStaging(cbNeeded)) {
    return nullptr;
  }
  QueryPerformanceCounter(&m_liStart);
  return m_bVendorMode ? ConvertVendor(busy.Port(), pInput, cbInput, pcbOut, pElapsed)
                       : ConvertAcm(pInput, cbInput, pcbOut, pElapsed);
}

// A failed library is waited for no more either.
bool CAudioConverter::Interrupted() const {
  return m_bInterrupted != FALSE || FAILED(LibraryFailure());
}

CWaitStop CAudioConverter::WaitStop() const { return {&m_bInterrupted, &m_hrLibrary}; }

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

BYTE *CAudioConverter::ConvertVendor(CVendorPort *pPort, const BYTE *pInput, LONG cbInput,
                                     LONG *pcbOut, LONGLONG *pElapsed) {
  // A library that takes nothing is not waited for on top of that; a
  // failed one is given nothing.
  if (FAILED(LibraryFailure())) {
    EndTiming(pElapsed);
    return nullptr;
  }
  const WAVEFORMATEX *pSrc = reinterpret_cast<const WAVEFORMATEX *>(m_pWfxSrc);
  pPort->RatesFit(pSrc->nAvgBytesPerSec, m_wfxDst.nAvgBytesPerSec);
  if (FeedLibrary(pPort, pInput, cbInput)) {
    WaitForFirstFrame(pPort);
  }
  BYTE *pOut = Collect(pPort, pcbOut);
  EndTiming(pElapsed);
  return pOut;
}

// The library refuses input that does not fit its queue whole. What it
// refuses is offered again in pieces that fit, as decoding makes room, so
// no input is lost; the offer ends when the library has taken nothing for
// the frame wait, on Interrupt, or when the port is given up. True when all
// of it went in. An interrupted Convert offers nothing more, not even the
// next piece of an input the library is taking.
bool CAudioConverter::FeedLibrary(CVendorPort *pPort, const BYTE *pInput, LONG cbInput) {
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
bool CAudioConverter::LibraryGone(CVendorPort *pPort) {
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
void CAudioConverter::WaitForFirstFrame(CVendorPort *pPort) {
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

// Everything waiting goes to the staging buffer, grown to hold it. Should
// that growth fail, what does not fit stays at the front of the
// accumulation buffer for the next collection. A call that outlasted
// Close finds its port no longer the converter's and touches no buffer.
BYTE *CAudioConverter::Collect(CVendorPort *pPort, LONG *pcbOut) {
  if (pPort != m_pPort) {
    return nullptr;
  }
  const LONG cbWaiting = pPort->BytesWaiting();
  if (cbWaiting > m_cbStaging) {
    GrowStaging(cbWaiting);
  }
  const LONG cbTake = pPort->TakeOut(m_pStaging, m_cbStaging);
  if (cbTake <= 0) {
    return nullptr;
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
      (static_cast<ULONGLONG>(liEnd) - static_cast<ULONGLONG>(liStart)) * kHundredUsPerSecond;
  return static_cast<LONGLONG>(ullProduct) / liFrequency;
}
