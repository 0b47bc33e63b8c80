// Binding of a converter to a vendor library port, and its release.
#include "AudioConverter.h"

#include <new>
#include <string.h>

LONG g_nNextPort = CAudioConverter::kFirstPort;

namespace {

const LONG kcRegisterRetries = 100;
const DWORD kStreamOpenMode = 0;

// One lock for every binding and every counter update of a release in the
// process, so that no two live converters are handed the same port. Taken
// with no other lock of the converter held, and never held across the
// library's stop or close. Statically initialised and never torn down: a
// converter destroyed during static destruction can still release.
SRWLOCK g_srwPortLock = SRWLOCK_INIT;

class CPortLockGuard {
public:
  CPortLockGuard() { AcquireSRWLockExclusive(&g_srwPortLock); }
  ~CPortLockGuard() { ReleaseSRWLockExclusive(&g_srwPortLock); }
  CPortLockGuard(const CPortLockGuard &) = delete;
  CPortLockGuard &operator=(const CPortLockGuard &) = delete;
};

// What the library is told about every stream; the converter gives these
// fields no meaning of its own.
struct DecoderStreamHeader {
  DWORD dwMagic;
  DWORD adwFixed[5];
  DWORD dwSampleRate;
  WORD awFixed[2];
  DWORD adwTail[2];
};
static_assert(sizeof(DecoderStreamHeader) == VD_STREAM_HEADER_SIZE, "stream header is 40 bytes");

DecoderStreamHeader MakeStreamHeader() {
  return {VD_STREAM_HEADER_MAGIC,
          {0xD6D0B3FE, 0x20040308, 0, 0x10011003, 0x00101001},
          16000,
          {704, 576},
          {0x00001011, 0}};
}

}  // namespace

bool CAudioConverter::BindVendor() {
  {
    CPortLockGuard guard;
    if (!RegisterOnNextFreePort()) {
      return false;
    }
    VD_SetStreamOpenMode(m_nPort, kStreamOpenMode);
    const DecoderStreamHeader header = MakeStreamHeader();
    VD_CloseStream(m_nPort);
    if (!VD_OpenStream(m_nPort, reinterpret_cast<const BYTE *>(&header), sizeof(header),
                       kcbLibraryQueue)) {
      return false;
    }
    ++g_nNextPort;
  }
  VD_Play(m_nPort, 0);
  memcpy(&m_wfxDst, m_pWfxSrc, sizeof(m_wfxDst));
  m_wfxDst.wFormatTag = WAVE_FORMAT_PCM;
  m_wfxDst.nAvgBytesPerSec = kVendorAvgBytesPerSec;
  m_bVendorMode = TRUE;
  if (!MakeVendorBuffers()) {
    UndoBinding();
    return false;
  }
  return true;
}

// Registers this converter on g_nNextPort, moving on while the library
// refuses, and binds m_nPort to the port that took it. A refusal means the
// port is in use: when every try is refused the binding fails, rather than
// close the stream of the converter that holds the last port tried.
bool CAudioConverter::RegisterOnNextFreePort() {
  if (g_nNextPort < kFirstPort) {
    g_nNextPort = kFirstPort;
  }
  for (LONG nTry = 0; nTry <= kcRegisterRetries; ++nTry) {
    if (nTry > 0) {
      ++g_nNextPort;
    }
    if (VD_SetDecodeCallback(g_nNextPort, DecodeCallback, this)) {
      m_nPort = g_nNextPort;
      return true;
    }
  }
  return false;
}

// Under m_lock, because the library's thread may already test m_pAccum.
bool CAudioConverter::MakeVendorBuffers() {
  COwnerLockGuard guard(&m_lock);
  m_pAccum = new (std::nothrow) BYTE[kcbAccum];
  m_cbAccumCapacity = m_pAccum ? kcbAccum : 0;
  m_hFrameEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return m_pAccum && m_hFrameEvent;
}

// Without an accumulation buffer or a frame event the binding fails: the
// stream it opened is stopped and closed and the port handed back here, as
// Close's release (which needs the event) could not do it later.
void CAudioConverter::UndoBinding() {
  StopStreamAndReturnPort();
  if (m_hFrameEvent) {
    CloseHandle(m_hFrameEvent);
    m_hFrameEvent = nullptr;
  }
  delete[] m_pAccum;
  m_pAccum = nullptr;
  m_cbAccumCapacity = 0;
  m_wfxDst = WAVEFORMATEX();
  m_bVendorMode = FALSE;
}

void CAudioConverter::ReleaseVendor() {
  if (!m_bVendorMode || m_nPort < kFirstPort || !m_hFrameEvent) {
    return;
  }
  // Close has woken any Convert and waited for it to leave.
  StopStreamAndReturnPort();
  COwnerLockGuard guard(&m_lock);
  CloseHandle(m_hFrameEvent);
  m_hFrameEvent = nullptr;
}

// Once VD_Stop and VD_CloseStream have returned no callback for the port runs
// or will come, so the caller may free m_pAccum without m_lock. Neither runs
// under a lock: the library joins its decode thread there, and other
// bindings need not wait for that. A binding meanwhile finds the port's
// stream open and moves on, or closed and free to take.
void CAudioConverter::StopStreamAndReturnPort() {
  VD_Stop(m_nPort);
  VD_CloseStream(m_nPort);
  CPortLockGuard guard;
  if (--g_nNextPort < kFirstPort) {
    g_nNextPort = kFirstPort;
  }
}
