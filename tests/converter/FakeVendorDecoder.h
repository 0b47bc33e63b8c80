// In-process fake of the vendor decoder library for converter tests. It
// records every call with its arguments, answers as the library does unless
// a test programs another result, and delivers frames from a thread of its
// own. Like the library, it never calls back for a port once VD_Stop or
// VD_CloseStream has returned.
#ifndef ZELT_TESTS_FAKEVENDORDECODER_H
#define ZELT_TESTS_FAKEVENDORDECODER_H

#include <functional>
#include <vector>

#include "VendorDecoder.h"

namespace fakevd {

enum class Op {
  SetDecodeCallback,
  SetStreamOpenMode,
  OpenStream,
  Play,
  InputData,
  Stop,
  CloseStream
};

struct Call {
  Op op;
  LONG nPort;
  DWORD dwArg;   // open mode, header size, Play's reserved value or data size
  DWORD dwArg2;  // OpenStream's buffer size
  VD_DECODE_CALLBACK pfnCallback;
  void *pUser;
  std::vector<BYTE> bytes;  // OpenStream's header or InputData's bytes
};

// A frame as the library hands it to a port's callback.
struct Frame {
  LONG nPort;  // the port argument passed to the callback
  std::vector<BYTE> bytes;
  LONG cbSize;  // passed as the size; need not match bytes
  bool bNullBuffer = false;
  bool bNullInfo = false;
  LONG nFrameType = VD_FRAME_TYPE_AUDIO;
  bool bNullUser = false;
};
Frame AudioFrame(LONG nPort, const std::vector<BYTE> &bytes);

// Forgets calls, rules and port state; ends pending deliveries.
void Reset();

// The result of every later call of op, instead of the library's own rules
// (a refused call changes no port state).
void SetRule(Op op, std::function<BOOL(const Call &)> rule);

// What VendorLibraryProblem answers for a port (S_OK until set): a library
// that could not be loaded, or has gone for the port.
void SetProblem(std::function<HRESULT(LONG nPort)> problem);

// Runs at the start of every call, on the caller's thread: lets a test look
// at the converter at the moment the library is called.
void SetHook(std::function<void(const Call &)> hook);

// When on, bytes given to a playing port come back from the fake's thread as
// frames of at most VD_MAX_FRAME_BYTES, each input byte b as the pair b, ~b.
void SetEcho(bool bEcho);
std::vector<BYTE> EchoOf(const std::vector<BYTE> &input);
// With an interval, the echo is handed over in bursts, as a decoder that
// works on blocks of frames does: what a port decoded goes out together at
// the next multiple of dwIntervalMs counted from this call. 0: at once.
void SetEchoBursts(DWORD dwIntervalMs);
// The echo of input as the frames that the fake's thread hands over.
std::vector<Frame> EchoFrames(LONG nPort, const std::vector<BYTE> &input);

std::vector<Call> Calls();
std::vector<Call> CallsOf(Op op);
std::vector<Op> Ops();
// OpenStream calls that met a port whose stream was open.
int DoubleOpens();

// Hands frames to the callback registered on nRegPort, from the fake's
// thread, while that port plays. Deliver returns once they have been handed
// over; DeliverAsync returns at once and starts after dwDelayMs.
void Deliver(LONG nRegPort, const std::vector<Frame> &frames);
void DeliverAsync(LONG nRegPort, const std::vector<Frame> &frames, DWORD dwDelayMs);
// Waits until every delivery and echo queued so far has run; false on time-out.
bool WaitIdle(DWORD dwTimeoutMs);

// A manual-reset event that a hook sets and a test waits for.
class CSignal {
public:
  CSignal() : m_h(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CSignal() { CloseHandle(m_h); }
  CSignal(const CSignal &) = delete;
  CSignal &operator=(const CSignal &) = delete;
  void Set() const { SetEvent(m_h); }
  bool IsSet() const { return WaitMs(0); }
  bool WaitMs(DWORD dwMs) const { return WaitForSingleObject(m_h, dwMs) == WAIT_OBJECT_0; }

private:
  HANDLE m_h;
};

}  // namespace fakevd

#endif
