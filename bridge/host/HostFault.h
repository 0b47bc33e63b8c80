// Fault modes of the host, for the bridge's tests only: the faults that a
// hung or hostile host shows, made to happen on one port. Chosen by
// ZELT_VENDOR_HOST_FAULT in the environment the host starts with,
// "<fault>:<port>[:<call>]":
//   hang:<port>:<call>  the request <call> (a kCall value) on <port> is
//                       not answered for three call timeouts
//   ring-behind:<port>  every frame of <port> is published at a written
//                       position behind the client's read position
//   ring-beyond:<port>  ... more than the ring ahead of it
// Without it (any normal run) the host behaves.
#ifndef ZELT_HOSTFAULT_H
#define ZELT_HOSTFAULT_H

#include "BridgeChannel.h"

// Holds the request up when the fault says so.
void BridgeFaultBeforeCall(const BridgeRequest &request);

// The written position to publish once a frame of nPort has moved it from
// dwBefore to dwAfter.
DWORD BridgeFaultPublished(LONG nPort, DWORD dwBefore, DWORD dwAfter);

#endif
