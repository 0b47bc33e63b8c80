// CClientChannel: the client's end of one channel and the ZeltVendorHost.exe
// process at its other end: the section, the four events and the host's
// process handle, and the request slot's calls.
#ifndef ZELT_CLIENTCHANNEL_H
#define ZELT_CLIENTCHANNEL_H

#include "BridgeChannel.h"

class CClientChannel {
public:
  CClientChannel();
  ~CClientChannel();
  CClientChannel(const CClientChannel &) = delete;
  CClientChannel &operator=(const CClientChannel &) = delete;

  // Makes the channel and starts the host beside this module; false (with
  // a trace line) when either fails.
  bool Start();

  // Posts one request and waits for its reply; false when the host has
  // gone or gave no answer within the reply time, after which the channel
  // is broken for good. Sizes are the host's to check: at most the input
  // area is copied.
  bool Call(const BridgeRequest &request, const BYTE *pInput, BridgeReply *pReply);

  // Ends the host (a trace line says why unless its end was expected).
  void Break(const char *pszWhy);
  bool Broken() const;
  bool Answered() const { return m_bAnswered; }
  // The host's end is expected from now on.
  void ExpectEnd();

  BridgeChannel *View() const { return m_pView; }
  HANDLE Host() const { return m_hHost; }
  HANDLE FramesEvent() const { return m_hFramesEvent; }
  HANDLE SpaceEvent() const { return m_hSpaceEvent; }

private:
  bool Launch();
  bool WaitReply(LONG nSeq);

  HANDLE m_hSection;
  BridgeChannel *m_pView;
  HANDLE m_hRequestEvent;
  HANDLE m_hReplyEvent;
  HANDLE m_hFramesEvent;
  HANDLE m_hSpaceEvent;
  HANDLE m_hHost;
  volatile LONG m_bBroken;
  volatile LONG m_bEndExpected;
  bool m_bAnswered;           // under m_csCall
  CRITICAL_SECTION m_csCall;  // one request at a time in the slot
};

#endif
