// CAcmPath: the converter's ACM path: the PCM destination of a source that
// the vendor library does not decode, and the ACM stream that converts it
// synchronously. The converter owns the formats and the output buffer; this
// class owns the stream and its one header.
//
// Threads: the converter's; Open and Close never while a Convert runs.
#ifndef ZELT_ACMPATH_H
#define ZELT_ACMPATH_H

#include <windows.h>
#include <mmreg.h>
#include <msacm.h>

class CAcmPath {
public:
  CAcmPath();
  ~CAcmPath();
  CAcmPath(const CAcmPath &) = delete;
  CAcmPath &operator=(const CAcmPath &) = delete;

  // Fills in the 18-byte destination (all zero on entry): a PCM source
  // keeps its own format, or takes the override; any other source gets the
  // PCM format that ACM suggests. False when ACM suggests none.
  static bool ChooseDestination(const WAVEFORMATEX &wfxSrc, const WAVEFORMATEX *pOverride,
                                WAVEFORMATEX *pwfxDst);
  // A stream from the whole source block to the destination.
  bool Open(const BYTE *pSource, const WAVEFORMATEX &wfxDst);
  // Harmless without a stream.
  void Close();

  // The room that the output of cbInput source bytes needs: at least
  // cbInput, more when the stream says so.
  LONG OutputSize(LONG cbInput) const;
  // Converts into pDst; *pcbOut (when given) receives the bytes written,
  // whether or not the conversion succeeded. False on a failure.
  bool Convert(const BYTE *pInput, LONG cbInput, BYTE *pDst, LONG cbDst, LONG *pcbOut);

private:
  friend class CConverterProbe;  // read by tests (tests/support/ConverterProbe.h)

  HACMSTREAM m_hAcmStream;
  ACMSTREAMHEADER m_acmHeader;
};

#endif
