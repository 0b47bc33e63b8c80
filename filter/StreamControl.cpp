// What the filter does around the per-sample path: the drain at the end of
// the stream, and the flush, new segment and stop that leave nothing of the
// old stream, its timeline included (the table in AudioDecodeFilter.h).
#include "AudioDecodeFilter.h"

#include "Counter.h"
#include "ZeltTrace.h"

namespace {

const char *StateName(FILTER_STATE eState) {
  switch (eState) {
  case State_Stopped:
    return "stopped";
  case State_Paused:
    return "paused";
  default:
    return "running";
  }
}

}  // namespace

// Runs with the receive lock held, so no Transform runs meanwhile. A failed
// delivery of the drained bytes is returned once the end of stream has
// gone on all the same.
HRESULT CAudioDecodeFilter::EndOfStream() {
  CZeltTraceInstance tag(m_dwInstance);
  HRESULT hrDrained = S_OK;
  LONG cbDrained = 0;
  if (DecoderReady()) {
    const BYTE *pbDrained = m_converter.Drain(&cbDrained);
    if (pbDrained && cbDrained > 0) {
      hrDrained = DeliverDrained(pbDrained, cbDrained);
    }
  }
  ZELT_TRACE("EndOfStream: %ld drained bytes follow", cbDrained);
  const HRESULT hr = CTransformFilter::EndOfStream();
  return FAILED(hrDrained) ? hrDrained : hr;
}

// The upstream thread may be waiting in Transform for the library; it must
// return before the flush can end.
HRESULT CAudioDecodeFilter::BeginFlush() {
  CZeltTraceInstance tag(m_dwInstance);
  ZELT_TRACE("BeginFlush");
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
  CZeltTraceInstance tag(m_dwInstance);
  ZELT_TRACE("EndFlush");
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
  CZeltTraceInstance tag(m_dwInstance);
  ZELT_TRACE("NewSegment: start %I64d, stop %I64d, rate %.3f", tStart, tStop, dRate);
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
  CZeltTraceInstance tag(m_dwInstance);
  CAutoLock lock(&m_csFilter);
  const FILTER_STATE eFrom = m_State;
  const LONGLONG llStart = CounterNow();
  m_converter.Interrupt();
  const HRESULT hr = CTransformFilter::Stop();
  ZELT_TRACE("Stop from %s: 0x%08lX in %.1f ms", StateName(eFrom), static_cast<unsigned long>(hr),
             CounterToMs(CounterNow() - llStart));
  return hr;
}

STDMETHODIMP CAudioDecodeFilter::Pause() {
  CZeltTraceInstance tag(m_dwInstance);
  const FILTER_STATE eFrom = m_State;
  const HRESULT hr = CTransformFilter::Pause();
  ZELT_TRACE("Pause from %s: 0x%08lX", StateName(eFrom), static_cast<unsigned long>(hr));
  return hr;
}

STDMETHODIMP CAudioDecodeFilter::Run(REFERENCE_TIME tStart) {
  CZeltTraceInstance tag(m_dwInstance);
  const FILTER_STATE eFrom = m_State;
  const HRESULT hr = CTransformFilter::Run(tStart);
  ZELT_TRACE("Run from %s at stream time %I64d: 0x%08lX", StateName(eFrom), tStart,
             static_cast<unsigned long>(hr));
  return hr;
}

HRESULT CAudioDecodeFilter::StartStreaming() {
  PublishStreamStart();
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
