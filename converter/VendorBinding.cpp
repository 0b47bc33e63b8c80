// Binding of a converter to a vendor library port, and its release.
#include "AudioConverter.h"

#include <new>
#include <string.h>

LONG g_nNextPort = CAudioConverter::kFirstPort;

namespace {

const LONG kcRegisterRetries = 100;
const DWORD kStreamOpenMode = 0;
const DWORD kcbLibraryQueue = 200000;

// One lock for every binding and release in the process, so that no two live
// converters are handed the same port. Statically initialised and never torn
// down: a converter destroyed during static destruction can still release.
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
    m_nPort = RegisterOnNextFreePort();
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
// refuses. Every try failing is no error: the last port tried is used.
LONG CAudioConverter::RegisterOnNextFreePort() {
  if (g_nNextPort < kFirstPort) {
    g_nNextPort = kFirstPort;
  }
  for (LONG nTry = 0;
       !VD_SetDecodeCallback(g_nNextPort, DecodeCallback, this) && nTry < kcRegisterRetries;
       ++nTry) {
    ++g_nNextPort;
  }
  return g_nNextPort;
}

// Under m_lock, because the library's thread may already test m_pAccum.
bool CAudioConverter::MakeVendorBuffers() {
  COwnerLockGuard guard(&m_lock);
  m_pAccum = new (std::nothrow) BYTE[kcbAccum];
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
  m_wfxDst = WAVEFORMATEX();
  m_bVendorMode = FALSE;
}

void CAudioConverter::ReleaseVendor() {
  if (!m_bVendorMode || m_nPort < kFirstPort || !m_hFrameEvent) {
    return;
  }
  // Wakes a waiting Convert before the library stops.
  SetEvent(m_hFrameEvent);
  StopStreamAndReturnPort();
  CloseHandle(m_hFrameEvent);
  m_hFrameEvent = nullptr;
}

// Once VD_Stop and VD_CloseStream have returned no callback for the port runs
// or will come, so the caller may free m_pAccum without m_lock.
void CAudioConverter::StopStreamAndReturnPort() {
  CPortLockGuard guard;
  VD_Stop(m_nPort);
  VD_CloseStream(m_nPort);
  if (--g_nNextPort < kFirstPort) {
    g_nNextPort = kFirstPort;
  }
}
