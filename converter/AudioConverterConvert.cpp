// Convert on both paths, its timing, and the intake of decoded frames.
#include "AudioConverter.h"

#include <new>
#include <string.h>

namespace {
const DWORD kFrameWaitMs = 2000;
const LONGLONG kUnitsPerSecond = 10000;  // units of 100 microseconds
}  // namespace

BYTE *CAudioConverter::Convert(const BYTE *pInput, LONG cbInput, LONG *pcbOut,
                               LONGLONG *pElapsed) {
  // A negative size is refused like an empty one: the library and ACM take
  // unsigned counts.
  if (!m_pWfxSrc || !pInput || cbInput <= 0) {
    return nullptr;
  }
  if (cbInput > m_cbStaging && !GrowStaging(cbInput)) {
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

// The new buffer is made before the old one goes: a failed growth keeps the
// old buffer with m_cbStaging true to it, and Convert returns null untouched.
bool CAudioConverter::GrowStaging(LONG cbInput) {
  BYTE *pNew = new (std::nothrow) BYTE[cbInput];
  if (!pNew) {
    return false;
  }
  delete[] m_pStaging;
  m_pStaging = pNew;
  m_cbStaging = cbInput;
  return true;
}

BYTE *CAudioConverter::ConvertVendor(const BYTE *pInput, LONG cbInput, LONG *pcbOut,
                                     LONGLONG *pElapsed) {
  VD_InputData(m_nPort, pInput, static_cast<DWORD>(cbInput));
  if (AccumEmpty()) {
    ResetEvent(m_hFrameEvent);
    // A frame that came in between the test and the reset had its wake-up
    // cleared; its bytes are waiting, so there is nothing to wait for.
    if (AccumEmpty()) {
      WaitForSingleObject(m_hFrameEvent, kFrameWaitMs);
    }
  }
  {
    COwnerLockGuard guard(&m_lock);
    if (m_cbAccum > 0) {
      memcpy(m_pStaging, m_pAccum, static_cast<size_t>(m_cbAccum));
      if (pcbOut) {
        *pcbOut = m_cbAccum;
      }
      m_cbAccum = 0;
      EndTiming(pElapsed);
      return m_pStaging;
    }
  }
  EndTiming(pElapsed);
  return nullptr;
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

void CAudioConverter::OnDecodedFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                                     const DecoderFrameInfo *pFrameInfo) {
  COwnerLockGuard guard(&m_lock);
  if (nPort != m_nPort || !m_pAccum || !pFrameInfo ||
      pFrameInfo->nFrameType != VD_FRAME_TYPE_AUDIO) {
    return;
  }
  if (cbBuffer == 0) {
    SetEvent(m_hFrameEvent);
    return;
  }
  // A frame that claims bytes it does not carry (no buffer, or a negative
  // size) is ignored like a foreign one: nothing stored, no wake-up.
  if (!pBuffer || cbBuffer < 0) {
    return;
  }
  // Dropped whole when it does not fit, and without a wake-up.
  if (cbBuffer > kcbAccum - m_cbAccum) {
    return;
  }
  const bool bWasEmpty = m_cbAccum == 0;
  memcpy(m_pAccum + m_cbAccum, pBuffer, static_cast<size_t>(cbBuffer));
  m_cbAccum += cbBuffer;
  // Convert waits only while the buffer is empty, so only the frame that
  // ends that state can have a waiter to wake. Sparing the other frames'
  // SetEvent (a server round trip under Wine) keeps the lock held for little
  // more than the copy.
  if (bWasEmpty) {
    SetEvent(m_hFrameEvent);
  }
}

void CALLBACK CAudioConverter::DecodeCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                              DecoderFrameInfo *pFrameInfo, void *pUser,
                                              DWORD /*dwReserved*/) {
  if (pUser) {
    static_cast<CAudioConverter *>(pUser)->OnDecodedFrame(nPort, pBuffer, cbBuffer, pFrameInfo);
  }
}
