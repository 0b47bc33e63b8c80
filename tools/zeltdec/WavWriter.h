// CWavWriter: a renderer with one input pin ("In") that writes the PCM it
// receives as a WAVE file in the connection's format. The header is written
// when the filter pauses and rewritten with the final sizes at end of
// stream; EC_COMPLETE follows once the filter runs. The bytes go into a
// CReplacingFile, which the caller commits after the graph has completed.
#ifndef ZELTDEC_WAVWRITER_H
#define ZELTDEC_WAVWRITER_H

#include <RendererFilter.h>

#include <vector>

class CReplacingFile;
class CWavWriterPin;

class CWavWriter : public CRendererFilter {
public:
  // A new writer holding one reference, or null with *phr set. pFile must
  // outlive the writer.
  static CWavWriter *Create(CReplacingFile *pFile, HRESULT *phr);
  ~CWavWriter() override;

  // --- Results: any time ---------------------------------------------------
  DWORD DataBytes() const { return m_cbData; }  // PCM bytes written so far
  // S_OK, or the first failure to write the file (an HRESULT_FROM_WIN32).
  HRESULT WriteResult();
  // The file is complete: end of stream arrived and the header is final.
  BOOL IsFinished();
  // The connection's format (WAVEFORMATEX, at least 16 bytes), or null.
  const WAVEFORMATEX *ConnectedFormat();

private:
  friend class CWavWriterPin;
  CWavWriter(CReplacingFile *pFile, HRESULT *phr);

  HRESULT StartFile();  // filter lock held, stopped
  // Streaming thread, receive lock held.
  HRESULT WriteSample(IMediaSample *pSample);
  HRESULT FinishFile();
  HRESULT Failed(DWORD dwError);
  CCritSec m_csReceive;
  CWavWriterPin *m_pPin;
  CReplacingFile *m_pFile;
  std::vector<BYTE> m_fmtChunk;  // the fmt chunk's bytes, fixed at StartFile
  volatile DWORD m_cbData;
  HRESULT m_hrWrite;
  BOOL m_bFinished;
};

#endif
