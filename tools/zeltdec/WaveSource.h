// The file source of the decode graph: a CMemorySource that pushes a WAVE
// file's data chunk as time-stamped samples of a fixed duration.
#ifndef ZELTDEC_WAVESOURCE_H
#define ZELTDEC_WAVESOURCE_H

#include <MemorySource.h>

#include "WaveFile.h"

// Stream time of a byte offset at the format's byte rate, in 100 ns units.
REFERENCE_TIME ByteTime(const WAVEFORMATEX &wfx, ULONGLONG cbOffset);

// A source (one reference) for the wave's data in samples of msPerSample
// (whole blocks, at least one; the last one takes the rest), or null with
// *phr set. The media type is audio of the subtype of the format tag.
CMemorySource *CreateWaveSource(const CWaveImage &wave, DWORD msPerSample, LONG *pcSamples,
                                HRESULT *phr);

#endif
