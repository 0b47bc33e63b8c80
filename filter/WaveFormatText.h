// A wave format in words, for the trace's connection lines and the
// property page: "vendor audio (tag 0x6B68), 16000 Hz, mono, 16-bit,
// 32000 bytes/s"; "none" for tag 0.
#ifndef ZELT_WAVEFORMATTEXT_H
#define ZELT_WAVEFORMATTEXT_H

#include <windows.h>
#include <mmreg.h>

#include <stddef.h>

void DescribeWaveFormat(const WAVEFORMATEX &wfx, char *psz, size_t cch);

#endif
