// The per-sample transform: the input's shifted times for the timeline and
// the trace, then decoded PCM, silence or the input bytes.
#include "AudioDecodeFilter.h"

#include <string.h>

namespace {

const char kTraceFormat[] =
    "Preroll = %lu, Syncpoint = %lu, NewSegment = %lu, Start-Time = %I64d, End-Time = %I64d, "
    "Full-Size = %lu";

ULONG Flag(HRESULT hr) { return hr == S_OK ? 1 : 0; }

}  // namespace

// Every sample yields one output sample and S_OK, so no error stops the stream.
HRESULT CAudioDecodeFilter::Transform(IMediaSample *pIn, IMediaSample *pOut) {
  const LONG cbIn = pIn->GetActualDataLength();
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  const HRESULT hrTime = pIn->GetTime(&tStart, &tStop);
  if (tStart > 0 && tStop > 0) {
    tStart -= kTimeShift;
    tStop -= kTimeShift;
  }
  if (tStart > 0 && tStop > 0) {
    DebugTrace(kTraceFormat, Flag(pIn->IsPreroll()), Flag(pIn->IsSyncPoint()),
               Flag(pIn->IsDiscontinuity()), tStart, tStop, static_cast<ULONG>(cbIn));
  }
  // Only a sample with both times has a place to set the origin by; one with
  // a start alone (VFW_S_NO_STOP_TIME) counts as untimed, and the PCM of an
  // untimed sample, a discontinuity or not, goes on along the timeline.
  if (hrTime == S_OK) {
    m_timeline.OnTimedInput(tStart, tStop, pIn->IsDiscontinuity() == S_OK);
  }

  BYTE *pbIn = nullptr;
  BYTE *pbOut = nullptr;
  pIn->GetPointer(&pbIn);
  pOut->GetPointer(&pbOut);
  if (PrepareConverter()) {
    LONG cbConverted = 0;
    const BYTE *pbConverted = m_converter.Convert(pbIn, cbIn, &cbConverted, nullptr);
    if (!pbConverted) {
      FillOutput(pOut, pbOut, nullptr, SilenceLength(pIn));
      return S_OK;
    }
    if (cbConverted > 0) {
      FillOutput(pOut, pbOut, pbConverted, cbConverted);
      return S_OK;
    }
  }
  FillOutput(pOut, pbOut, pbIn, cbIn);
  return S_OK;
}

// Neither the converted bytes nor an input sample are bounded by the output
// buffer (the library can be ahead of its input, ACM output and upstream
// samples can be larger): what does not fit is carried, not cut.
void CAudioDecodeFilter::FillOutput(IMediaSample *pOut, BYTE *pbOut, const BYTE *pbData,
                                    LONG cbData) {
  const LONG cbOut = pOut->GetSize();
  LONG cbCopy = cbData < cbOut ? cbData : cbOut;
  if (cbCopy < 0) {
    cbCopy = 0;
  }
  if (pbData) {
    memcpy(pbOut, pbData, static_cast<size_t>(cbCopy));
  } else {
    memset(pbOut, 0, static_cast<size_t>(cbCopy));
  }
  pOut->SetActualDataLength(cbCopy);
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  m_timeline.Stamp(cbCopy, &tStart, &tStop);
  pOut->SetTime(&tStart, &tStop);
  m_pbCarry = pbData ? pbData + cbCopy : nullptr;
  m_cbCarry = cbData > cbCopy ? cbData - cbCopy : 0;
}

// A failed reopen is not reported: the filter stays ready, and Convert then
// yields nothing or grows a buffer of its own.
BOOL CAudioDecodeFilter::PrepareConverter() {
  CAutoLock lock(&m_csFormat);
  if (m_bDecoderReady && m_converter.m_cbStaging < 1) {
    Reopen();
  }
  return m_bDecoderReady;
}

// m_wfxOut is a PCM format, whose cbSize promises no extra bytes that the
// converter could use (it is copied from the input and may be non-zero): only
// its 18 bytes are passed, so nothing past m_wfxOut is read.
BOOL CAudioDecodeFilter::Reopen() {
  return m_converter.Open(&m_wfxOut, sizeof(m_wfxOut), nullptr) == CONVERTER_OK;
}
