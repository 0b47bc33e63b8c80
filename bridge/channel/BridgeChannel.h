// The channel between the bridge client (in a 64-bit process) and
// ZeltVendorHost.exe (32-bit, beside the vendor library): one unnamed
// section that both map, laid out below with fixed-width fields only, so
// that both bitnesses see the same offsets. The client creates it and the
// four events, and hands them to the host by inheritance; their values in
// the host are written into the header before the host starts.
//
// Calls go one at a time through the request slot; their input bytes lie
// in the input area. Decoded frames come back through the frame ring. Each
// side wakes the other only when that side has said it sleeps, so a batch
// of frames or a call met while the other side still spins costs no event.
#ifndef ZELT_BRIDGECHANNEL_H
#define ZELT_BRIDGECHANNEL_H

#include <windows.h>
#include <stddef.h>

#include "VendorDecoder.h"
#include "ZeltTimeouts.h"  // kBridgeCallTimeoutMs

#define ZELT_VENDOR_HOST_EXE L"ZeltVendorHost.exe"

enum : DWORD { kBridgeMagic = 0x5A564842, kBridgeVersion = 1 };

// The library's calls, as the request slot names them.
enum : LONG {
  kCallSetCallback = 1,  // dwArg: non-zero when the client has a callback
  kCallSetMode,          // dwArg: the open mode
  kCallOpen,             // header in abHeader (cbHeader bytes); dwArg: the queue size
  kCallPlay,             // dwArg: the reserved argument
  kCallInput,            // cbData bytes in the input area
  kCallStop,
  kCallClose,
  kCallQuit  // the client has no port left: the host exits
};

enum : LONG {
  kReplyDone = 0,      // the library was called; bResult is its answer
  kReplyMalformed = 1  // the request was refused unread by the library
};

// The longest stream header and the most input bytes one call carries.
// The library takes only 40-byte headers; the converter offers at most a
// quarter of its 200000-byte queue at once, so 256 KiB leave room.
const DWORD kcbBridgeHeader = 64;
const DWORD kcbBridgeInput = 256 * 1024;
// Frame ring: a power of two, so that the running 32-bit positions wrap
// with it. 1 MiB holds over 30 s of decoded output.
const DWORD kcbBridgeRing = 1024 * 1024;
// Largest frame the ring carries (the stand-in's are 1280 bytes).
const LONG kcbBridgeMaxFrame = 64 * 1024;

struct BridgeRequest {
  LONG nCall;
  LONG nPort;
  DWORD dwArg;
  DWORD cbData;
  DWORD cbHeader;
  BYTE abHeader[kcbBridgeHeader];
};

struct BridgeReply {
  LONG nStatus;
  LONG bResult;
  // Ring position once a stop or close has returned in the library: the
  // client delivers every frame before it, then no more for the port.
  DWORD dwRingWritten;
};

// A frame in the ring: this record, then cbFrame bytes when it has a
// buffer, padded to a multiple of 8. A pad record fills the ring's end when
// the next record would not fit there whole.
enum : LONG { kRecordFrame = 1, kRecordPad = 2 };
const DWORD kFrameHasBuffer = 1;
const DWORD kFrameHasInfo = 2;

struct BridgeFrameRecord {
  DWORD cbRecord;
  LONG nKind;
  LONG nPort;
  LONG cbFrame;
  DWORD dwFlags;
  DWORD dwReserved;
  DecoderFrameInfo info;
};
const DWORD kcbRecordAlign = 8;

struct BridgeChannel {
  DWORD dwMagic;
  DWORD dwVersion;
  DWORD cbChannel;
  // Handle values in the host's handle table (inherited).
  DWORD dwRequestEvent;  // client -> host: a request is posted
  DWORD dwReplyEvent;    // host -> client: the reply is written
  DWORD dwFramesEvent;   // host -> client: frames are in the ring
  DWORD dwSpaceEvent;    // client -> host: ring space was freed
  DWORD dwClientProcess;

  volatile LONG nRequestSeq;  // raised by the client once the request is written
  volatile LONG nReplySeq;    // set to it by the host once the reply is written
  volatile LONG bHostSleeping;
  volatile LONG bClientWaiting;
  BridgeRequest request;
  BridgeReply reply;

  volatile LONG nRingWritten;  // running byte positions, modulo 2^32
  volatile LONG nRingRead;
  volatile LONG bReaderSleeping;
  volatile LONG bWriterWaiting;

  BYTE abInput[kcbBridgeInput];
  BYTE abRing[kcbBridgeRing];
};

static_assert(sizeof(DecoderFrameInfo) == 16, "frame information is 16 bytes");
static_assert(sizeof(BridgeFrameRecord) % kcbRecordAlign == 0, "records stay aligned");
static_assert((kcbBridgeRing & (kcbBridgeRing - 1)) == 0, "the ring wraps with its positions");
static_assert(sizeof(BridgeRequest) == 84 && sizeof(BridgeReply) == 12, "same on both sides");
static_assert(offsetof(BridgeChannel, abInput) == 160, "same on both sides");

// The record size of a frame of cbFrame bytes (with a buffer).
inline DWORD BridgeRecordSize(LONG cbFrame) {
  const DWORD cbBody = cbFrame > 0 ? static_cast<DWORD>(cbFrame) : 0;
  return (sizeof(BridgeFrameRecord) + cbBody + kcbRecordAlign - 1) & ~(kcbRecordAlign - 1);
}

#endif
