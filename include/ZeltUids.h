// What a program needs to use the ZeltAudioDecoder filter (and its MFT), and what the
// filter, its converter, the tools and the benchmarks share: the class id,
// the vendor audio type and the rate of the PCM that comes out, and the
// class id of the filter's property page.
// A program defines the GUIDs once, in a source file that includes
// <initguid.h> before this header (the filter's ZeltUids.cpp, zeltdec's Guids.cpp).
#ifndef ZELT_ZELTUIDS_H
#define ZELT_ZELTUIDS_H

#include <windows.h>
#include <guiddef.h>

// WAVE format tag of the vendor-compressed stream the filter takes.
#define WAVE_FORMAT_VENDOR 0x6B68

// nAvgBytesPerSec of the PCM the filter emits and the converter's vendor
// path produces, whatever the input's rate.
#define ZELT_OUTPUT_AVG_BYTES_PER_SEC 32000

// {42EAC2C1-B384-460D-90BA-1E6BC7DCFAE5}, also as text: the name of its key
// under HKEY_CLASSES_ROOT\CLSID.
#define ZELT_CLSID_TEXT L"{42EAC2C1-B384-460D-90BA-1E6BC7DCFAE5}"
DEFINE_GUID(CLSID_ZeltAudioDecoder, 0x42EAC2C1, 0xB384, 0x460D, 0x90, 0xBA, 0x1E, 0x6B, 0xC7, 0xDC,
            0xFA, 0xE5);

// The same decoder as a Media Foundation transform (synchronous audio
// decoder): {6F2B3C1E-58D4-4A7B-9E61-2C8D4B7A0F93}.
DEFINE_GUID(CLSID_ZeltAudioDecoderMft, 0x6F2B3C1E, 0x58D4, 0x4A7B, 0x9E, 0x61, 0x2C, 0x8D, 0x4B,
            0x7A, 0x0F, 0x93);

// The filter's property page: {068960B2-5CD3-436C-8776-2DE12738E477}
DEFINE_GUID(CLSID_ZeltStatusPage, 0x068960B2, 0x5CD3, 0x436C, 0x87, 0x76, 0x2D, 0xE1, 0x27, 0x38,
            0xE4, 0x77);

// The subtype of WAVE_FORMAT_VENDOR: {00006B68-0000-0010-8000-00AA00389B71}
DEFINE_GUID(MEDIASUBTYPE_VendorAudio, WAVE_FORMAT_VENDOR, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA,
            0x00, 0x38, 0x9B, 0x71);

#endif
