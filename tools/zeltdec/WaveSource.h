// The file source of the decode graph: a CStreamSource that reads a WAVE
// file's data chunk as the graph takes it, in time-stamped samples of a
// fixed duration.
#ifndef ZELTDEC_WAVESOURCE_H
#define ZELTDEC_WAVESOURCE_H

#include <StreamSource.h>

#include "WaveLayout.h"

class CByteInput;

// Stream time of a byte offset at the format's byte rate, in 100 ns units.
REFERENCE_TIME ByteTime(const WAVEFORMATEX &wfx, ULONGLONG cbOffset);

// Reads the data chunk from the input, left at its first byte: samples of
// msPerSample (whole blocks, at least one), the last one what remains.
class CWaveSampleReader : public CSampleReader {
public:
  CWaveSampleReader(CByteInput *pIn, const CWaveLayout &layout, DWORD msPerSample);

  long MaxSampleSize() override { return static_cast<long>(m_cbSample); }
  HRESULT ReadSample(IMediaSample *pSample) override;

  // Any thread.
  ULONGLONG BytesRead() {
    return static_cast<ULONGLONG>(InterlockedCompareExchange64(&m_cbRead, 0, 0));
  }
  DWORD ReadError() const { return m_dwError; }  // of a failed read, else 0

private:
  CByteInput *const m_pIn;
  const WAVEFORMATEX m_wfx;
  const ULONGLONG m_cbData;  // ~0: to the end of the input
  DWORD m_cbSample;
  volatile LONGLONG m_cbRead;
  volatile DWORD m_dwError;
};

// A source (one reference) for the reader's samples, or null with *phr
// set. The media type is audio of the subtype of the format tag.
CStreamSource *CreateWaveSource(const CWaveLayout &layout, CWaveSampleReader *pReader,
                                HRESULT *phr);

#endif
