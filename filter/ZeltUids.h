// Identifiers of the ZeltAudioDecoder filter and of the vendor audio type.
// Defined once, in ZeltUids.cpp of the audiofilter library.
#ifndef ZELT_ZELTUIDS_H
#define ZELT_ZELTUIDS_H

#include <windows.h>
#include <guiddef.h>

#ifndef WAVE_FORMAT_VENDOR
#define WAVE_FORMAT_VENDOR 0x6B68
#endif

// {42EAC2C1-B384-460D-90BA-1E6BC7DCFAE5}
DEFINE_GUID(CLSID_ZeltAudioDecoder, 0x42EAC2C1, 0xB384, 0x460D, 0x90, 0xBA, 0x1E, 0x6B, 0xC7,
            0xDC, 0xFA, 0xE5);

// The subtype of WAVE_FORMAT_VENDOR: {00006B68-0000-0010-8000-00AA00389B71}
DEFINE_GUID(MEDIASUBTYPE_VendorAudio, WAVE_FORMAT_VENDOR, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA,
            0x00, 0x38, 0x9B, 0x71);

#endif
