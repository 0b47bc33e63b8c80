/*
 * Builds a one-line description of a wave format in the caller's buffer; snprintf cuts text longer
 * than cch - 1 characters and still terminates it.
 */
#include "WaveFormatText.h"

#include <stdio.h>

#include "ZeltUids.h"

namespace {

const char *TagName(WORD wTag) {
  switch (wTag) {
  case WAVE_FORMAT_VENDOR:
    return "vendor audio";
  case WAVE_FORMAT_PCM:
    return "PCM";
  case WAVE_FORMAT_MULAW:
    return "mu-law";
  case WAVE_FORMAT_ALAW:
    return "A-law";
  case WAVE_FORMAT_ADPCM:
    return "MS ADPCM";
  default:
    // Tags without a name share this word; the hexadecimal tag in the finished line tells them
    // apart.
    return "audio";
  }
}

}  // namespace

void DescribeWaveFormat(const WAVEFORMATEX &wfx, char *psz, size_t cch) {
  if (wfx.wFormatTag == 0) {
    snprintf(psz, cch, "none");
    return;
  }
  char szChannels[16];
  if (wfx.nChannels == 1 || wfx.nChannels == 2) {
    snprintf(szChannels, sizeof(szChannels), "%s", wfx.nChannels == 1 ? "mono" : "stereo");
  } else {
    // The largest WORD gives "65535 channels", 14 characters and the terminator, which fits the
    // 16.
    snprintf(szChannels, sizeof(szChannels), "%u channels", unsigned{wfx.nChannels});
  }
  snprintf(psz, cch, "%s (tag 0x%04X), %lu Hz, %s, %u-bit, %lu bytes/s", TagName(wfx.wFormatTag),
           unsigned{wfx.wFormatTag}, wfx.nSamplesPerSec, szChannels, unsigned{wfx.wBitsPerSample},
           wfx.nAvgBytesPerSec);
}
