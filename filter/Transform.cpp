// The per-sample transform: shifted time stamps, then decoded PCM, silence
// or the input bytes.
#include "AudioDecodeFilter.h"

#include <string.h>

namespace {

const char kTraceFormat[] =
    "Preroll = %lu, Syncpoint = %lu, NewSegment = %lu, Start-Time = %I64d, End-Time = %I64d, "
    "Full-Size = %lu";

ULONG Flag(HRESULT hr) {
  return hr == S_OK ? 1 : 0;
}

// Neither the converted bytes nor an input sample are bounded by the output
// buffer (ACM output and upstream samples can be larger): whatever does not
// fit is cut off, so nothing is written past GetSize().
void CopyToOutput(IMediaSample *pOut, BYTE *pbOut, LONG cbOut, const BYTE *pbData, LONG cbData) {
  LONG cbCopy = cbData < cbOut ? cbData : cbOut;
  if (cbCopy < 0) {
    cbCopy = 0;
  }
  memcpy(pbOut, pbData, static_cast<size_t>(cbCopy));
  pOut->SetActualDataLength(cbCopy);
}

void FillSilence(IMediaSample *pOut, BYTE *pbOut, LONG cbOut) {
  memset(pbOut, 0, static_cast<size_t>(cbOut > 0 ? cbOut : 0));
  pOut->SetActualDataLength(cbOut);
}

}  // namespace

// Every sample yields one output sample and S_OK, so no error stops the stream.
HRESULT CAudioDecodeFilter::Transform(IMediaSample *pIn, IMediaSample *pOut) {
  const LONG cbIn = pIn->GetActualDataLength();
  const LONG cbOut = pOut->GetSize();
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  pIn->GetTime(&tStart, &tStop);
  if (tStart > 0 && tStop > 0) {
    tStart -= kTimeShift;
    tStop -= kTimeShift;
  }
  if (tStart > 0 && tStop > 0) {
    DebugTrace(kTraceFormat, Flag(pIn->IsPreroll()), Flag(pIn->IsSyncPoint()),
               Flag(pIn->IsDiscontinuity()), tStart, tStop, static_cast<ULONG>(cbIn));
  }
  pOut->SetTime(&tStart, &tStop);

  BYTE *pbIn = nullptr;
  BYTE *pbOut = nullptr;
  pIn->GetPointer(&pbIn);
  pOut->GetPointer(&pbOut);
  if (PrepareConverter()) {
    LONG cbConverted = 0;
    const BYTE *pbConverted = m_converter.Convert(pbIn, cbIn, &cbConverted, nullptr);
    if (!pbConverted) {
      FillSilence(pOut, pbOut, cbOut);
      return S_OK;
    }
    if (cbConverted > 0) {
      CopyToOutput(pOut, pbOut, cbOut, pbConverted, cbConverted);
      return S_OK;
    }
  }
  CopyToOutput(pOut, pbOut, cbOut, pbIn, cbIn);
  return S_OK;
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
