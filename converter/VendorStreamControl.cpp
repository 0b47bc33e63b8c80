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
// kDrainQuietMinMs at least: one that hands its frames over in bursts
// gets twice the time between them. The margin is for a decode thread kept off the processor
// by a busy machine, and for bursts that are not quite regular. Once it
// has given back all of it (at the declared rates), only its own longest
// gap is waited for (50 us at least), so that a
// library that returns a little more still has it collected, and a prompt
// one costs the end of the stream next to nothing.
const LONGLONG kQuietFactor = 2;
const LONGLONG kMinSpinUs = 50;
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
    dwQuiet = CounterToMsRoundedUp(llGap);
  } else if (dwQuiet < kDrainQuietMinMs) {
    dwQuiet = kDrainQuietMinMs;
  }
  const DWORD dwLeft = bound.MsLeft();
  return pPort->WaitForFrameSince(nMark, dwLeft < dwQuiet ? dwLeft : dwQuiet, WaitStop());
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
