// The host's request loop: each call the client posts is checked, made on
// the real library and answered, until the client says it has no port left.
#ifndef ZELT_HOSTREQUESTS_H
#define ZELT_HOSTREQUESTS_H

#include "BridgeChannel.h"

class CHostFrames;

// Why a request cannot be made as it stands, or null.
const char *BridgeCheckRequest(const BridgeRequest &request);

// Serves requests until kCallQuit; pFrames writes the frames of every port.
void BridgeServeRequests(BridgeChannel *pChannel, CHostFrames *pFrames, HANDLE hRequestEvent,
                         HANDLE hReplyEvent);

#endif
