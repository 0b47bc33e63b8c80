// Every timeout of the filter, its bridge and host, and the tools that
// drive them, in milliseconds: what each bounds, and how they must relate.
// A change to one is checked here against the others it depends on.
#ifndef ZELT_TIMEOUTS_H
#define ZELT_TIMEOUTS_H

#include <windows.h>

// -- The converter --

// The longest wait for the library's first frame after an input, and the
// bound of a drain at the end of a stream.
constexpr DWORD kFrameWaitMs = 2000;
// The least a drain waits for a library that has gone quiet before it has
// given back all its input.
constexpr DWORD kDrainQuietMinMs = 30;
// The longest a library call is waited for in the 32-bit build, where it
// runs on the port's call thread; a call that takes longer gives the port
// up. Also how long a port's shut waits for that thread to end.
constexpr DWORD kCallTimeoutMs = 2000;
// A port's call thread that has had no call for this long ends; the next
// call starts another (a stream that pauses longer pays one thread start).
constexpr DWORD kCallThreadIdleMs = 1000;
// How long Close waits for a Convert to leave. An interrupted Convert waits
// for nothing and leaves within a library call, so only a library call that
// hangs makes this run out.
constexpr DWORD kCloseWaitMs = 5000;

// -- The bridge (64-bit build) and its host --

// The longest the bridge waits for the other side: a call's answer, the
// delivery of the frames before a stop, ring space in the host. A library
// call returns at once (VD_Stop joins a decode thread that ends within a
// frame), so a side that takes longer has hung and is given up.
constexpr DWORD kBridgeCallTimeoutMs = 2000;
// How long the client's reader is waited for, to end or to leave a
// callback: the callbacks are the converter's own and short.
constexpr DWORD kReaderExitMs = 5000;
// How long a host whose end is expected is given to end by itself before
// it is terminated.
constexpr DWORD kHostExitMs = 1000;
// A host that could not be started, or that took no registration, is not
// tried again for this long: a converter's binding tries every port that
// no converter holds, up to 960 in a row, and each would start a host that
// fails the same way.
constexpr DWORD kHostRestartPauseMs = 1000;
// How long a call hangs in the host's fault mode (a test's setting): well
// past the client's call timeout, so that the client gives the call up
// first; short, so that a host left behind by its test ends soon after it.
constexpr DWORD kHostFaultHangMs = 3 * kBridgeCallTimeoutMs;

// -- The tools' graphs (graphkit, zeltdec) --

// How long a source's stop waits for its streaming thread, which may be in
// the filter's Transform.
constexpr DWORD kSourceThreadStopMs = 10000;
// A collecting sink's held Receive gives up after this long, so that a
// forgotten hold fails a test instead of hanging it.
constexpr DWORD kSinkHoldMs = 10000;
// zeltdec gives a decode up when neither its reading nor its writing has
// moved for this long: it only catches a graph that has stopped moving.
constexpr DWORD kDecodeStallMs = 30000;

// -- How they relate --

// Not a wait of its own: the longest that one sample which the library
// takes in one call holds the streaming thread in the filter when nothing
// interrupts it (that call, then the wait for its first frame).
constexpr DWORD kSampleStayMs = kCallTimeoutMs + kFrameWaitMs;

static_assert(kCallTimeoutMs == kBridgeCallTimeoutMs,
              "a hung library is given up after the same time in both builds");
static_assert(kCloseWaitMs > kCallTimeoutMs && kCloseWaitMs > kBridgeCallTimeoutMs,
              "Close outlasts the library call that an interrupted Convert may be in");
static_assert(kDrainQuietMinMs < kFrameWaitMs,
              "a drain's least quiet is within its bound, else every drain runs to the bound");
static_assert(kReaderExitMs > kBridgeCallTimeoutMs,
              "a callback may call its own host, whose answer comes within the call timeout");
static_assert(kHostFaultHangMs >= 2 * kBridgeCallTimeoutMs,
              "the client gives a hung call up well before the host's hang ends");
static_assert(kSourceThreadStopMs > kSampleStayMs,
              "a source's stop outlasts a sample that the filter holds");
static_assert(kDecodeStallMs > kSampleStayMs,
              "a sample that the filter holds is slow, not a stalled graph");

#endif
