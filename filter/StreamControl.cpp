// What the filter does around the per-sample transform: the output samples
// that follow one too small for the decoded bytes, the drain at the end of
// the stream, and the flush, new segment and stop that leave nothing of the
// old stream, its timeline included.
#include "AudioDecodeFilter.h"

namespace {

const REFERENCE_TIME kUnitsPerSecond = 10000000;
// How long a sample lasts that does not say: one library frame, 40 ms.
const REFERENCE_TIME kFrameDuration = 400000;
// Longer spans are taken as this (a day), so that the byte count of a
// sample with absurd times cannot overflow; it is capped far below anyway.
const REFERENCE_TIME kLongestSpan = 864000000000;

}  // namespace

HRESULT CAudioDecodeFilter::Receive(IMediaSample *pSample) {
  m_cbCarry = 0;
  const HRESULT hr = CTransformFilter::Receive(pSample);
  if (hr != S_OK) {
    m_cbCarry = 0;  // nothing more goes out after a failed delivery
    return hr;
  }
  return DeliverCarry();
}

HRESULT CAudioDecodeFilter::DeliverCarry() {
  HRESULT hr = S_OK;
  while (m_cbCarry > 0 && hr == S_OK) {
    IMediaSample *pOut = nullptr;
    hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
    if (FAILED(hr)) {
      break;
    }
    hr = DeliverContinuation(pOut);
    pOut->Release();
  }
  m_pbCarry = nullptr;
  m_cbCarry = 0;
  return hr;
}

HRESULT CAudioDecodeFilter::DeliverContinuation(IMediaSample *pOut) {
  if (pOut->GetSize() <= 0) {
    return E_FAIL;
  }
  BYTE *pbOut = nullptr;
  pOut->GetPointer(&pbOut);
  FillOutput(pOut, pbOut, m_pbCarry, m_cbCarry);
  pOut->SetSyncPoint(TRUE);
  return m_pOutput->Deliver(pOut);
}

// Silence lasts as long as its input sample, at the output's rate and in
// whole sample frames, and at most what the converter could ever have
// gathered. A sample without both times lasts one library frame. The
// frame size comes from the channels and sample width: the block alignment
// is the input's, not PCM's.
LONG CAudioDecodeFilter::SilenceLength(IMediaSample *pIn) {
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  const bool bTimed = pIn->GetTime(&tStart, &tStop) == S_OK && tStop >= tStart;
  const WAVEFORMATEX wfx = OutputFormat();
  const REFERENCE_TIME tSpan = bTimed ? tStop - tStart : kFrameDuration;
  LONGLONG cb =
      (tSpan < kLongestSpan ? tSpan : kLongestSpan) * wfx.nAvgBytesPerSec / kUnitsPerSecond;
  if (cb > CAudioConverter::kcbAccumLimit) {
    cb = CAudioConverter::kcbAccumLimit;
  }
  const LONG cbFrame = wfx.nChannels * ((wfx.wBitsPerSample + 7) / 8);
  return static_cast<LONG>(cbFrame > 1 ? cb - cb % cbFrame : cb);
}

// Runs with the receive lock held, so no Transform runs meanwhile.
HRESULT CAudioDecodeFilter::EndOfStream() {
  if (DecoderReady()) {
    LONG cbDrained = 0;
    const BYTE *pbDrained = m_converter.Drain(&cbDrained);
    if (pbDrained && cbDrained > 0) {
      m_pbCarry = pbDrained;
      m_cbCarry = cbDrained;
      DeliverCarry();
    }
  }
  return CTransformFilter::EndOfStream();
}

// The upstream thread may be waiting in Transform for the library; it must
// return before the flush can end.
HRESULT CAudioDecodeFilter::BeginFlush() {
  m_converter.Interrupt();
  return CTransformFilter::BeginFlush();
}

// The interrupted Receive has left once the receive lock is had; what the
// converter and the library still hold is from before the flush, and the
// next timed input gives the timeline its origin.
HRESULT CAudioDecodeFilter::EndFlush() {
  {
    CAutoLock lock(&m_csReceive);
    m_converter.Discard();
    m_converter.Resume();
    m_timeline.Restart(OutputFormat().nAvgBytesPerSec);
  }
  return CTransformFilter::EndFlush();
}

// Times of a new segment need not continue the old ones. Upstream sends it
// between samples on its streaming thread; the receive lock keeps it off a
// Transform all the same.
HRESULT CAudioDecodeFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  {
    CAutoLock lock(&m_csReceive);
    m_timeline.ReanchorAtNextInput();
  }
  return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

// Interrupted until the next start, so that the base class's wait for the
// receive lock ends within a library call.
STDMETHODIMP CAudioDecodeFilter::Stop() {
  m_converter.Interrupt();
  return CTransformFilter::Stop();
}

HRESULT CAudioDecodeFilter::StartStreaming() {
  m_converter.Resume();
  m_timeline.Restart(OutputFormat().nAvgBytesPerSec);
  return S_OK;
}

HRESULT CAudioDecodeFilter::StopStreaming() {
  m_converter.Discard();
  return S_OK;
}

BOOL CAudioDecodeFilter::DecoderReady() {
  CAutoLock lock(&m_csFormat);
  return m_bDecoderReady;
}
