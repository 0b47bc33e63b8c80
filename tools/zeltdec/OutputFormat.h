// The format of what ZeltAudioDecoder delivers, for the output's header.
// On the vendor path the decoder delivers 16-bit PCM at the stream's sample
// rate and channels; the fields of its output type beside those (bits,
// block align, byte rate) are the input header's or a fixed rate and need
// not describe the bytes.
#ifndef ZELTDEC_OUTPUTFORMAT_H
#define ZELTDEC_OUTPUTFORMAT_H

#include <windows.h>
#include <mmreg.h>
#include <string>

// 16-bit PCM at the type's sample rate and channels, every field agreeing.
WAVEFORMATEX DecodedPcmFormat(const WAVEFORMATEX &wfxType);

// The line saying what was assumed when the type's fields differ from the
// header written; empty when they agree.
std::wstring AssumedFormatNote(const WAVEFORMATEX &wfxType, const WAVEFORMATEX &wfxWritten);

#endif
