// ITU-T G.711 mu-law compression of 16-bit linear PCM.
#ifndef ZELTDEC_MULAW_H
#define ZELTDEC_MULAW_H

#include <windows.h>

// The mu-law code of one 16-bit sample: magnitude clipped to 32635, biased
// by 0x84, coded as sign, 3-bit segment and 4-bit mantissa, all inverted.
BYTE LinearToMuLaw(SHORT sample);

// Encodes cSamples little-endian 16-bit samples into cSamples codes.
void EncodeMuLaw(const BYTE *pPcm, DWORD cSamples, BYTE *pCodes);

#endif
