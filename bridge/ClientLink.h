// CClientLink: one running ZeltVendorHost.exe as the bridge client uses
// it: its channel and the reader thread that hands the host's frames to
// the callbacks. Counted references: the bridge holds one for the current
// host and one per port bound on it, and each call in progress one more.
#ifndef ZELT_CLIENTLINK_H
#define ZELT_CLIENTLINK_H

#include "HostChannel.h"

class CClientLink {
public:
  // Starts a host and its reader; null (with a trace line) when it cannot.
  static CClientLink *Start();

  void AddRef();
  void Release();

  // One library call; false when the host has gone, gave no answer, or
  // refused the request as malformed (with a trace line).
  bool Call(const BridgeRequest &request, const BYTE *pInput, BridgeReply *pReply);
  // Until the frames before dwRingPos have been delivered, the reader has
  // ended, or the delivery time has passed.
  void WaitDelivered(DWORD dwRingPos);
  // The same for every frame written so far, when the host gave no position.
  void WaitAllDelivered();
  bool Broken() const { return m_channel.Broken(); }
  // The host has not answered any call (it may have failed to start).
  bool NeverAnswered() const { return !m_channel.Answered(); }
  // Why a host that never answered ended: the failure code it exited with
  // (its library could not be used), else ZELT_E_HOST_START.
  HRESULT EndReason() const;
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

  bool StopReader();
  static DWORD WINAPI ReaderProc(void *pv);
  void ReadFrames();
  bool DeliverWritten();
  void Deliver(const BridgeFrameRecord &record, BYTE *pBytes);
  void MarkDelivered(DWORD dwRead);

  CHostChannel m_channel;
  volatile LONG m_cRef;
  LONG m_cPorts;
  HANDLE m_hReader;
  volatile LONG m_bQuitReader;

  // Delivery, for WaitDelivered.
  SRWLOCK m_srwDelivered;
  CONDITION_VARIABLE m_cvDelivered;
  volatile LONG m_nDelivered;  // ring position up to which callbacks have returned
  volatile LONG m_bReaderDone;
};

#endif
