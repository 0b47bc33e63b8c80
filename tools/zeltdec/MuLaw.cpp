/*
 * Compresses samples one by one, with no state carried between them.
 */
#include "MuLaw.h"

BYTE LinearToMuLaw(SHORT sample) {
  const int kBias = 0x84;
  const int kClip = 32635;
  int magnitude = sample;
  int sign = 0;
  if (magnitude < 0) {
    magnitude = -magnitude;
    sign = 0x80;
  }
  if (magnitude > kClip) magnitude = kClip;
  magnitude += kBias;
  // Segment: how far the top bit of the biased magnitude lies above bit 7.
  int segment = 0;
  // Sample 1000 becomes 1132: 1132 >> 8 is 4, so segment 3; (1132 >> 6) & 15 is 1; the code is
  // ~0x31, 0xCE.
  for (int top = magnitude >> 8; top; top >>= 1) ++segment;
  const int mantissa = (magnitude >> (segment + 3)) & 0x0F;
  return static_cast<BYTE>(~(sign | (segment << 4) | mantissa));
}

void EncodeMuLaw(const BYTE *pPcm, DWORD cSamples, BYTE *pCodes) {
  for (DWORD i = 0; i < cSamples; ++i) {
    pCodes[i] = LinearToMuLaw(static_cast<SHORT>(pPcm[2 * i] | (pPcm[2 * i + 1] << 8)));
  }
}
