/*
 * Derives a consistent 16-bit PCM header format from a decoder's output type, and words a note
 * when that type's own size fields disagree with it. Rate and channels are copied from the type,
 * so the note compares just the three derived fields.
 */
#include "OutputFormat.h"

#include "Console.h"

WAVEFORMATEX DecodedPcmFormat(const WAVEFORMATEX &wfxType) {
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = wfxType.nChannels;
  wfx.nSamplesPerSec = wfxType.nSamplesPerSec;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(2 * wfx.nChannels);
  // 44100 Hz stereo gives block align 4 and 176400 bytes/s.
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  return wfx;
}

std::wstring AssumedFormatNote(const WAVEFORMATEX &wfxType, const WAVEFORMATEX &wfxWritten) {
  if (wfxType.wBitsPerSample == wfxWritten.wBitsPerSample &&
      wfxType.nBlockAlign == wfxWritten.nBlockAlign &&
      wfxType.nAvgBytesPerSec == wfxWritten.nAvgBytesPerSec) {
    return std::wstring();
  }
  return Format(
      L"the decoder's output type says %u-bit, block align %u, %lu bytes/s; written "
      L"as the 16-bit PCM it delivers at the type's %lu Hz and %u channel(s): block "
      L"align %u, %lu bytes/s",
      wfxType.wBitsPerSample, wfxType.nBlockAlign, wfxType.nAvgBytesPerSec,
      wfxWritten.nSamplesPerSec, wfxWritten.nChannels, wfxWritten.nBlockAlign,
      wfxWritten.nAvgBytesPerSec);
}
