// The fake library: the seven VD_* functions with the real signatures, over
// a port table guarded by one mutex, and one delivery thread.
#include "FakeVendorDecoder.h"
#include "VendorLibraryState.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace fakevd {
namespace {

// Logs each library call, answers it from a programmed rule or from the port's state, and hands
// frames to the registered callback on a worker thread. A call passes through RecordAndHook, which
// runs the hook without a lock, and then Decide, which changes the port under mxState. Frames pass
// through Queue into one first-in, first-out queue, which the worker drains into DeliverNow. Stop
// and close take mxDelivery, so they wait out a callback in progress, and they move the
// generation, so frames still queued are dropped.
struct PortState {
  VD_DECODE_CALLBACK pfnCallback = nullptr;
  void *pUser = nullptr;
  bool bOpen = false;
  bool bPlaying = false;
  unsigned nGeneration = 0;  // moves on each stop, voiding queued deliveries
  DWORD dwFrames = 0;
};

struct Fake {
  std::mutex mxDelivery;  // held across each callback; taken before mxState
  std::mutex mxState;
  std::vector<Call> calls;
  std::map<Op, std::function<BOOL(const Call &)>> rules;
  std::function<void(const Call &)> hook;
  std::function<HRESULT(LONG)> problem;
  bool bEcho = false;
  std::chrono::milliseconds burstInterval{0};
  std::chrono::steady_clock::time_point burstOrigin;
  int nDoubleOpens = 0;
  PortState ports[VD_MAX_PORTS];

  // Guards queue, bBusy and bQuit. It is released while a task runs, so a callback can itself
  // queue more work.
  std::mutex mxQueue;
  std::condition_variable cvQueue;
  std::condition_variable cvIdle;
  std::deque<std::function<void()>> queue;
  bool bBusy = false;
  bool bQuit = false;
  std::thread worker;

  ~Fake() { StopWorker(); }

  // Lets the task in hand finish and drops those still queued. The flags are cleared only after
  // the join, so that the next Enqueue can start a fresh worker. Must not be called from a
  // callback, because the worker cannot join itself.
  void StopWorker() {
    {
      std::lock_guard<std::mutex> lock(mxQueue);
      bQuit = true;
    }
    cvQueue.notify_all();
    if (worker.joinable()) {
      worker.join();
    }
    std::lock_guard<std::mutex> lock(mxQueue);
    queue.clear();
    bQuit = false;
    bBusy = false;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mxQueue);
    for (;;) {
      cvQueue.wait(lock, [this] { return bQuit || !queue.empty(); });
      // Quitting wins over a queue that still has tasks, so StopWorker waits for one task at most.
      if (bQuit) {
        return;
      }
      std::function<void()> task = std::move(queue.front());
      queue.pop_front();
      // Set under the same lock as the pop; otherwise WaitIdle could see an empty queue while the
      // last task has yet to run.
      bBusy = true;
      lock.unlock();
      task();
      lock.lock();
      bBusy = false;
      cvIdle.notify_all();
    }
  }

  void Enqueue(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mxQueue);
    // True for the first task and again after StopWorker, since a joined thread is no longer
    // joinable.
    if (!worker.joinable()) {
      worker = std::thread([this] { Run(); });
    }
    queue.push_back(std::move(task));
    cvQueue.notify_all();
  }
};

Fake &TheFake() {
  static Fake s_fake;
  return s_fake;
}

bool InRange(LONG nPort) { return nPort >= 0 && nPort < VD_MAX_PORTS; }

void RecordAndHook(const Call &call) {
  Fake &f = TheFake();
  std::function<void(const Call &)> hook;
  {
    std::lock_guard<std::mutex> lock(f.mxState);
    f.calls.push_back(call);
    // The hook is copied and run with mxState released, so it may block, or call functions such as
    // Calls or SetRule that take this non-recursive mutex.
    hook = f.hook;
  }
  if (hook) {
    hook(call);
  }
}

// Answers a recorded call by the programmed rule or else by check; apply
// changes the port's state of an accepted call.
template <class Check, class Apply> BOOL Decide(const Call &call, Check check, Apply apply) {
  Fake &f = TheFake();
  std::lock_guard<std::mutex> lock(f.mxState);
  PortState *pState = InRange(call.nPort) ? &f.ports[call.nPort] : nullptr;
  auto itRule = f.rules.find(call.op);
  // A rule replaces check altogether, even for a port out of range, which check would refuse. It
  // runs under mxState, so it must not call anything here that takes that mutex.
  const BOOL bResult = itRule != f.rules.end() ? itRule->second(call) : (pState && check(*pState));
  if (bResult && pState) {
    apply(*pState);
  }
  return bResult;
}

template <class Check, class Apply> BOOL Answer(const Call &call, Check check, Apply apply) {
  RecordAndHook(call);
  return Decide(call, check, apply);
}

Call MakeCall(Op op, LONG nPort, DWORD dwArg = 0) {
  return Call{op, nPort, dwArg, 0, nullptr, nullptr, {}};
}

// Hands frames over on the delivery thread while the port plays in the
// generation that queued them.
void DeliverNow(LONG nRegPort, unsigned nGeneration, const std::vector<Frame> &frames) {
  Fake &f = TheFake();
  for (const Frame &frame : frames) {
    // Taken anew for each frame, so a stop can come in between two frames; the test below then
    // drops the rest.
    std::lock_guard<std::mutex> delivery(f.mxDelivery);
    VD_DECODE_CALLBACK pfnCallback;
    void *pUser;
    DecoderFrameInfo info = {};
    {
      std::lock_guard<std::mutex> lock(f.mxState);
      PortState &state = f.ports[nRegPort];
      // The generation matters when a port is stopped and played again: frames queued in
      // generation 3 find bPlaying true but the generation at 4, and are dropped.
      if (!state.bPlaying || state.nGeneration != nGeneration || !state.pfnCallback) {
        return;
      }
      pfnCallback = state.pfnCallback;
      pUser = state.pUser;
      info.dwFrameNumber = state.dwFrames++;
    }
    info.dwSampleRate = 16000;
    info.nFrameType = frame.nFrameType;
    // mxState is free here, so the callback may feed more input. It must not stop or close a port,
    // since this thread already holds the mxDelivery that those calls take.
    pfnCallback(frame.nPort, frame.bNullBuffer ? nullptr : const_cast<BYTE *>(frame.bytes.data()),
                frame.cbSize, frame.bNullInfo ? nullptr : &info, frame.bNullUser ? nullptr : pUser,
                0);
  }
}

// A delay runs from the start of the delivery, a due time is absolute.
void Queue(LONG nRegPort, std::vector<Frame> frames, DWORD dwDelayMs,
           std::chrono::steady_clock::time_point due = {}) {
  Fake &f = TheFake();
  if (!InRange(nRegPort)) {
    return;
  }
  unsigned nGeneration;
  {
    std::lock_guard<std::mutex> lock(f.mxState);
    // Read when the frames are queued, not when they go out, so that a stop in between is noticed.
    nGeneration = f.ports[nRegPort].nGeneration;
  }
  // The task owns copies of the frames. Its sleeps run on the only worker, so they also hold back
  // everything queued behind it.
  f.Enqueue([=] {
    if (dwDelayMs) {
      Sleep(dwDelayMs);
    }
    std::this_thread::sleep_until(due);
    DeliverNow(nRegPort, nGeneration, frames);
  });
}

// When the echo of input given now goes out; the epoch (at once) without bursts.
std::chrono::steady_clock::time_point EchoDue() {
  Fake &f = TheFake();
  std::lock_guard<std::mutex> lock(f.mxState);
  if (f.burstInterval.count() == 0) {
    return {};
  }
  const auto elapsed = std::chrono::steady_clock::now() - f.burstOrigin;
  // The division drops the fraction. With a 40 ms interval and input 95 ms after the origin, 95 /
  // 40 gives 2, and the echo is due at 3 * 40 = 120 ms. All input between 80 and 120 ms gets that
  // same time.
  return f.burstOrigin + (elapsed / f.burstInterval + 1) * f.burstInterval;
}

// The caller holds mxState. The stream stays open and the callback registered, so the port can
// play again.
void StopPort(PortState &state) {
  state.bPlaying = false;
  ++state.nGeneration;
}

}  // namespace

Frame AudioFrame(LONG nPort, const std::vector<BYTE> &bytes) {
  Frame frame;
  frame.nPort = nPort;
  frame.bytes = bytes;
  frame.cbSize = static_cast<LONG>(bytes.size());
  return frame;
}

std::vector<BYTE> EchoOf(const std::vector<BYTE> &input) {
  std::vector<BYTE> pcm;
  for (BYTE b : input) {
    pcm.push_back(b);
    pcm.push_back(static_cast<BYTE>(~b));
  }
  return pcm;
}

std::vector<Frame> EchoFrames(LONG nPort, const std::vector<BYTE> &input) {
  const std::vector<BYTE> pcm = EchoOf(input);
  std::vector<Frame> frames;
  // The last frame takes what remains, and empty input gives no frames.
  for (size_t i = 0; i < pcm.size(); i += VD_MAX_FRAME_BYTES) {
    const size_t cb = std::min<size_t>(VD_MAX_FRAME_BYTES, pcm.size() - i);
    frames.push_back(AudioFrame(nPort, std::vector<BYTE>(pcm.begin() + i, pcm.begin() + i + cb)));
  }
  return frames;
}

void Reset() {
  Fake &f = TheFake();
  // Comes before mxState is taken: the task in hand may need that mutex to finish, and the join
  // would then wait forever.
  f.StopWorker();
  std::lock_guard<std::mutex> lock(f.mxState);
  f.calls.clear();
  f.rules.clear();
  f.hook = nullptr;
  f.problem = nullptr;
  f.bEcho = false;
  f.burstInterval = std::chrono::milliseconds(0);
  f.nDoubleOpens = 0;
  for (PortState &state : f.ports) {
    state = PortState();
  }
}

void SetRule(Op op, std::function<BOOL(const Call &)> rule) {
  std::lock_guard<std::mutex> lock(TheFake().mxState);
  TheFake().rules[op] = std::move(rule);
}

void SetProblem(std::function<HRESULT(LONG nPort)> problem) {
  std::lock_guard<std::mutex> lock(TheFake().mxState);
  TheFake().problem = std::move(problem);
}

void SetHook(std::function<void(const Call &)> hook) {
  std::lock_guard<std::mutex> lock(TheFake().mxState);
  TheFake().hook = std::move(hook);
}

void SetEcho(bool bEcho) {
  std::lock_guard<std::mutex> lock(TheFake().mxState);
  TheFake().bEcho = bEcho;
}

void SetEchoBursts(DWORD dwIntervalMs) {
  std::lock_guard<std::mutex> lock(TheFake().mxState);
  TheFake().burstInterval = std::chrono::milliseconds(dwIntervalMs);
  TheFake().burstOrigin = std::chrono::steady_clock::now();
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> lock(TheFake().mxState);
  return TheFake().calls;
}

std::vector<Call> CallsOf(Op op) {
  std::vector<Call> calls;
  for (const Call &call : Calls()) {
    if (call.op == op) {
      calls.push_back(call);
    }
  }
  return calls;
}

std::vector<Op> Ops() {
  std::vector<Op> ops;
  for (const Call &call : Calls()) {
    ops.push_back(call.op);
  }
  return ops;
}

int DoubleOpens() {
  std::lock_guard<std::mutex> lock(TheFake().mxState);
  return TheFake().nDoubleOpens;
}

// Waits for the whole queue, earlier delayed deliveries included, but for 10 seconds at most.
// Called from a callback it would wait for its own task.
void Deliver(LONG nRegPort, const std::vector<Frame> &frames) {
  Queue(nRegPort, frames, 0);
  WaitIdle(10000);
}

void DeliverAsync(LONG nRegPort, const std::vector<Frame> &frames, DWORD dwDelayMs) {
  Queue(nRegPort, frames, dwDelayMs);
}

bool WaitIdle(DWORD dwTimeoutMs) {
  Fake &f = TheFake();
  std::unique_lock<std::mutex> lock(f.mxQueue);
  // Both conditions are needed, as a running task has already left the queue. With nothing queued
  // this returns true at once.
  return f.cvIdle.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs),
                           [&f] { return f.queue.empty() && !f.bBusy; });
}

}  // namespace fakevd

using namespace fakevd;

extern "C" {

BOOL WINAPI VD_SetDecodeCallback(LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  Call call = MakeCall(Op::SetDecodeCallback, nPort);
  call.pfnCallback = pfnCallback;
  call.pUser = pUser;
  return Answer(
      call, [](PortState &state) { return !state.bOpen; },
      [&](PortState &state) {
        state.pfnCallback = pfnCallback;
        state.pUser = pUser;
      });
}

BOOL WINAPI VD_SetStreamOpenMode(LONG nPort, DWORD dwMode) {
  return Answer(
      MakeCall(Op::SetStreamOpenMode, nPort, dwMode), [&](PortState &) { return dwMode == 0; },
      [](PortState &) {});
}

BOOL WINAPI VD_OpenStream(LONG nPort, const BYTE *pHeader, DWORD cbHeader, DWORD cbBufferSize) {
  Call call = MakeCall(Op::OpenStream, nPort, cbHeader);
  call.dwArg2 = cbBufferSize;
  // Copied before the hook runs, so the log does not depend on the caller's buffer.
  call.bytes.assign(pHeader, pHeader + cbHeader);
  return Answer(
      call,
      [](PortState &state) {
        // Adds 1 for an open port and 0 otherwise. A rule for OpenStream bypasses this check, and
        // with it the count.
        TheFake().nDoubleOpens += state.bOpen;
        return !state.bOpen;
      },
      [](PortState &state) { state.bOpen = true; });
}

BOOL WINAPI VD_Play(LONG nPort, DWORD dwReserved) {
  return Answer(
      MakeCall(Op::Play, nPort, dwReserved), [](PortState &state) { return state.bOpen; },
      [](PortState &state) {
        state.bPlaying = true;
        // Frame numbers restart at 0 with each accepted Play; the generation stays as it is.
        state.dwFrames = 0;
      });
}

BOOL WINAPI VD_InputData(LONG nPort, const BYTE *pData, DWORD cbData) {
  Call call = MakeCall(Op::InputData, nPort, cbData);
  call.bytes.assign(pData, pData + cbData);
  const BOOL bTaken = Answer(
      call, [](PortState &state) { return state.bOpen; }, [](PortState &) {});
  bool bEcho;
  {
    std::lock_guard<std::mutex> lock(TheFake().mxState);
    bEcho = TheFake().bEcho;
  }
  // The range is tested again because a rule can accept a port outside the table. An open port
  // that is not playing also gets its echo queued, but DeliverNow drops it unless the port plays
  // by then.
  if (bTaken && bEcho && InRange(nPort)) {
    Queue(nPort, EchoFrames(nPort, call.bytes), 0, EchoDue());
  }
  return bTaken;
}

// The hook runs before the wait for a callback in progress, so that a test
// can hold up one port's stop without holding up the others.
BOOL WINAPI VD_Stop(LONG nPort) {
  const Call call = MakeCall(Op::Stop, nPort);
  RecordAndHook(call);
  // Taken before Decide takes mxState, which keeps the lock order. Once it is held no callback is
  // running, and an accepted stop lets no queued frame through afterwards.
  std::lock_guard<std::mutex> delivery(TheFake().mxDelivery);
  return Decide(
      call, [](PortState &) { return true; }, StopPort);
}

BOOL WINAPI VD_CloseStream(LONG nPort) {
  const Call call = MakeCall(Op::CloseStream, nPort);
  RecordAndHook(call);
  std::lock_guard<std::mutex> delivery(TheFake().mxDelivery);
  return Decide(
      call, [](PortState &) { return true; },
      [](PortState &state) {
        StopPort(state);
        state.bOpen = false;
      });
}

}  // extern "C"

HRESULT VendorLibraryProblem(LONG nPort) {
  std::function<HRESULT(LONG)> problem;
  {
    std::lock_guard<std::mutex> lock(fakevd::TheFake().mxState);
    // Copied so that the function runs without mxState and may use the fake itself.
    problem = fakevd::TheFake().problem;
  }
  return problem ? problem(nPort) : S_OK;
}

HRESULT VendorLibraryCheck() { return S_OK; }
