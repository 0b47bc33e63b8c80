// The per-sample transform: the input's shifted times for the timeline and
// the trace, then decoded PCM, silence or the input bytes.
#include "AudioDecodeFilter.h"

#include "ZeltTrace.h"

namespace {

const char kTraceFormat[] =
    "Preroll = %lu, Syncpoint = %lu, Discontinuity = %lu, Start-Time = %I64d, End-Time = %I64d, "
    "Full-Size = %lu";

ULONG Flag(HRESULT hr) { return hr == S_OK ? 1 : 0; }

}  // namespace

// Every sample yields one output sample and S_OK: a library that fails is
// reported to the graph, and its samples go on as silence.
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
    ZELT_TRACE(kTraceFormat, Flag(pIn->IsPreroll()), Flag(pIn->IsSyncPoint()),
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
      const HRESULT hrLibrary = m_converter.LibraryFailure();
      bool bTimed = false;
      const LONG cbSilence = SilenceLength(pIn, &bTimed);
      ZELT_TRACE("silence: %ld bytes for an input of %ld bytes that gave no PCM %s (%s)", cbSilence,
                 cbIn, FAILED(hrLibrary) ? "from a failed library" : "in time",
                 bTimed ? "the input's span" : "untimed: one frame");
      PublishInput(cbIn, true);
      FillOutput(EOutput::kSilence, pOut, pbOut, nullptr, cbSilence);
      ReportLibraryFailure(hrLibrary);
      return S_OK;
    }
    if (cbConverted > 0) {
      PublishInput(cbIn, false);
      FillOutput(EOutput::kPcm, pOut, pbOut, pbConverted, cbConverted);
      return S_OK;
    }
  }
  PublishInput(cbIn, false);
  FillOutput(EOutput::kPassed, pOut, pbOut, pbIn, cbIn);
  return S_OK;
}

// Silence lasts as long as its input sample, at the output's rate and in
// whole sample frames, and at most what the converter could ever have
// gathered. A sample without both times lasts one library frame. The
// frame size comes from the channels and sample width: the block alignment
// is the input's, not PCM's.
LONG CAudioDecodeFilter::SilenceLength(IMediaSample *pIn, bool *pbTimed) {
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  *pbTimed = pIn->GetTime(&tStart, &tStop) == S_OK && tStop >= tStart;
  const WAVEFORMATEX wfx = OutputFormat();
  const REFERENCE_TIME tSpan = *pbTimed ? tStop - tStart : CStreamTimeline::kUntimedInputSpan;
  LONGLONG cb = CStreamTimeline::BytesIn(tSpan, wfx.nAvgBytesPerSec);
  if (cb > CAudioConverter::kcbAccumLimit) {
    cb = CAudioConverter::kcbAccumLimit;
  }
  const LONG cbFrame = wfx.nChannels * ((wfx.wBitsPerSample + 7) / 8);
  return static_cast<LONG>(cbFrame > 1 ? cb - cb % cbFrame : cb);
}

void CAudioDecodeFilter::ReportLibraryFailure(HRESULT hr) {
  if (SUCCEEDED(hr) || m_hrReported == hr) {
    return;
  }
  m_hrReported = hr;
  ZELT_TRACE("library failure 0x%08lX reported to the graph", static_cast<unsigned long>(hr));
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

// A failed reopen is not reported: the filter stays ready, and Convert then
// yields nothing or grows a buffer of its own.
BOOL CAudioDecodeFilter::PrepareConverter() {
  CAutoLock lock(&m_csFormat);
  if (m_bDecoderReady && !m_converter.HasOutputBuffer()) {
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
