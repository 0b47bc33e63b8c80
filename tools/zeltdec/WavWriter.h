// CWavWriter: a renderer with one input pin ("In") that writes the PCM it
// receives as a WAVE file, as it arrives, in the connection's format or in
// the one it is told the bytes have. The header is written when the filter
// pauses and rewritten with the final sizes at end of stream (CWaveOutput:
// RF64 past the RIFF limit, a streamed header on standard output);
// EC_COMPLETE follows once the filter runs. The bytes go into a
// COutputSink, which the caller commits after the graph has completed.
#ifndef ZELTDEC_WAVWRITER_H
#define ZELTDEC_WAVWRITER_H

#include <RendererFilter.h>

#include <mmreg.h>

#include "WaveOutput.h"

class COutputSink;
class CWavWriterPin;

class CWavWriter : public CRendererFilter {
public:
  // A new writer holding one reference, or null with *phr set. pSink must
  // outlive the writer.
  static CWavWriter *Create(COutputSink *pSink, HRESULT *phr);
  ~CWavWriter() override;

  // --- Configuration: connected and stopped --------------------------------
  // The format of the bytes as they are, for the header, instead of the
  // connection's; bRoomForRf64: the file may grow past the RIFF limit.
  void SetFileFormat(const WAVEFORMATEX &wfx, bool bRoomForRf64);

  // --- Results: any time ---------------------------------------------------
  ULONGLONG DataBytes();  // PCM bytes written so far
  // S_OK, or the first failure to write the file (an HRESULT_FROM_WIN32).
  HRESULT WriteResult();
  // The file is complete: end of stream arrived and the header is final.
  BOOL IsFinished();
  // The connection's format (WAVEFORMATEX, at least 16 bytes), or null.
  const WAVEFORMATEX *ConnectedFormat();

private:
  friend class CWavWriterPin;
  CWavWriter(COutputSink *pSink, HRESULT *phr);

  HRESULT StartFile();  // filter lock held, stopped
  // Streaming thread, receive lock held.
  HRESULT WriteSample(IMediaSample *pSample);
  HRESULT FinishFile();
  HRESULT Failed(DWORD dwError);
  CCritSec m_csReceive;
  CWavWriterPin *m_pPin;
  CWaveOutput m_output;  // guarded by m_csReceive while running
  bool m_bFileFormat;    // m_wfxFile set: written instead of the connection's
  WAVEFORMATEX m_wfxFile;
  bool m_bRoomForRf64;
  HRESULT m_hrWrite;
  BOOL m_bFinished;
};

#endif
