// What the filter and the transform share of their status: the reading
// (IZeltDecoderStatus::GetStatus) of a published block completed with what
// is read live, the start of a stream's counts and the counting of inputs
// and outputs. Nothing here waits for a decoder's lock or calls out.
#ifndef ZELT_DECODERSTATUS_H
#define ZELT_DECODERSTATUS_H

#include "AudioConverter.h"
#include "StatusBlock.h"
#include "StreamTimeline.h"

// The block as published, with the port, the host, the library, the
// silence's length and the converter's counts read now.
HRESULT ReadDecoderStatus(const CStatusBlock &block, const CAudioConverter &converter,
                          ZeltDecoderStatus *pStatus);
// While nothing streams: every count of the stream, the converter's too,
// back to 0.
void StartStreamStatus(CStatusBlock *pBlock, CAudioConverter *pConverter);
void CountStatusInput(CStatusBlock *pBlock, LONG cbInput, bool bSilence);
// cbFilled bytes more in one of the output's counters (cbPcmDelivered,
// cbSilence, cbPassedThrough), and where the timeline now stands.
void CountStatusOutput(CStatusBlock *pBlock, LONGLONG ZeltDecoderStatus::*pcbCounter, LONG cbFilled,
                       const CStreamTimeline &timeline);

#endif
