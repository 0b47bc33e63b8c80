/*
 * Checks one ring record's header, first its sizes against the written bytes and the ring's end,
 * then the rules of its kind; null means accepted, else the reason for refusal.
 */
#include "FrameRecord.h"

namespace {
const DWORD kKnownFlags = kFrameHasBuffer | kFrameHasInfo;

const char *CheckFrame(const BridgeFrameRecord &record) {
  if (record.nPort < 0 || record.nPort >= VD_MAX_PORTS) {
    return "port out of range";
  }
  if (record.dwFlags & ~kKnownFlags) {
    return "unknown flags";
  }
  if (!(record.dwFlags & kFrameHasBuffer)) {
    // The library's own size goes with a missing buffer; no bytes follow.
    return record.cbRecord == sizeof(BridgeFrameRecord) ? nullptr : "bytes without a buffer";
  }
  // BridgeRecordSize counts a negative size as no bytes, so -1 would otherwise pass with a bare
  // 40-byte record.
  if (record.cbFrame < 0 || record.cbFrame > kcbBridgeMaxFrame) {
    return "frame size out of range";
  }
  return record.cbRecord == BridgeRecordSize(record.cbFrame) ? nullptr
                                                             : "record size does not match frame";
}
}  // namespace

const char *BridgeCheckRecord(const BridgeFrameRecord &record, DWORD cbReadable, DWORD cbToEnd) {
  if (cbReadable < sizeof(BridgeFrameRecord) || cbToEnd < sizeof(BridgeFrameRecord)) {
    return "record header cut off";
  }
  // A zero size would leave the reader's position where it is, looping forever.
  if (record.cbRecord < sizeof(BridgeFrameRecord) || record.cbRecord % kcbRecordAlign != 0) {
    return "bad record size";
  }
  if (record.cbRecord > cbReadable || record.cbRecord > cbToEnd) {
    return "record runs past the written bytes";
  }
  switch (record.nKind) {
  case kRecordFrame:
    return CheckFrame(record);
  case kRecordPad:
    // The record after a pad starts at ring offset 0.
    return record.cbRecord == cbToEnd ? nullptr : "pad short of the ring's end";
  default:
    return "unknown record kind";
  }
}
