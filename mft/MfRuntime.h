// CMfRuntime: the Media Foundation functions this module calls, found at
// run time. Nothing imports mfplat.dll: on a Windows without Media
// Foundation the DLL still loads and its DirectShow filter still works, and
// only what needs Media Foundation reports that it is absent.
#ifndef ZELT_MFRUNTIME_H
#define ZELT_MFRUNTIME_H

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

class CMfRuntime {
public:
  // The process's one table, loaded on the first call from any thread; null
  // when mfplat.dll or one of its functions is missing (the trace says so once).
  static const CMfRuntime *Get();

  HRESULT(WINAPI *pfnStartup)(ULONG, DWORD);
  HRESULT(WINAPI *pfnShutdown)();
  HRESULT(WINAPI *pfnCreateMediaType)(IMFMediaType **);
  HRESULT(WINAPI *pfnCreateAttributes)(IMFAttributes **, UINT32);
  HRESULT(WINAPI *pfnCreateSample)(IMFSample **);
  HRESULT(WINAPI *pfnCreateMemoryBuffer)(DWORD, IMFMediaBuffer **);
  HRESULT(WINAPI *pfnCreateEventQueue)(IMFMediaEventQueue **);
  HRESULT(WINAPI *pfnCreateStreamDescriptor)(DWORD, DWORD, IMFMediaType **, IMFStreamDescriptor **);
  HRESULT(WINAPI *pfnCreatePresentationDescriptor)
  (DWORD, IMFStreamDescriptor **, IMFPresentationDescriptor **);
  HRESULT(WINAPI *pfnInitMediaTypeFromWaveFormatEx)(IMFMediaType *, const WAVEFORMATEX *, UINT32);
  HRESULT(WINAPI *pfnTRegister)
  (CLSID, GUID, LPWSTR, UINT32, UINT32, MFT_REGISTER_TYPE_INFO *, UINT32, MFT_REGISTER_TYPE_INFO *,
   IMFAttributes *);
  HRESULT(WINAPI *pfnTUnregister)(CLSID);
  // From mfreadwrite.dll; null when that alone is missing.
  HRESULT(WINAPI *pfnCreateSourceReaderFromMediaSource)
  (IMFMediaSource *, IMFAttributes *, IMFSourceReader **);

private:
  static BOOL CALLBACK Load(PINIT_ONCE, PVOID, PVOID *);
  bool Bind(HMODULE hPlat);
};

#endif
