// A VendorDecoder.dll that takes every call and never decodes: its ports
// bind and take input, and no frame ever comes, so the filter inserts
// silence for each input once its wait for a frame runs out.
#include "VendorDecoder.h"

BOOL WINAPI VD_SetDecodeCallback(LONG, VD_DECODE_CALLBACK, void *) { return TRUE; }
BOOL WINAPI VD_SetStreamOpenMode(LONG, DWORD) { return TRUE; }
BOOL WINAPI VD_OpenStream(LONG, const BYTE *, DWORD, DWORD) { return TRUE; }
BOOL WINAPI VD_Play(LONG, DWORD) { return TRUE; }
BOOL WINAPI VD_InputData(LONG, const BYTE *, DWORD) { return TRUE; }
BOOL WINAPI VD_Stop(LONG) { return TRUE; }
BOOL WINAPI VD_CloseStream(LONG) { return TRUE; }
