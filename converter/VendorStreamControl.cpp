// Flow control of the vendor path: the drain at the end of a stream, and
// the discarding of what is in flight after a flush or a stop.
#include "VendorPath.h"

#include "Deadline.h"
#include "ZeltTrace.h"
#include "ZeltUids.h"

namespace {
// While the library has given back less than its input decodes to, the
// drain ends once it has been quiet for twice the longest it has been
// silent in this stream while it had input to decode, and for
// kDrainQuietMinMs at least: one that hands its frames over in bursts gets
// twice the time between them. The margin is for bursts that are not quite
// regular. Once it has given back all of it (at the declared rates), a gap
// under a millisecond is spun for (50 us at least), so that a library that
// returns a little more still has it collected, and a prompt one costs the
// end of the stream next to nothing; a longer gap gets the same twice.
const LONGLONG kQuietFactor = 2;
const LONGLONG kMinSpinUs = 50;

// The quiet is waited for in slices. A slice that comes back more than
// kLateMs after it was due says that the machine kept this thread off the
// processor, and then most likely the decoder's threads too (in the 64-bit
// build: the host's and the reader's): its time is not counted as quiet.
// A busy machine thus lengthens the drain, within its bound, instead of
// cutting off what is still being decoded. kLateMs is one step of
// Windows' default timer, by which a wait there overruns on an idle
// machine.
const DWORD kSliceMs = 10;
const DWORD kLateMs = 16;

DWORD Least(DWORD a, DWORD b) { return a < b ? a : b; }

// Until a frame comes after nMark (true), or dwQuietMs of slices that came
// back on time have passed without one, or the bound or a stop.
bool WaitQuietly(CVendorPort *pPort, LONG nMark, DWORD dwQuietMs, const CDeadline &bound,
                 const CWaitStop &stop) {
  DWORD dwCounted = 0;
  while (dwCounted < dwQuietMs && !stop.Now() && !bound.Passed()) {
    const DWORD dwSlice = Least(Least(dwQuietMs - dwCounted, kSliceMs), bound.MsLeft());
    const LONGLONG llFrom = CounterNow();
    if (pPort->WaitForFrameSince(nMark, dwSlice, stop)) {
      return true;
    }
    if (CounterToMsRoundedUp(CounterNow() - llFrom) <= dwSlice + kLateMs) {
      dwCounted += dwSlice;
    }
  }
  return pPort->FramesTaken() != nMark;
}
}  // namespace

// Until a frame comes after nMark (true) or the library has been quiet
// long enough. A gap under a millisecond is spun for: a wait on the event
// would cost more than the gap. The drain's bound caps it.
bool CVendorPath::WaitWhileDecoding(CVendorPort *pPort, LONG nMark, const CDeadline &bound) {
  const LONGLONG llGap = pPort->LongestGap();
  DWORD dwQuiet = CounterToMsRoundedUp(kQuietFactor * llGap);
  if (pPort->GaveBackAll(m_nInputBytesPerSec, ZELT_OUTPUT_AVG_BYTES_PER_SEC)) {
    if (llGap < CounterFromMicroseconds(1000)) {
      const LONGLONG llSpinUs = llGap * 1000000 / CounterFrequency();
      return pPort->SpinForFrameSince(nMark, llSpinUs > kMinSpinUs ? llSpinUs : kMinSpinUs,
                                      WaitStop());
    }
  } else if (dwQuiet < kDrainQuietMinMs) {
    dwQuiet = kDrainQuietMinMs;
  }
  return WaitQuietly(pPort, nMark, dwQuiet, bound, WaitStop());
}

// The quiet is taken afresh for each wait, so that a longer gap that the
// library shows during the drain lengthens it.
void CVendorPath::CCall::Drain() {
  const LONGLONG llStart = CounterNow();
  const CDeadline bound = CDeadline::AfterMs(kFrameWaitMs);
  while (!m_pPath->Interrupted() && !bound.Passed() &&
         m_pPath->WaitWhileDecoding(m_pPort, m_pPort->FramesTaken(), bound)) {
  }
  const DWORD dwMs = CounterToMsRoundedUp(CounterNow() - llStart);
  m_pPath->m_stats.CountDrain(dwMs);
  ZELT_TRACE("drain: %ld bytes in %lu ms%s", BytesWaiting(), dwMs,
             m_pPath->Interrupted() ? ", interrupted" : "");
}

// VD_Stop throws away the library's queue and, once it has returned, no
// callback for the port runs; what had arrived before goes here. Play starts
// the port again for the input that comes after. A port given up makes
// neither call.
LONG CVendorPath::Discard() {
  CVendorPort *pPort = m_pPort;
  if (!pPort) {
    return 0;
  }
  pPort->Call(CVendorPort::CallOp::Stop);
  const LONG cbDiscarded = pPort->Forget();
  pPort->Call(CVendorPort::CallOp::Play);
  LibraryGone(pPort);
  return cbDiscarded;
}
