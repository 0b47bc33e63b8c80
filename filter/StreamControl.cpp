// What the filter does around the per-sample path: the drain at the end of
// the stream, and the flush, new segment and stop that leave nothing of the
// old stream, its timeline included (the table in AudioDecodeFilter.h).
#include "AudioDecodeFilter.h"

#include "ZeltTrace.h"

// Runs with the receive lock held, so no Transform runs meanwhile. A failed
// delivery of the drained bytes is returned once the end of stream has
// gone on all the same.
HRESULT CAudioDecodeFilter::EndOfStream() {
  HRESULT hrDrained = S_OK;
  if (DecoderReady()) {
    LONG cbDrained = 0;
    const BYTE *pbDrained = m_converter.Drain(&cbDrained);
    if (pbDrained && cbDrained > 0) {
      hrDrained = DeliverDrained(pbDrained, cbDrained);
    }
  }
  const HRESULT hr = CTransformFilter::EndOfStream();
  return FAILED(hrDrained) ? hrDrained : hr;
}

// The upstream thread may be waiting in Transform for the library; it must
// return before the flush can end.
HRESULT CAudioDecodeFilter::BeginFlush() {
  m_converter.Interrupt();
  return CTransformFilter::BeginFlush();
}

// The interrupted Receive has left once the receive lock is had; what the
// converter and the library still hold is from before the flush, and the
// next timed input gives the timeline its origin. The input pin holds the
// filter lock here, as Stop does across its interrupt: a flush that ends
// on a stopped filter leaves the converter interrupted until the next
// start, so it cannot undo a Stop's interrupt.
HRESULT CAudioDecodeFilter::EndFlush() {
  {
    CAutoLock lock(&m_csReceive);
    DiscardInFlight("flush");
    if (m_State != State_Stopped) {
      BeginStream();
    }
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
// receive lock ends within a library call. Under the filter lock, which an
// ending flush also holds: no flush resumes the converter between this
// interrupt and the stop.
STDMETHODIMP CAudioDecodeFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  m_converter.Interrupt();
  return CTransformFilter::Stop();
}

HRESULT CAudioDecodeFilter::StartStreaming() {
  BeginStream();
  return S_OK;
}

HRESULT CAudioDecodeFilter::StopStreaming() {
  DiscardInFlight("stop");
  return S_OK;
}

// Under the receive lock or while nothing streams, so no Convert runs.
void CAudioDecodeFilter::DiscardInFlight(const char *pszWhy) {
  const LONG cbDiscarded = m_converter.Discard();
  ZELT_TRACE("%s: %ld decoded bytes and the library's queued input discarded", pszWhy, cbDiscarded);
}

void CAudioDecodeFilter::BeginStream() {
  m_converter.Resume();
  m_hrReported = S_OK;
  m_timeline.Restart(OutputFormat().nAvgBytesPerSec);
}

BOOL CAudioDecodeFilter::DecoderReady() {
  CAutoLock lock(&m_csFormat);
  return m_bDecoderReady;
}
