#include "HostRequests.h"

#include "BridgeSignal.h"
#include "HostFault.h"
#include "HostFrames.h"
#include "ZeltTrace.h"

const char *BridgeCheckRequest(const BridgeRequest &request) {
  if (request.nCall < kCallSetCallback || request.nCall > kCallQuit) {
    return "unknown call";
  }
  if (request.cbData > kcbBridgeInput) {
    return "more input than the input area holds";
  }
  if (request.cbHeader > kcbBridgeHeader) {
    return "a header longer than the request holds";
  }
  return nullptr;
}

namespace {

// The input bytes are read where the client put them: the library copies
// them into its queue before VD_InputData returns.
BOOL CallLibrary(const BridgeRequest &request, const BYTE *pInput, CHostFrames *pFrames) {
  const LONG nPort = request.nPort;
  switch (request.nCall) {
  case kCallSetCallback:
    return VD_SetDecodeCallback(nPort, request.dwArg ? CHostFrames::DecodeCallback : nullptr,
                                pFrames);
  case kCallSetMode:
    return VD_SetStreamOpenMode(nPort, request.dwArg);
  case kCallOpen:
    return VD_OpenStream(nPort, request.abHeader, request.cbHeader, request.dwArg);
  case kCallPlay:
    return VD_Play(nPort, request.dwArg);
  case kCallInput:
    return VD_InputData(nPort, pInput, request.cbData);
  case kCallStop:
    return VD_Stop(nPort);
  case kCallClose:
    return VD_CloseStream(nPort);
  default:
    return TRUE;  // kCallQuit
  }
}

BridgeReply Serve(const BridgeRequest &request, const BYTE *pInput, CHostFrames *pFrames) {
  BridgeReply reply = {};
  if (const char *pszWhy = BridgeCheckRequest(request)) {
    ZELT_TRACE(
        "refused a malformed request (call %ld, port %ld, %lu input bytes, "
        "%lu header bytes): %s",
        request.nCall, request.nPort, request.cbData, request.cbHeader, pszWhy);
    reply.nStatus = kReplyMalformed;
    return reply;
  }
  reply.nStatus = kReplyDone;
  BridgeFaultBeforeCall(request);
  reply.bResult = CallLibrary(request, pInput, pFrames) ? TRUE : FALSE;
  // Once a stop or close has returned, every frame of the port is written.
  reply.dwRingWritten = pFrames->Written();
  return reply;
}

}  // namespace

void BridgeServeRequests(BridgeChannel *pChannel, CHostFrames *pFrames, HANDLE hRequestEvent,
                         HANDLE hReplyEvent) {
  // The channel starts zeroed; the first request may be posted before the
  // host runs.
  LONG nServed = 0;
  for (;;) {
    BridgeWait(
        [pChannel, nServed] {
          return InterlockedCompareExchange(&pChannel->nRequestSeq, 0, 0) != nServed;
        },
        &pChannel->bHostSleeping, hRequestEvent, nullptr, INFINITE);
    nServed = InterlockedCompareExchange(&pChannel->nRequestSeq, 0, 0);
    // A copy: what the library is given cannot change under it.
    const BridgeRequest request = pChannel->request;
    pChannel->reply = Serve(request, pChannel->abInput, pFrames);
    InterlockedExchange(&pChannel->nReplySeq, nServed);
    BridgeWake(&pChannel->bClientWaiting, hReplyEvent);
    if (request.nCall == kCallQuit) {
      return;
    }
  }
}
