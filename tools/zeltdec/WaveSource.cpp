/*
 * Turns a WAVE data chunk into time-stamped samples for the graph. CreateWaveSource derives the
 * media type from the layout and hands the reader to a CStreamSource; each ReadSample call then
 * takes the next bytes of the input. m_cbRead is both the offset the times are computed from and
 * the progress other threads see through BytesRead.
 */
#include "WaveSource.h"

#include "ByteInput.h"

#include <GraphUtil.h>

#include <algorithm>

REFERENCE_TIME ByteTime(const WAVEFORMATEX &wfx, ULONGLONG cbOffset) {
  // In two steps: bytes times 10^7 overflows past 920 GB.
  const ULONGLONG cbRate = wfx.nAvgBytesPerSec;
  // The rate must not be 0. At 8000 bytes a second, offset 12000 gives 10000000 + 4000 * 10000000
  // / 8000 = 15000000.
  return static_cast<REFERENCE_TIME>(cbOffset / cbRate * 10000000ULL +
                                     cbOffset % cbRate * 10000000ULL / cbRate);
}

// FOURCCMap: the subtype {tag-0000-0010-8000-00AA00389B71} of a format tag.
static GUID SubtypeOfTag(WORD wTag) {
  GUID subtype = MEDIASUBTYPE_PCM;
  subtype.Data1 = wTag;
  return subtype;
}

CWaveSampleReader::CWaveSampleReader(CByteInput *pIn, const CWaveLayout &layout, DWORD msPerSample)
    : m_pIn(pIn), m_wfx(layout.Wfx()), m_cbData(layout.m_cbData), m_cbRead(0), m_dwError(0) {
  const DWORD cbBlock = std::max<DWORD>(m_wfx.nBlockAlign, 1);
  const ULONGLONG cbWanted = static_cast<ULONGLONG>(m_wfx.nAvgBytesPerSec) * msPerSample / 1000;
  // Rounds down to whole blocks: 320 wanted bytes in blocks of 36 give 8 * 36 = 288.
  m_cbSample = static_cast<DWORD>(std::max<ULONGLONG>(cbWanted / cbBlock, 1) * cbBlock);
}

HRESULT CWaveSampleReader::ReadSample(IMediaSample *pSample) {
  BYTE *pData = nullptr;
  HRESULT hr = pSample->GetPointer(&pData);
  if (FAILED(hr)) return hr;
  const ULONGLONG cbOffset = BytesRead();
  const ULONGLONG cbLeft = m_cbData - cbOffset;
  DWORD cbRead = 0;
  if (!m_pIn->Read(pData, static_cast<DWORD>(std::min<ULONGLONG>(m_cbSample, cbLeft)), &cbRead)) {
    m_dwError = GetLastError();
    return HRESULT_FROM_WIN32(m_dwError);
  }
  if (cbRead == 0) return S_FALSE;
  InterlockedExchangeAdd64(&m_cbRead, cbRead);
  REFERENCE_TIME tStart = ByteTime(m_wfx, cbOffset);
  // Computed from the byte offset, not by adding durations, so rounding does not build up and each
  // stop time is the next sample's start.
  REFERENCE_TIME tStop = ByteTime(m_wfx, cbOffset + cbRead);
  pSample->SetActualDataLength(static_cast<long>(cbRead));
  pSample->SetTime(&tStart, &tStop);
  pSample->SetSyncPoint(TRUE);
  pSample->SetDiscontinuity(FALSE);
  pSample->SetPreroll(FALSE);
  return S_OK;
}

CStreamSource *CreateWaveSource(const CWaveLayout &layout, CWaveSampleReader *pReader,
                                HRESULT *phr) {
  const WAVEFORMATEX &wfx = layout.Wfx();
  CMediaType mt;
  *phr = MakeWaveType(&wfx, SubtypeOfTag(wfx.wFormatTag), &mt);
  return SUCCEEDED(*phr) ? CStreamSource::Create(mt, pReader, phr) : nullptr;
}
