// The bridge client's table of ports: which host each port is bound on and
// the callback and user value the converter registered for it.
#ifndef ZELT_BRIDGEPORTS_H
#define ZELT_BRIDGEPORTS_H

#include "VendorDecoder.h"

class CClientLink;

// The callback and user value of a port bound on pLink; false when the
// port is not bound there (its frames are then dropped).
bool BridgePortCallback(const CClientLink *pLink, LONG nPort, VD_DECODE_CALLBACK *ppfnCallback,
                        void **ppUser);

#endif
