// bridge_child.exe: a client that binds a port through the bridge, prints
// its host's process id and, once told to on stdin, exits without closing
// anything: the host must then end by itself.
#include <stdio.h>

#include "BridgeTestSupport.h"
#include "VendorDecoder.h"

namespace {
void CALLBACK IgnoreFrame(LONG, BYTE *, LONG, DecoderFrameInfo *, void *, DWORD) {}
}  // namespace

int main() {
  BYTE header[VD_STREAM_HEADER_SIZE] = {0x34, 0x48, 0x4B, 0x48};
  const BYTE input[640] = {};
  if (!VD_SetDecodeCallback(64, IgnoreFrame, nullptr) ||
      !VD_OpenStream(64, header, sizeof(header), 200000) || !VD_Play(64, 0) ||
      !VD_InputData(64, input, sizeof(input))) {
    return 1;
  }
  printf("%lu\n", FindHostOf(GetCurrentProcessId()));
  fflush(stdout);
  char szLine[16];
  fgets(szLine, sizeof(szLine), stdin);
  ExitProcess(0);
}
