// The port's library calls, bounded by kCallTimeoutMs.
//
// 32-bit: the library runs in this process, and a call into it may block
// for as long as it likes. Calls are made on a thread of the port's own;
// the caller waits for the answer at most kCallTimeoutMs and, when it does
// not come, gives the port up. The stuck call finishes on its own: its
// thread holds a reference on the port (and on this module) and closes the
// stream once it returns, so nothing it touches has been freed.
//
// 64-bit: the library runs in the bridge's host process, and every VD_ call
// already waits for its host at most the same time and breaks the link when
// it does not answer. A thread here would add a hand-off to every call and
// bound nothing more, so the calls are made on the caller's thread.
#include "VendorPort.h"

#include <string.h>

#include "Deadline.h"
#include "PortTable.h"
#include "ZeltTrace.h"

namespace {
#ifdef _WIN64
const bool kOwnCallThread = false;
#else
const bool kOwnCallThread = true;
#endif
// How long each side looks for the other before it sleeps: a stream of
// samples back to back posts the next call within that, and an answer to a
// call that does not block comes within it, so neither side makes a
// kernel call while both are busy.
const LONGLONG kSpinMicroseconds = 50;
// A process may bind every port of the library, each with its thread: the
// reservation is kept small for a 32-bit address space. The library's
// callbacks come on its own threads, so this stack holds one library call.
const SIZE_T kcbCallThreadStack = 256 * 1024;

class CCallLock {
public:
  explicit CCallLock(CRITICAL_SECTION *pcs) : m_pcs(pcs) { EnterCriticalSection(m_pcs); }
  ~CCallLock() { LeaveCriticalSection(m_pcs); }
  CCallLock(const CCallLock &) = delete;
  CCallLock &operator=(const CCallLock &) = delete;

private:
  CRITICAL_SECTION *m_pcs;
};

bool SpinUntilMoved(const volatile LONG *pl, LONG nFrom, const volatile LONG *plStop) {
  const CDeadline deadline = CDeadline::AfterMicroseconds(kSpinMicroseconds);
  while (*pl == nFrom && !*plStop) {
    if (deadline.Passed()) {
      return false;
    }
    YieldProcessor();
  }
  return true;
}

const char *OpName(CVendorPort::CallOp op) {
  switch (op) {
  case CVendorPort::CallOp::Input:
    return "VD_InputData";
  case CVendorPort::CallOp::Stop:
    return "VD_Stop";
  case CVendorPort::CallOp::Play:
    return "VD_Play";
  case CVendorPort::CallOp::Close:
    return "VD_CloseStream";
  }
  return "?";
}

}  // namespace

bool CVendorPort::GivenUp() const { return m_bGivenUp != FALSE; }

// Under m_csCall. The thread's reference and the module's are taken before
// it starts. Without a thread the call is made on the caller's: a process
// short of threads still decodes, unbounded.
bool CVendorPort::StartCallThread() {
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&CallThreadProc), &m_hModule)) {
    return false;
  }
  AddRef();
  const HANDLE hThread = CreateThread(nullptr, kcbCallThreadStack, CallThreadProc, this,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!hThread) {
    InterlockedDecrement(&m_cRef);
    FreeLibrary(m_hModule);
    return false;
  }
  if (m_hThread) {
    CloseHandle(m_hThread);  // of a thread that ended idle
  }
  m_hThread = hThread;
  m_bServing = true;
  return true;
}

DWORD WINAPI CVendorPort::CallThreadProc(void *pv) {
  CVendorPort *pPort = static_cast<CVendorPort *>(pv);
  const HMODULE hModule = pPort->m_hModule;
  pPort->ServeCalls();
  pPort->Release();
  FreeLibraryAndExitThread(hModule, 0);
}

// Until no call has come for kCallThreadIdleMs, or Shut: then a stream still open
// (its Close call not made, or given up) is closed before the thread ends.
void CVendorPort::ServeCalls() {
  Wait wait = Wait::Call;
  while ((wait = WaitForCall()) == Wait::Call) {
    CallOp op = CallOp::Stop;
    {
      CCallLock lock(&m_csCall);
      op = m_op;
    }
    const BOOL bAnswer = MakeCall(op);
    CCallLock lock(&m_csCall);
    m_bAnswer = bAnswer;
    InterlockedIncrement(&m_nAnswered);
    if (m_bCallerSleeps) {
      WakeConditionVariable(&m_cvAnswered);
    }
  }
  if (wait == Wait::Shut && !m_bClosed) {
    MakeCall(CallOp::Close);
  }
}

// A call posted, or why the thread ends. An idle thread ends (under the
// lock, so the next call starts another): a converter that does not
// stream holds no thread.
CVendorPort::Wait CVendorPort::WaitForCall() {
  const volatile LONG lNever = FALSE;
  SpinUntilMoved(&m_nPosted, m_nAnswered, &lNever);
  CCallLock lock(&m_csCall);
  while (m_nPosted == m_nAnswered && !m_bShut) {
    m_bServerSleeps = true;
    const BOOL bWoken = SleepConditionVariableCS(&m_cvPosted, &m_csCall, kCallThreadIdleMs);
    m_bServerSleeps = false;
    if (!bWoken && m_nPosted == m_nAnswered && !m_bShut) {
      m_bServing = false;
      return Wait::Idle;
    }
  }
  if (m_nPosted != m_nAnswered) {
    return Wait::Call;
  }
  m_bServing = false;
  return Wait::Shut;
}

BOOL CVendorPort::MakeCall(CallOp op) {
  switch (op) {
  case CallOp::Input:
    return Input(m_pbCall, m_cbCall);
  case CallOp::Stop:
    return VD_Stop(m_nPort);
  case CallOp::Play:
    return VD_Play(m_nPort, 0);
  case CallOp::Close:
    CloseStream();
    return TRUE;
  }
  return FALSE;
}

// The time of the offer is noted first: the library may answer before
// VD_InputData returns. Noted here, on the thread that makes the call, so
// that the hand-off to it (or its start) does not count as the library's
// silence.
BOOL CVendorPort::Input(const BYTE *pInput, LONG cbInput) {
  InterlockedExchange64(&m_llInputAt, CounterNow());
  return VD_InputData(m_nPort, pInput, static_cast<DWORD>(cbInput));
}

// Once VD_Stop and VD_CloseStream have returned no callback for the port
// runs or will come. The port goes back to the table only then, so no
// binding of this process tries it while it closes.
void CVendorPort::CloseStream() {
  VD_Stop(m_nPort);
  VD_CloseStream(m_nPort);
  CPortTable::Return(m_nPort);
  m_bClosed = true;
}

// One call at a time: the converter's calls come from the thread that
// streams or from one that stops or releases while nothing streams.
BOOL CVendorPort::Call(CallOp op, const BYTE *pInput, LONG cbInput) {
  if (GivenUp() || (op == CallOp::Input && (cbInput > kcbLargestInput || cbInput < 0))) {
    return FALSE;
  }
  if (!kOwnCallThread) {
    return op == CallOp::Input ? Input(pInput, cbInput) : MakeCall(op);
  }
  if (op == CallOp::Input && cbInput > 0) {
    memcpy(m_pbCall, pInput, static_cast<size_t>(cbInput));
  }
  m_cbCall = cbInput;
  LONG nPosted = 0;
  bool bPosted = false;
  {
    CCallLock lock(&m_csCall);
    bPosted = m_bServing || StartCallThread();
    if (bPosted) {
      m_op = op;
      nPosted = InterlockedIncrement(&m_nPosted);
      if (m_bServerSleeps) {
        WakeConditionVariable(&m_cvPosted);
      }
    }
  }
  if (!bPosted) {
    return MakeCall(op);  // no thread to be had: made here, outside the lock
  }
  if (!WaitForAnswer(nPosted)) {
    // The port is given up: the library is taken as failed from here on.
    InterlockedExchange(&m_bGivenUp, TRUE);
    ZELT_TRACE("library: %s on port %ld did not return within %lu ms; the port is given up",
               OpName(op), static_cast<long>(m_nPort), kCallTimeoutMs);
    return FALSE;
  }
  CCallLock lock(&m_csCall);
  return m_bAnswer;
}

bool CVendorPort::WaitForAnswer(LONG nPosted) {
  const volatile LONG lNever = FALSE;
  // The counts wrap: the one before is taken in unsigned arithmetic.
  if (SpinUntilMoved(&m_nAnswered, static_cast<LONG>(static_cast<ULONG>(nPosted) - 1), &lNever)) {
    return true;
  }
  const CDeadline deadline = CDeadline::AfterMs(kCallTimeoutMs);
  CCallLock lock(&m_csCall);
  while (m_nAnswered != nPosted && !deadline.Passed()) {
    m_bCallerSleeps = true;
    SleepConditionVariableCS(&m_cvAnswered, &m_csCall, deadline.MsLeft());
    m_bCallerSleeps = false;
  }
  return m_nAnswered == nPosted;
}

// A port given up is closed by its call thread once its call returns; the
// caller waits only for a port that still answers, and then for its thread
// to end, so that its reference is gone and this one frees the port.
void CVendorPort::Shut() {
  if (!kOwnCallThread) {
    CloseStream();
  } else {
    Call(CallOp::Close);
    HANDLE hThread = nullptr;
    {
      CCallLock lock(&m_csCall);
      m_bShut = true;
      if (m_bServerSleeps) {
        WakeConditionVariable(&m_cvPosted);
      }
      hThread = m_bServing && !GivenUp() ? m_hThread : nullptr;
    }
    if (hThread) {
      WaitForSingleObject(hThread, kCallTimeoutMs);
    }
  }
  Release();
}
