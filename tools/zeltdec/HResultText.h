// HRESULTs in messages: the symbolic name where known, the code, and text.
#ifndef ZELTDEC_HRESULTTEXT_H
#define ZELTDEC_HRESULTTEXT_H

#include <windows.h>
#include <string>

// "VFW_E_CANNOT_CONNECT (0x80040217): no combination of intermediate
// filters could make the connection"; the system's text for codes not in
// the table.
std::wstring HResultText(HRESULT hr);

#endif
