// CClientLink: one running ZeltVendorHost.exe as the bridge client uses
// it: its channel and the reader thread that hands the host's frames to
// the callbacks. Counted references: the bridge holds one per port bound
// on it, and each call in progress one more.
#ifndef ZELT_CLIENTLINK_H
#define ZELT_CLIENTLINK_H

#include "ClientChannel.h"

class CClientLink {
public:
  // Starts a host and its reader; null (with a trace line) when it cannot.
  static CClientLink *Start();

  void AddRef();
  void Release();

  // One library call; false when the host has gone, gave no answer, or
  // refused the request as malformed (with a trace line).
  bool Call(const BridgeRequest &request, const BYTE *pInput, BridgeReply *pReply);
  // Until the frames before dwRingPos have been delivered or the reader has
  // ended; false when the call timeout passed first or the position is
  // not one the ring can hold (the link is then broken, with a trace line).
  bool WaitDelivered(DWORD dwRingPos);
  // Until the reader is in no callback of nPort: once the port's frames
  // are no longer delivered (unbound, or the link broken), none comes
  // after this. False, with a trace line, when a callback keeps it longer
  // than the reader is waited for.
  bool WaitCallbackLeft(LONG nPort);
  bool Broken() const { return m_channel.Broken(); }
  // The host has not answered any call (it may have failed to start).
  bool NeverAnswered() const { return !m_channel.Answered(); }
  // Why a host that never answered ended: the failure code it exited with
  // (its library could not be used), else ZELT_E_HOST_START.
  HRESULT EndReason() const;
  // Tells the host that the client needs it no more.
  void Retire();

  // Ports bound on this host and registrations under way on it, counted
  // under the port lock (BridgePorts.h); RemovePort returns how many are left.
  void AddPort() { ++m_cPorts; }
  LONG RemovePort() { return --m_cPorts; }
  LONG Ports() const { return m_cPorts; }
  // Gives the host up (a trace line says why).
  void Break(const char *pszWhy) { m_channel.Break(pszWhy); }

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
  bool DeliverWritten(DWORD *pdwRead);
  void Deliver(const BridgeFrameRecord &record, BYTE *pBytes);
  void MarkDelivered(DWORD dwRead);
  template <class Done> bool WaitDelivery(Done done, DWORD dwMs);

  CClientChannel m_channel;
  volatile LONG m_cRef;
  LONG m_cPorts;
  HANDLE m_hReader;
  volatile LONG m_bQuitReader;

  // Delivery, for WaitDelivered and WaitCallbackLeft.
  SRWLOCK m_srwDelivered;
  CONDITION_VARIABLE m_cvDelivered;
  volatile LONG m_nDelivered;  // ring position up to which callbacks have returned
  volatile LONG m_bReaderDone;
  volatile LONG m_nInCallback;  // the port whose callback runs, or -1
  volatile LONG m_cWaiters;     // threads in WaitDelivery: only then is a frame's wake needed
};

#endif
