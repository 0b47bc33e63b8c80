// CAudioConverter: one conversion context that turns a source format into
// PCM, either through an ACM stream or through the vendor decoder library.
#ifndef ZELT_AUDIOCONVERTER_H
#define ZELT_AUDIOCONVERTER_H

#include <windows.h>
#include <mmreg.h>
#include <msacm.h>

#include "COwnerLock.h"
#include "VendorDecoder.h"
#include "ZeltUids.h"

// Results of CAudioConverter::Open.
enum : int {
  CONVERTER_OK = 0,
  CONVERTER_E_BADARGS = 30001,     // no format block, or its size is below 1
  CONVERTER_E_ACMOPEN = 30002,     // the ACM stream cannot be opened
  CONVERTER_E_NOFORMAT = 30003,    // no PCM format suggested, or no library stream
  CONVERTER_E_FREQUENCY = 30004,   // no performance-counter frequency
  CONVERTER_E_OUTOFMEMORY = 30005  // the source copy or staging buffer cannot be allocated
};

// Port the next vendor binding tries first; shared by every converter in the
// process and never below CAudioConverter::kFirstPort.
extern LONG g_nNextPort;

class CAudioConverter {
public:
  static constexpr LONG kFirstPort = 64;
  static constexpr LONG kVendorAvgBytesPerSec = ZELT_OUTPUT_AVG_BYTES_PER_SEC;
  static constexpr LONG kcbAccum = 2 * kVendorAvgBytesPerSec;

  CAudioConverter();
  ~CAudioConverter();
  CAudioConverter(const CAudioConverter &) = delete;
  CAudioConverter &operator=(const CAudioConverter &) = delete;

  int Open(const WAVEFORMATEX *pFormat, LONG cbFormat, const WAVEFORMATEX *pOutputOverride = nullptr);
  void Close();

  // Returns m_pStaging with the output at its start, or null.
  BYTE *Convert(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed);

  void OnDecodedFrame(LONG nPort, const BYTE *pBuffer, LONG cbBuffer,
                      const DecoderFrameInfo *pFrameInfo);
  static void CALLBACK DecodeCallback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                      DecoderFrameInfo *pFrameInfo, void *pUser,
                                      DWORD dwReserved);

  // Counter span in units of 100 microseconds; 0 without a frequency.
  static LONGLONG ElapsedUnits(LONGLONG liStart, LONGLONG liEnd, LONGLONG liFrequency);

  // Fields, in this order; the filter reads m_cbStaging directly.
  HACMSTREAM m_hAcmStream;
  ACMSTREAMHEADER m_acmHeader;
  WAVEFORMATEX m_wfxDst;
  BYTE *m_pStaging;
  BYTE *m_pWfxSrc;
  LONG m_cbStaging;
  DWORD m_cbWfxSrc;
  LARGE_INTEGER m_liFrequency;
  LARGE_INTEGER m_liStart;
  LARGE_INTEGER m_liEnd;
  COwnerLock m_lock;
  BOOL m_bVendorMode;
  LONG m_nPort;
  BYTE *m_pAccum;
  LONG m_cbAccum;
  HANDLE m_hFrameEvent;

private:
  int CopySource(const WAVEFORMATEX *pFormat, LONG cbFormat);
  int ChooseDestination(const WAVEFORMATEX *pOutputOverride);
  int OpenAcmStream();
  int AllocateStaging();
  void CloseAcmStream();
  void FreeBuffers();

  bool BindVendor();
  LONG RegisterOnNextFreePort();
  bool MakeVendorBuffers();
  void UndoBinding();
  void ReleaseVendor();
  void StopStreamAndReturnPort();

  BYTE *ConvertVendor(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed);
  BYTE *ConvertAcm(const BYTE *pInput, LONG cbInput, LONG *pcbOut, LONGLONG *pElapsed);
  bool GrowStaging(LONG cbInput);
  bool AccumEmpty() const;
  void EndTiming(LONGLONG *pElapsed);
};

#endif
