/* IZeltDecoderStatus: what a ZeltAudioDecoder filter is doing, for players,
 * support tools and the filter's property page. Plain C and C++: ask the
 * filter for IID_IZeltDecoderStatus and call GetStatus with cbSize set.
 * A program defines the IID once, in a source file that includes
 * <initguid.h> before this header.
 *
 * GetStatus takes no lock that the filter's streaming thread or the
 * library's thread holds for more than a few stores, and calls nothing
 * outside the filter: it may be called from any thread at any time, as often
 * as a timer likes. The counters run from the start of the stream (the
 * filter's pause from stopped) and go on across flushes. */
#ifndef ZELT_ZELTSTATUS_H
#define ZELT_ZELTSTATUS_H

#include <windows.h>
#include <mmreg.h>
#include <objbase.h>

/* {3C46FE46-DFDD-4526-A96E-1EB66D5987A1} */
DEFINE_GUID(IID_IZeltDecoderStatus, 0x3C46FE46, 0xDFDD, 0x4526, 0xA9, 0x6E, 0x1E, 0xB6, 0x6D, 0x59,
            0x87, 0xA1);

/* What the filter does with its input. */
typedef enum ZeltDecoderMode {
  ZELT_MODE_NOT_CONNECTED = 0,
  ZELT_MODE_VENDOR = 1,      /* decoded by the vendor library */
  ZELT_MODE_ACM = 2,         /* decoded by an ACM codec */
  ZELT_MODE_PASS_THROUGH = 3 /* no decoder opened: the input bytes go out unchanged */
} ZeltDecoderMode;

#define ZELT_STATUS_NO_PORT (-1)

typedef struct ZeltDecoderStatus {
  DWORD cbSize;     /* set by the caller: sizeof(ZeltDecoderStatus) */
  DWORD dwInstance; /* the filter's id in its trace lines, "ZeltAudioDecoder[n]" */
  DWORD dwMode;     /* a ZeltDecoderMode */
  LONG nPort;       /* the library port bound, or ZELT_STATUS_NO_PORT */
  /* The 64-bit build's ZeltVendorHost.exe serving this process, 0 for none. */
  DWORD dwHostProcessId;
  /* The vendor library file and its file version ("1.0.0.1"); empty when
   * it is not known. A path too long for the field keeps its end after
   * "...". */
  WCHAR szLibraryPath[MAX_PATH];
  WCHAR szLibraryVersion[32];
  /* Tag 0 while not connected. */
  WAVEFORMATEX wfxInput;
  WAVEFORMATEX wfxOutput;
  /* Since the stream started. */
  LONGLONG cInputSamples;
  LONGLONG cbInput;
  LONGLONG cbPcmDelivered;  /* decoded PCM, silence and passed bytes not counted */
  LONGLONG cSilenceSamples; /* inputs that gave no PCM in time */
  LONGLONG cbSilence;
  LONGLONG msSilence; /* cbSilence at the output's byte rate */
  LONGLONG cbPassedThrough;
  LONGLONG cRefusedOffers; /* the library refused input that had to be offered again */
  LONGLONG cWaitsTimedOut; /* waits for a first frame that ran out */
  LONGLONG cDrains;        /* ends of stream that waited for the library */
  LONGLONG msLongestDrain;
  /* The timeline, in units of 100 ns: the origin of the output's time
   * stamps and where the next output sample starts; both 0 until a timed
   * input gave the origin (bAnchored). */
  LONGLONG tOrigin;
  LONGLONG tPosition;
  BOOL bAnchored;
} ZeltDecoderStatus;

#undef INTERFACE
#define INTERFACE IZeltDecoderStatus
DECLARE_INTERFACE_(IZeltDecoderStatus, IUnknown) {
  STDMETHOD(QueryInterface)(THIS_ REFIID riid, void **ppv) PURE;
  STDMETHOD_(ULONG, AddRef)(THIS) PURE;
  STDMETHOD_(ULONG, Release)(THIS) PURE;
  /* E_POINTER for null, E_INVALIDARG when cbSize is not sizeof the structure. */
  STDMETHOD(GetStatus)(THIS_ ZeltDecoderStatus * pStatus) PURE;
};
#undef INTERFACE

#endif
