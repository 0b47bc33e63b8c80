// The transform's entry in Media Foundation's registry of transforms, where
// MFTEnumEx and the pipelines built on it look decoders up.
#ifndef ZELT_MFTREGISTRATION_H
#define ZELT_MFTREGISTRATION_H

#include <windows.h>

// Category audio decoder, vendor audio in, PCM out. Where Media Foundation
// is absent there is nothing to register with: S_OK, and the trace says so.
HRESULT RegisterDecoderMft(const WCHAR *pszName);
// Removes the entry; one that is not there is no failure.
HRESULT UnregisterDecoderMft();

#endif
