// The host's side of the frame ring: the library's decode threads put each
// frame there, in the order the library delivers them, and wake the
// client's reader when it sleeps.
#ifndef ZELT_HOSTFRAMES_H
#define ZELT_HOSTFRAMES_H

#include "BridgeChannel.h"

class CHostFrames {
public:
  CHostFrames(BridgeChannel *pChannel, HANDLE hFramesEvent, HANDLE hSpaceEvent);
  ~CHostFrames();
  CHostFrames(const CHostFrames &) = delete;
  CHostFrames &operator=(const CHostFrames &) = delete;

  // The callback registered with the library for every port, with the
  // writer as its user value.
  static void CALLBACK DecodeCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                      DecoderFrameInfo *pFrameInfo, void *pUser, DWORD dwReserved);
  // Where the ring's writing stands: every frame delivered so far lies before it.
  DWORD Written() const;

private:
  void Put(LONG nPort, const BYTE *pBuffer, LONG cbBuffer, const DecoderFrameInfo *pFrameInfo,
           DWORD dwReserved);
  void WaitForSpace(DWORD cbNeeded);
  void PutPad(DWORD cbToEnd);

  BridgeChannel *m_pChannel;
  HANDLE m_hFramesEvent;
  HANDLE m_hSpaceEvent;
  CRITICAL_SECTION m_csWriter;  // the library decodes every port on a thread of its own
  DWORD m_dwWritten;            // under m_csWriter
};

// The host's exit code when it ends because its client stopped reading.
const UINT kHostExitClientHung = 4;

#endif
