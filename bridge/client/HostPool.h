// CHostPool: the hosts that the ports of a process are spread over. A
// registration gets a new host while fewer than kMaxHosts live, and
// otherwise shares the live one with the fewest ports: graphs decode in
// parallel (each host has one request slot and one frame ring), a host
// that hangs or dies holds up or takes down only the graphs it serves, and
// a process with hundreds of filters still runs only a few hosts. A host
// leaves the pool when its last port does, and is then retired.
//
// Every call is made under the port lock (BridgePorts.h). A host's port count
// includes the registrations under way on it, so that it is not retired
// under them.
#ifndef ZELT_HOSTPOOL_H
#define ZELT_HOSTPOOL_H

#include "ClientLink.h"

class CHostPool {
public:
  // Up to eight graphs at once (an archive decoded with --jobs 8) each get
  // a host of their own; more share them, a few ports to a host.
  static const int kMaxHosts = 8;

  // The live host with the fewest ports, referenced and with a port
  // counted for the caller; null when the caller is to start a new one
  // (counted as starting until Started).
  static CClientLink *Choose();
  // The end of a start that Choose asked for: pLink (null when the start
  // failed) joins the pool with the caller's port counted.
  static void Started(CClientLink *pLink);
  // One port less on pLink; true when that was its last: it has left the
  // pool, and the caller retires it.
  static bool LosePort(CClientLink *pLink);

private:
  static CClientLink *s_apHosts[kMaxHosts];
  static int s_cStarting;
};

#endif
