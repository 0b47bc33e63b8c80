// Binding of a converter to a vendor library port, and its release.
#include "AudioConverter.h"

#include <new>

#include "PortTable.h"
#include "ZeltTrace.h"

namespace {

const DWORD kStreamOpenMode = 0;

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

// Once registered, the port is this converter's alone among the process's
// converters, so the calls that open its stream need no lock. The library
// takes no registration on a port whose stream is open; the close before
// the open is for a library that does.
bool CAudioConverter::BindVendor() {
  if (!RegisterOnFreePort()) {
    return FailBinding(ZELT_E_NO_LIBRARY_PORT);
  }
  VD_SetStreamOpenMode(m_nPort, kStreamOpenMode);
  const DecoderStreamHeader header = MakeStreamHeader();
  VD_CloseStream(m_nPort);
  if (!VD_OpenStream(m_nPort, reinterpret_cast<const BYTE *>(&header), sizeof(header),
                     kcbLibraryQueue)) {
    CPortTable::Return(m_nPort);
    return FailBinding(ZELT_E_LIBRARY_STREAM);
  }
  VD_Play(m_nPort, 0);
  m_wfxDst = PcmFormatFor(*reinterpret_cast<const WAVEFORMATEX *>(m_pWfxSrc));
  m_bVendorMode = TRUE;
  if (!MakeVendorBuffers()) {
    UndoBinding();
    InterlockedExchange(&m_hrLibrary, E_OUTOFMEMORY);
    return false;
  }
  return true;
}

// Tries, from the lowest port up, every port that no converter of this
// process holds, until the library takes the registration. A port that it
// refuses (in use by another user of the library, or beyond the ports it
// has) is passed over; the binding fails only when every port was tried,
// rather than take a port from whoever holds it.
bool CAudioConverter::RegisterOnFreePort() {
  LONG cTries = 0;
  for (LONG nPort = CPortTable::ClaimFrom(kFirstPort); nPort != 0;
       nPort = CPortTable::ClaimFrom(nPort + 1)) {
    ++cTries;
    if (VD_SetDecodeCallback(nPort, DecodeCallback, this)) {
      m_nPort = nPort;
      ZELT_TRACE("vendor binding: port %ld, %ld tries", static_cast<long>(nPort),
                 static_cast<long>(cTries));
      return true;
    }
    CPortTable::Return(nPort);
  }
  ZELT_TRACE("vendor binding: no port taken (%ld tried, ports %ld to %ld)",
             static_cast<long>(cTries), static_cast<long>(kFirstPort),
             static_cast<long>(CPortTable::kLastPort));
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
// bindings need not wait for that. The port is returned to the table only
// then, so no binding of this process tries it while it closes.
void CAudioConverter::StopStreamAndReturnPort() {
  VD_Stop(m_nPort);
  VD_CloseStream(m_nPort);
  CPortTable::Return(m_nPort);
}
