// CClientLink: one running ZeltVendorHost.exe as the bridge client sees
// it: the channel, the host's process, and the reader thread that hands
// the host's frames to the callbacks. Counted references: the bridge holds
// one for the current host and one per port bound on it, and each call in
// progress one more.
#ifndef ZELT_CLIENTLINK_H
#define ZELT_CLIENTLINK_H

#include "BridgeChannel.h"

class CClientLink {
public:
  // Starts a host beside this module; null (with a trace line) when it
  // cannot be started.
  static CClientLink *Start();

  void AddRef();
  void Release();

  // Makes one call; false when the host has gone or gave no answer within
  // the reply time, after which the link is broken for good.
  bool Call(const BridgeRequest &request, const BYTE *pInput, BridgeReply *pReply);
  // Until the frames before dwRingPos have been delivered, the reader has
  // ended, or the delivery time has passed.
  void WaitDelivered(DWORD dwRingPos);
  // Every frame written so far, for a link whose host gave no position.
  void WaitAllDelivered();
  // The host's process has ended or been given up.
  bool Broken() const;
  // Tells the host that the client needs it no more.
  void Retire();

  // Ports bound on this host, counted under the bridge's binding lock;
  // RemovePort returns how many are left.
  void AddPort() { ++m_cPorts; }
  LONG RemovePort() { return --m_cPorts; }

  // The link whose reader runs on this thread, or null.
  static CClientLink *ReaderLink();

private:
  CClientLink();
  ~CClientLink();
  CClientLink(const CClientLink &) = delete;
  CClientLink &operator=(const CClientLink &) = delete;

  bool Create();
  bool Launch();
  void Break(const char *pszWhy);
  bool WaitReply(LONG nSeq);

  static DWORD WINAPI ReaderProc(void *pv);
  void ReadFrames();
  bool DeliverWritten();
  void Deliver(const BridgeFrameRecord &record, BYTE *pBytes);
  void MarkDelivered(DWORD dwRead);

  volatile LONG m_cRef;
  LONG m_cPorts;
  HANDLE m_hSection;
  BridgeChannel *m_pChannel;
  HANDLE m_hRequestEvent;
  HANDLE m_hReplyEvent;
  HANDLE m_hFramesEvent;
  HANDLE m_hSpaceEvent;
  HANDLE m_hHost;
  HANDLE m_hReader;
  DWORD m_dwReaderId;
  volatile LONG m_bBroken;
  volatile LONG m_bRetired;  // the host's end is expected
  volatile LONG m_bQuitReader;
  CRITICAL_SECTION m_csCall;  // one call at a time in the request slot

  // Delivery, for WaitDelivered.
  SRWLOCK m_srwDelivered;
  CONDITION_VARIABLE m_cvDelivered;
  volatile LONG m_nDelivered;  // ring position up to which callbacks have returned
  volatile LONG m_bReaderDone;
};

#endif
