// VendorDecoder.dll stand-in: a fixed table of ports, each with an input
// ring queue and a decode thread that expands G.711 mu-law to linear PCM.
//
// Built with VD_DECODE_IN_CALLER (the benchmark's build only), a port has no
// thread: VD_InputData decodes what is queued on the caller's thread, so each
// frame reaches the callback before the call returns.
#include "VendorDecoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "Deadline.h"

namespace {

const DWORD kMaxQueueBytes = 16 * 1024 * 1024;
const DWORD kFrameSamples = VD_MAX_FRAME_BYTES / 2;  // one input byte per 16-bit sample
const DWORD kSampleRate = 16000;
// How long a decode thread that ran out of input looks for more before it
// sleeps: a caller streaming samples back to back gives the next one within
// that, and then neither side makes a futex call.
const LONGLONG kInputSpinMicroseconds = 50;
#ifdef VD_DECODE_IN_CALLER
const bool kDecodeInCaller = true;
#else
const bool kDecodeInCaller = false;
#endif

// ITU-T G.711 mu-law expansion: the code is stored inverted; 4 mantissa bits
// above the bias 0x84 are shifted by the 3-bit segment number.
constexpr int16_t ExpandMuLaw(int code) {
  const int u = ~code & 0xFF;
  const int biased = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return static_cast<int16_t>((u & 0x80) ? 0x84 - biased : biased - 0x84);
}

constexpr std::array<int16_t, 256> MakeMuLawTable() {
  std::array<int16_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = ExpandMuLaw(code);
  return table;
}

constexpr std::array<int16_t, 256> g_muLawTable = MakeMuLawTable();
static_assert(g_muLawTable[0xFF] == 0 && g_muLawTable[0x00] == -32124 &&
                  g_muLawTable[0x80] == 32124,
              "G.711 mu-law end points");

// cb mu-law bytes at pIn as 16-bit little-endian PCM at pOut.
void ExpandToPcm(BYTE *pOut, const BYTE *pIn, DWORD cb) {
  for (DWORD i = 0; i < cb; ++i) {
    const uint16_t sample = static_cast<uint16_t>(g_muLawTable[pIn[i]]);
    pOut[2 * i] = static_cast<BYTE>(sample & 0xFF);
    pOut[2 * i + 1] = static_cast<BYTE>(sample >> 8);
  }
}

class CLock {
public:
  explicit CLock(CRITICAL_SECTION &cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
  ~CLock() { LeaveCriticalSection(&m_cs); }
  CLock(const CLock &) = delete;
  CLock &operator=(const CLock &) = delete;

private:
  CRITICAL_SECTION &m_cs;
};

bool IsValidHeader(const BYTE *pHeader, DWORD cbHeader) {
  if (!pHeader || cbHeader != VD_STREAM_HEADER_SIZE) return false;
  const DWORD dwMagic =
      pHeader[0] | (pHeader[1] << 8) | (pHeader[2] << 16) | (static_cast<DWORD>(pHeader[3]) << 24);
  return dwMagic == VD_STREAM_HEADER_MAGIC;
}

class CDecoderPort;

// The port that this thread decodes for (its decode thread, or a caller of the
// sync build's VD_InputData; null elsewhere): control calls made from inside a
// callback on its own port would wait for themselves.
thread_local const CDecoderPort *g_pThreadDecodingPort = nullptr;

// Two locks: m_csControl serialises the control calls and is held while a
// stop joins the decode thread (in the sync build, while a caller decodes);
// m_csQueue guards the queue between VD_InputData and the decode thread and is
// never held across a callback, so input is not held up by a slow callback or
// by a stop.
class CDecoderPort {
public:
  CDecoderPort() {
    InitializeCriticalSection(&m_csControl);
    InitializeCriticalSection(&m_csQueue);
  }
  // Runs at unload or process exit. No decode thread runs then (each one holds
  // a reference on the module), so nothing else touches the port.
  ~CDecoderPort() {
    delete[] m_pQueue;
    DeleteCriticalSection(&m_csQueue);
    DeleteCriticalSection(&m_csControl);
  }
  CDecoderPort(const CDecoderPort &) = delete;
  CDecoderPort &operator=(const CDecoderPort &) = delete;

  BOOL SetCallback(VD_DECODE_CALLBACK pfnCallback, void *pUser) {
    if (OnOwnDecodeThread()) return FALSE;
    CLock control(m_csControl);
    if (m_pQueue) return FALSE;
    m_pfnCallback = pfnCallback;
    m_pUser = pUser;
    return TRUE;
  }

  BOOL Open(const BYTE *pHeader, DWORD cbHeader, DWORD cbBufferSize) {
    if (OnOwnDecodeThread() || !IsValidHeader(pHeader, cbHeader) || cbBufferSize == 0 ||
        cbBufferSize > kMaxQueueBytes)
      return FALSE;
    CLock control(m_csControl);
    if (m_pQueue) return FALSE;
    BYTE *pQueue = new (std::nothrow) BYTE[cbBufferSize];
    if (!pQueue) return FALSE;
    CLock queue(m_csQueue);
    m_pQueue = pQueue;
    m_cbQueue = cbBufferSize;
    m_iRead = 0;
    m_cbQueued = 0;
    m_dwReadOffset = 0;
    return TRUE;
  }

  BOOL Play(LONG nPort) {
    if (OnOwnDecodeThread()) return FALSE;
    CLock control(m_csControl);
    if (!m_pQueue) return FALSE;
    if (m_bPlaying) return TRUE;
    if (kDecodeInCaller) {
      StartPlaying(nPort);
      DecodeInCaller();
      return TRUE;
    }
    // The thread keeps the module loaded until it has left the module's code.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&ThreadProc), &m_hModule))
      return FALSE;
    StartPlaying(nPort);
    m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!m_hThread) {
      m_bPlaying = false;
      FreeLibrary(m_hModule);
      return FALSE;
    }
    return TRUE;
  }

  BOOL Input(const BYTE *pData, DWORD cbData) {
    if (!Queue(pData, cbData)) return FALSE;
    if (kDecodeInCaller) DecodeInCaller();
    return TRUE;
  }

  BOOL Stop() {
    if (OnOwnDecodeThread()) return FALSE;
    CLock control(m_csControl);
    StopThread();
    return TRUE;
  }

  BOOL Close() {
    if (OnOwnDecodeThread()) return FALSE;
    CLock control(m_csControl);
    StopThread();
    CLock queue(m_csQueue);
    delete[] m_pQueue;
    m_pQueue = nullptr;
    m_cbQueue = 0;
    return TRUE;
  }

private:
  bool OnOwnDecodeThread() const { return g_pThreadDecodingPort == this; }

  BOOL Queue(const BYTE *pData, DWORD cbData) {
    if (!pData && cbData) return FALSE;
    CLock queue(m_csQueue);
    if (!m_pQueue || cbData > m_cbQueue - m_cbQueued) return FALSE;
    if (cbData == 0) return TRUE;
    const DWORD iWrite = (m_iRead + m_cbQueued) % m_cbQueue;
    const DWORD cbFirst = cbData < m_cbQueue - iWrite ? cbData : m_cbQueue - iWrite;
    memcpy(m_pQueue + iWrite, pData, cbFirst);
    memcpy(m_pQueue, pData + cbFirst, cbData - cbFirst);
    m_cbQueued += cbData;
    if (m_bSleeping) WakeConditionVariable(&m_cvData);
    return TRUE;
  }

  static DWORD WINAPI ThreadProc(void *pv) {
    CDecoderPort *pPort = static_cast<CDecoderPort *>(pv);
    g_pThreadDecodingPort = pPort;
    pPort->DecodeLoop();
    // The stopper still waits for this thread, so m_hModule is unchanged.
    FreeLibraryAndExitThread(pPort->m_hModule, 0);
  }

  // m_csControl held.
  void StartPlaying(LONG nPort) {
    m_nPort = nPort;
    m_dwFrameNumber = 0;
    m_bPlaying = true;
  }

  void DecodeLoop() {
    while (DeliverQueued() == 0) WaitForInput();
  }

  // Until input is queued or a stop is asked: a bounded spin first, then a
  // sleep on a condition variable, not an event (under Wine neither the wait
  // nor the wake-up is a round trip to the server). Queue wakes the thread
  // only while it sleeps: the flag is set and read under m_csQueue.
  void WaitForInput() {
    SpinForInput();
    CLock queue(m_csQueue);
    while (!m_cbQueued && !m_bStopping) {
      m_bSleeping = true;
      SleepConditionVariableCS(&m_cvData, &m_csQueue, INFINITE);
      m_bSleeping = false;
    }
  }

  // Read without the lock; WaitForInput looks again under it.
  void SpinForInput() const {
    const CDeadline deadline = CDeadline::AfterMicroseconds(kInputSpinMicroseconds);
    while (!*static_cast<const volatile DWORD *>(&m_cbQueued) &&
           !*static_cast<const volatile bool *>(&m_bStopping)) {
      if (deadline.Passed()) return;
      YieldProcessor();
    }
  }

  // Without a thread: the caller decodes, holding m_csControl so that a stop
  // waits for its callbacks. Input given from inside the callback is left to
  // the loop that runs it, which takes it next (m_frame is still in use).
  void DecodeInCaller() {
    if (OnOwnDecodeThread()) return;
    CLock control(m_csControl);
    if (!m_bPlaying) return;
    const CDecoderPort *pOuter = g_pThreadDecodingPort;
    g_pThreadDecodingPort = this;
    DeliverQueued();
    g_pThreadDecodingPort = pOuter;
  }

  // Delivers frames until the queue is empty (0) or a stop is asked (-1).
  // The callback and user value cannot change while the stream is open, and
  // the frame buffer and number belong to the decoding thread.
  LONG DeliverQueued() {
    for (;;) {
      DWORD dwInputOffset = 0;
      const LONG cSamples = TakeFrame(&dwInputOffset);
      if (cSamples <= 0) return cSamples;
      DecoderFrameInfo info = {m_dwFrameNumber++, dwInputOffset, kSampleRate, VD_FRAME_TYPE_AUDIO};
      if (m_pfnCallback) m_pfnCallback(m_nPort, m_frame, cSamples * 2, &info, m_pUser, 0);
    }
  }

  // Decodes up to one frame of queued input into m_frame; the number of
  // samples, or -1 once a stop has been asked for. The expansion runs
  // outside m_csQueue, so VD_InputData does not wait for it: the bytes stay
  // counted as queued until then, so Queue never writes over them, and a
  // stop or a close joins this thread before it discards them.
  LONG TakeFrame(DWORD *pdwInputOffset) {
    DWORD iRead = 0, cSamples = 0;
    {
      CLock queue(m_csQueue);
      if (m_bStopping) return -1;
      cSamples = m_cbQueued < kFrameSamples ? m_cbQueued : kFrameSamples;
      iRead = m_iRead;
      *pdwInputOffset = m_dwReadOffset;
    }
    // In at most two runs: up to the queue's end, then from its start.
    const DWORD cFirst = cSamples < m_cbQueue - iRead ? cSamples : m_cbQueue - iRead;
    ExpandToPcm(m_frame, m_pQueue + iRead, cFirst);
    ExpandToPcm(m_frame + 2 * cFirst, m_pQueue, cSamples - cFirst);
    CLock queue(m_csQueue);
    m_iRead += cSamples;
    if (m_iRead >= m_cbQueue) m_iRead -= m_cbQueue;
    m_cbQueued -= cSamples;
    m_dwReadOffset += cSamples;
    return static_cast<LONG>(cSamples);
  }

  // m_csControl held. Joins the decode thread, then discards queued input.
  void StopThread() {
    m_bPlaying = false;
    if (m_hThread) {
      {
        CLock queue(m_csQueue);
        m_bStopping = true;
        WakeConditionVariable(&m_cvData);
      }
      WaitForSingleObject(m_hThread, INFINITE);
      CloseHandle(m_hThread);
      m_hThread = nullptr;
    }
    CLock queue(m_csQueue);
    m_bStopping = false;
    m_dwReadOffset += m_cbQueued;
    m_iRead = 0;
    m_cbQueued = 0;
  }

  CRITICAL_SECTION m_csControl;
  CRITICAL_SECTION m_csQueue;

  // Under m_csControl.
  VD_DECODE_CALLBACK m_pfnCallback = nullptr;
  void *m_pUser = nullptr;
  LONG m_nPort = 0;
  bool m_bPlaying = false;
  HANDLE m_hThread = nullptr;
  HMODULE m_hModule = nullptr;

  // Under m_csQueue; the stream is open while m_pQueue is set.
  BYTE *m_pQueue = nullptr;
  DWORD m_cbQueue = 0;
  DWORD m_iRead = 0;
  DWORD m_cbQueued = 0;
  DWORD m_dwReadOffset = 0;  // input offset of the byte at m_iRead
  bool m_bStopping = false;
  bool m_bSleeping = false;                               // the decode thread waits on m_cvData
  CONDITION_VARIABLE m_cvData = CONDITION_VARIABLE_INIT;  // input queued or stop asked

  // The decoding thread only (the port's thread, or a caller holding m_csControl).
  DWORD m_dwFrameNumber = 0;
  BYTE m_frame[VD_MAX_FRAME_BYTES];
};

CDecoderPort g_ports[VD_MAX_PORTS];

CDecoderPort *Port(LONG nPort) {
  return nPort >= 0 && nPort < VD_MAX_PORTS ? &g_ports[nPort] : nullptr;
}

}  // namespace

BOOL WINAPI VD_SetDecodeCallback(LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser) {
  CDecoderPort *pPort = Port(nPort);
  return pPort ? pPort->SetCallback(pfnCallback, pUser) : FALSE;
}

BOOL WINAPI VD_SetStreamOpenMode(LONG nPort, DWORD dwMode) { return Port(nPort) && dwMode == 0; }

BOOL WINAPI VD_OpenStream(LONG nPort, const BYTE *pHeader, DWORD cbHeader, DWORD cbBufferSize) {
  CDecoderPort *pPort = Port(nPort);
  return pPort ? pPort->Open(pHeader, cbHeader, cbBufferSize) : FALSE;
}

BOOL WINAPI VD_Play(LONG nPort, DWORD) {
  CDecoderPort *pPort = Port(nPort);
  return pPort ? pPort->Play(nPort) : FALSE;
}

BOOL WINAPI VD_InputData(LONG nPort, const BYTE *pData, DWORD cbData) {
  CDecoderPort *pPort = Port(nPort);
  return pPort ? pPort->Input(pData, cbData) : FALSE;
}

BOOL WINAPI VD_Stop(LONG nPort) {
  CDecoderPort *pPort = Port(nPort);
  return pPort ? pPort->Stop() : FALSE;
}

BOOL WINAPI VD_CloseStream(LONG nPort) {
  CDecoderPort *pPort = Port(nPort);
  return pPort ? pPort->Close() : FALSE;
}
