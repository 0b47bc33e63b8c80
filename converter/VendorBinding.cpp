// Binding of a converter to a vendor library port, and its release.
#include "VendorPath.h"

#include "PortTable.h"
#include "ZeltResults.h"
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

// Once registered, the port is this path's alone among the process's
// converters, so the calls that open its stream need no lock. The library
// takes no registration on a port whose stream is open; the close before
// the open is for a library that does. The shared state comes first: it is
// the callback's user value. The binding calls are made on this thread:
// they come from negotiation or a reopen, where no stop, flush or release
// waits for them.
bool CVendorPath::Bind(const WAVEFORMATEX &wfxSrc) {
  CVendorPort *pPort = CVendorPort::Create();
  if (!pPort) {
    InterlockedExchange(&m_hrLibrary, E_OUTOFMEMORY);
    return false;
  }
  AcquireSRWLockExclusive(&m_srwPort);
  m_pPort = pPort;
  ReleaseSRWLockExclusive(&m_srwPort);
  if (!RegisterOnFreePort()) {
    UndoBinding();
    return FailBinding(ZELT_E_NO_LIBRARY_PORT);
  }
  VD_SetStreamOpenMode(m_nPort, kStreamOpenMode);
  const DecoderStreamHeader header = MakeStreamHeader();
  VD_CloseStream(m_nPort);
  if (!VD_OpenStream(m_nPort, reinterpret_cast<const BYTE *>(&header), sizeof(header),
                     kcbLibraryQueue)) {
    CPortTable::Return(m_nPort);
    UndoBinding();
    return FailBinding(ZELT_E_LIBRARY_STREAM);
  }
  VD_Play(m_nPort, 0);
  m_nInputBytesPerSec = wfxSrc.nAvgBytesPerSec;
  return true;
}

// Tries, from the lowest port up, every port that no converter of this
// process holds, until the library takes the registration. A port that it
// refuses (in use by another user of the library, or beyond the ports it
// has) is passed over; the binding fails only when every port was tried,
// rather than take a port from whoever holds it.
bool CVendorPath::RegisterOnFreePort() {
  LONG cTries = 0;
  for (LONG nPort = CPortTable::ClaimFrom(kFirstPort); nPort != 0;
       nPort = CPortTable::ClaimFrom(nPort + 1)) {
    ++cTries;
    m_pPort->SetPort(nPort);
    if (VD_SetDecodeCallback(nPort, CVendorPort::DecodeCallback, m_pPort)) {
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

// No stream is open: the shared state goes with the reference, and no
// callback can hold it.
void CVendorPath::UndoBinding() {
  CVendorPort *pPort = DetachPort();
  if (pPort) {
    pPort->Release();
  }
}

CVendorPort *CVendorPath::DetachPort() {
  AcquireSRWLockExclusive(&m_srwPort);
  CVendorPort *pPort = m_pPort;
  m_pPort = nullptr;
  ReleaseSRWLockExclusive(&m_srwPort);
  return pPort;
}

// The converter has woken any call and waited for it to leave. The port
// stops and closes its stream and returns the port number on its own call
// thread, bounded by the call timeout; a call still inside keeps the
// shared state with its reference. The path lets go of it only after the
// stream is closed (or given up).
void CVendorPath::Release() {
  if (m_pPort) {
    m_pPort->AddRef();
    m_pPort->Shut();
    DetachPort()->Release();
  }
  m_nPort = 0;
  m_nInputBytesPerSec = 0;
  InterlockedExchange(&m_hrLibrary, S_OK);
  InterlockedExchange(&m_bInterrupted, FALSE);
}
