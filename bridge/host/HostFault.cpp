/*
 * Reads one fault setting from the environment on first use, then delays a matching request or
 * falsifies the ring position published for a port; without a setting both hooks change nothing.
 */
#include "HostFault.h"

#include <stdio.h>
#include <string.h>

namespace {

enum FaultKind { kFaultNone, kFaultHang, kFaultRingBehind, kFaultRingBeyond };

struct CFault {
  FaultKind m_kind;
  LONG m_nPort;
  LONG m_nCall;
};

CFault ReadFault() {
  CFault fault = {kFaultNone, -1, 0};
  char szValue[64] = {};
  const DWORD cch = GetEnvironmentVariableA("ZELT_VENDOR_HOST_FAULT", szValue, sizeof(szValue));
  // Zero means unset or empty; a value too long for the buffer returns the size it needs, so it is
  // ignored too.
  if (cch == 0 || cch >= sizeof(szValue)) {
    return fault;
  }
  char szKind[24] = {};
  long nPort = -1, nCall = 0;
  // Two fields are enough: the call stays 0 when left out.
  if (sscanf(szValue, "%23[a-z-]:%ld:%ld", szKind, &nPort, &nCall) < 2) {
    return fault;
  }
  const struct {
    const char *pszName;
    FaultKind kind;
  } aKinds[] = {
      {"hang", kFaultHang}, {"ring-behind", kFaultRingBehind}, {"ring-beyond", kFaultRingBeyond}};
  for (const auto &k : aKinds) {
    if (strcmp(szKind, k.pszName) == 0) {
      fault = {k.kind, nPort, nCall};
    }
  }
  return fault;
}

const CFault &Fault() {
  static const CFault s_fault = ReadFault();
  return s_fault;
}

}  // namespace

void BridgeFaultBeforeCall(const BridgeRequest &request) {
  const CFault &fault = Fault();
  if (fault.m_kind == kFaultHang && fault.m_nPort == request.nPort &&
      fault.m_nCall == request.nCall) {
    Sleep(kHostFaultHangMs);
  }
}

// Only the published value changes; the writer's own m_dwWritten stays true.
DWORD BridgeFaultPublished(LONG nPort, DWORD dwBefore, DWORD dwAfter) {
  const CFault &fault = Fault();
  if (fault.m_nPort != nPort) {
    return dwAfter;
  }
  switch (fault.m_kind) {
  case kFaultRingBehind:
    // With the reader caught up at dwBefore, the client's unsigned written minus read wraps far
    // above kcbBridgeRing and is refused.
    return dwBefore - kcbRecordAlign;
  case kFaultRingBeyond:
    return dwBefore + kcbBridgeRing + kcbRecordAlign;
  default:
    return dwAfter;
  }
}
