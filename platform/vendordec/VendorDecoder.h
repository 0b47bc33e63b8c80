// VendorDecoder.dll: the vendor's stream decoder library, as the converter
// sees it. This build's library is a stand-in with the behaviour written
// down here; it decodes G.711 mu-law so that its output can be checked.
//
// Ports. The library has VD_MAX_PORTS ports, numbered 0 to VD_MAX_PORTS-1.
// A port is driven in this order: VD_SetDecodeCallback, VD_SetStreamOpenMode,
// VD_OpenStream, VD_Play, any number of VD_InputData, VD_Stop, VD_CloseStream.
//
// Every function is thread-safe across ports and callers, returns non-zero
// for success and 0 for refusal, and never blocks for long. VD_Stop and
// VD_CloseStream must not be called from inside the decode callback: called
// from a port's own callback, every function but VD_InputData refuses.
#ifndef ZELT_VENDOR_DECODER_H
#define ZELT_VENDOR_DECODER_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VD_MAX_PORTS 1024

// Size of the stream header that VD_OpenStream takes, and its leading magic
// (the first 32-bit little-endian field).
#define VD_STREAM_HEADER_SIZE 40
#define VD_STREAM_HEADER_MAGIC 0x484B4834u

// Frame type of a frame of decoded audio; the library uses no other type.
#define VD_FRAME_TYPE_AUDIO 101

// Most decoded bytes in one callback: 40 ms of 16-bit mono at 16 kHz.
#define VD_MAX_FRAME_BYTES 1280

// Passed with every decoded frame; valid for the duration of the callback.
typedef struct DecoderFrameInfo {
  DWORD dwFrameNumber;  // frames delivered on this port since VD_Play
  DWORD dwInputOffset;  // offset of the frame's first input byte since
                        // VD_OpenStream (bytes discarded by VD_Stop count)
  DWORD dwSampleRate;   // always 16000
  LONG nFrameType;      // bytes 12 to 15: VD_FRAME_TYPE_AUDIO
} DecoderFrameInfo;

// Called on the port's decode thread for each decoded frame: the port, the
// frame's bytes (16-bit little-endian linear PCM, one sample per input byte),
// their number, the frame information, the user value given to
// VD_SetDecodeCallback, and a reserved value (0).
typedef void(CALLBACK *VD_DECODE_CALLBACK)(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                           DecoderFrameInfo *pFrameInfo, void *pUser,
                                           DWORD dwReserved);

// Registers the callback and user value of a port. Refuses a port out of
// range and a port whose stream is open (so a caller meeting a port still in
// use moves on to another one). A new registration replaces the old one; a
// null callback is accepted, and the port's frames are then dropped.
BOOL WINAPI VD_SetDecodeCallback(LONG nPort, VD_DECODE_CALLBACK pfnCallback, void *pUser);

// Records the open mode of the port's next stream. Only mode 0 (streaming)
// exists; refuses a port out of range or another mode.
BOOL WINAPI VD_SetStreamOpenMode(LONG nPort, DWORD dwMode);

// Opens the port's stream: checks that cbHeader is VD_STREAM_HEADER_SIZE and
// that the header starts with VD_STREAM_HEADER_MAGIC, and makes the port's
// input queue of cbBufferSize bytes (1 to 16 MB). Refuses a port out of
// range, a port whose stream is already open, and a bad header or size.
BOOL WINAPI VD_OpenStream(LONG nPort, const BYTE *pHeader, DWORD cbHeader, DWORD cbBufferSize);

// Starts the port's decode thread. dwReserved is ignored. Refuses a port
// whose stream is not open; succeeds at once on a port already playing. Play
// after VD_Stop starts again, frame numbers from 0.
BOOL WINAPI VD_Play(LONG nPort, DWORD dwReserved);

// Appends cbData bytes to the port's input queue and returns at once; the
// decode thread delivers their PCM through the callback. Refuses (and takes
// none of the bytes) when the stream is not open, when pData is null and
// cbData is not 0, or when the queue has no room for all of them. Bytes given
// before VD_Play are decoded once the port plays.
BOOL WINAPI VD_InputData(LONG nPort, const BYTE *pData, DWORD cbData);

// Stops the port's decode thread; bytes still queued are discarded. Once it
// has returned, no callback for the port is running or will come. Succeeds
// on any port in range, playing or not.
BOOL WINAPI VD_Stop(LONG nPort);

// Stops the port (as VD_Stop) and closes its stream. Harmless on a port
// whose stream is not open. Once it has returned, no callback for the port is
// running or will come. The callback registration stays.
BOOL WINAPI VD_CloseStream(LONG nPort);

#ifdef __cplusplus
}
#endif

#endif
