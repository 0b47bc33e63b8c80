// The converter's ACM path: destination, stream and conversion.
#include "AcmPath.h"

#include <string.h>

CAcmPath::CAcmPath() : m_hAcmStream(nullptr), m_acmHeader() {}

CAcmPath::~CAcmPath() { Close(); }

bool CAcmPath::ChooseDestination(const WAVEFORMATEX &wfxSrc, const WAVEFORMATEX *pOverride,
                                 WAVEFORMATEX *pwfxDst) {
  if (wfxSrc.wFormatTag == WAVE_FORMAT_PCM) {
    memcpy(pwfxDst, pOverride ? pOverride : &wfxSrc, sizeof(*pwfxDst));
    return true;
  }
  // ACM keeps the PCM tag and fills in the rest of the zeroed destination.
  pwfxDst->wFormatTag = WAVE_FORMAT_PCM;
  return acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX *>(&wfxSrc), pwfxDst, sizeof(*pwfxDst),
                          ACM_FORMATSUGGESTF_WFORMATTAG) == MMSYSERR_NOERROR;
}

// The whole source block, extra bytes included, is the source; the
// destination is always the 18-byte format.
bool CAcmPath::Open(const BYTE *pSource, const WAVEFORMATEX &wfxDst) {
  if (acmStreamOpen(&m_hAcmStream, nullptr,
                    reinterpret_cast<WAVEFORMATEX *>(const_cast<BYTE *>(pSource)),
                    const_cast<WAVEFORMATEX *>(&wfxDst), nullptr, 0, 0, 0) != MMSYSERR_NOERROR) {
    m_hAcmStream = nullptr;
    return false;
  }
  return true;
}

void CAcmPath::Close() {
  if (m_hAcmStream) {
    acmStreamUnprepareHeader(m_hAcmStream, &m_acmHeader, 0);
    acmStreamClose(m_hAcmStream, 0);
    m_hAcmStream = nullptr;
  }
  m_acmHeader = ACMSTREAMHEADER();
}

// So that no input is left unconverted for want of room.
LONG CAcmPath::OutputSize(LONG cbInput) const {
  DWORD cbOutput = 0;
  if (!m_hAcmStream ||
      acmStreamSize(m_hAcmStream, static_cast<DWORD>(cbInput), &cbOutput, ACM_STREAMSIZEF_SOURCE) !=
          MMSYSERR_NOERROR ||
      cbOutput <= static_cast<DWORD>(cbInput) || cbOutput > 0x7FFFFFFF) {
    return cbInput;
  }
  return static_cast<LONG>(cbOutput);
}

// Input the stream does not consume is not carried over to the next call.
// Without a stream (an Open that failed) the conversion fails.
bool CAcmPath::Convert(const BYTE *pInput, LONG cbInput, BYTE *pDst, LONG cbDst, LONG *pcbOut) {
  m_acmHeader.cbStruct = sizeof(ACMSTREAMHEADER);
  m_acmHeader.fdwStatus = 0;
  m_acmHeader.dwUser = 0;
  m_acmHeader.pbSrc = const_cast<BYTE *>(pInput);
  m_acmHeader.cbSrcLength = static_cast<DWORD>(cbInput);
  m_acmHeader.dwSrcUser = 0;
  m_acmHeader.pbDst = pDst;
  m_acmHeader.cbDstLength = static_cast<DWORD>(cbDst);
  m_acmHeader.dwDstUser = 0;
  acmStreamPrepareHeader(m_hAcmStream, &m_acmHeader, 0);
  const MMRESULT mmr = acmStreamConvert(m_hAcmStream, &m_acmHeader, ACM_STREAMCONVERTF_BLOCKALIGN);
  if (pcbOut) {
    *pcbOut = static_cast<LONG>(m_acmHeader.cbDstLengthUsed);
  }
  acmStreamUnprepareHeader(m_hAcmStream, &m_acmHeader, 0);
  return mmr == MMSYSERR_NOERROR;
}
