// Reading and checking the frame ring's records. The host writes them and
// the client reads them; a record that breaks these rules is refused, and
// with it the rest of the ring, whose framing it has lost.
#ifndef ZELT_FRAMERECORD_H
#define ZELT_FRAMERECORD_H

#include "BridgeChannel.h"

// A remainder at the ring's end too short for a record header holds none:
// both sides go on at the ring's start.
inline bool BridgeRingTailTooShort(DWORD dwPos) {
  return kcbBridgeRing - (dwPos & (kcbBridgeRing - 1)) < sizeof(BridgeFrameRecord);
}

// Checks the record at the read position, with cbReadable bytes published
// from there and cbToEnd bytes up to the ring's end; null when it may be
// read, otherwise why not.
const char *BridgeCheckRecord(const BridgeFrameRecord &record, DWORD cbReadable, DWORD cbToEnd);

#endif
