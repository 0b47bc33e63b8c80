// The bridge client's ports: which host each port is bound on and the
// callback and user value the converter registered for it, kept in the
// process's port table (converter/PortTable.h) beside the converters' hold
// on each port.
//
// The locks the bridge takes (the 64-bit build's library functions are
// called under the filter's locks 1 to 3, see filter/AudioDecodeFilter.h;
// none of these is held while a callback runs, so the converter's lock 4
// is never taken under one). No two of them are ever held together:
//   the port lock (CPortTable::CLock, process-wide, the filter's lock 5):
//     the port table, the host pool and each link's port count; short
//     reads and writes only, never held across a call to a host, a host's
//     start, a wait or a callback.
//   CClientChannel::m_csCall (one per host): the host's one request slot;
//     held across one call to that host, which a hung host ends after the
//     call timeout (kBridgeCallTimeoutMs). Only calls on ports of that host
//     take it: with a host per port, only that port's own graph.
//   CClientLink::m_srwDelivered (one per host): how far the reader has
//     delivered and which port's callback runs, for a stop or close that
//     waits for them; never held across a callback.
// In the host, CHostFrames::m_csWriter orders the library's decode threads'
// frames in the ring; the wait for ring space under it ends after the call
// timeout, and the host with it.
#ifndef ZELT_BRIDGEPORTS_H
#define ZELT_BRIDGEPORTS_H

#include "VendorDecoder.h"

class CClientLink;

// The callback and user value of a port bound on pLink; false when the
// port is not bound there (its frames are then dropped).
bool BridgePortCallback(const CClientLink *pLink, LONG nPort, VD_DECODE_CALLBACK *ppfnCallback,
                        void **ppUser);

#endif
