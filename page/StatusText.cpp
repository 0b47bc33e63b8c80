/*
 * Turns one status record and the trace setting into labelled lines ending in CR LF, the line
 * break a Windows edit control needs. StatusText fixes the order of the lines and Line lays each
 * one out, while the other helpers put modes, formats, durations and the trace's source into
 * words. Nothing is kept between calls, so equal input gives equal text, which lets a caller
 * compare two results to see whether anything changed.
 */
#include "StatusText.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "WaveFormatText.h"

namespace {

const double kHundredNsPerSecond = 10000000.0;

std::wstring Line(const wchar_t *pszLabel, const wchar_t *pszFormat, ...) {
  // Room for a full path and some words around it. The line's buffer adds 32 for the padded label,
  // CR LF and the terminator.
  wchar_t szValue[MAX_PATH + 64];
  va_list args;
  va_start(args, pszFormat);
  vswprintf(szValue, ARRAYSIZE(szValue), pszFormat, args);
  va_end(args);
  wchar_t szLine[ARRAYSIZE(szValue) + 32];
  // Labels are padded to 16 characters so that the values line up in a fixed font. The longest,
  // "Passed through:", has 15 and leaves one blank; one of 16 or more would touch its value.
  swprintf(szLine, ARRAYSIZE(szLine), L"%-16ls%ls\r\n", pszLabel, szValue);
  return szLine;
}

const wchar_t *ModeText(DWORD dwMode) {
  switch (dwMode) {
  case ZELT_MODE_VENDOR:
    return L"decoding with the vendor library";
  case ZELT_MODE_ACM:
    return L"decoding with an ACM codec";
  case ZELT_MODE_PASS_THROUGH:
    return L"passing the input through: no decoder opened";
  default:
    return L"not connected";
  }
}

std::wstring FormatText(const WAVEFORMATEX &wfx) {
  char sz[128];
  DescribeWaveFormat(wfx, sz, sizeof(sz));
  // Widens char by char, with no code page conversion, which suits plain ASCII text.
  return std::wstring(sz, sz + strlen(sz));
}

double Seconds(LONGLONG cb, DWORD nAvgBytesPerSec) {
  // An unconnected filter can have a zeroed format, so a rate of 0 gives 0.0 instead of a division
  // by zero. 352800 bytes at 176400 bytes per second give 2.0.
  return nAvgBytesPerSec ? static_cast<double>(cb) / nAvgBytesPerSec : 0.0;
}

std::wstring TraceText(const CTraceSetting &trace) {
  // A null source means that nothing set the trace; the code below needs the pointer.
  if (!trace.m_pszSource) return L"off (neither ZELT_TRACE nor the registry value Trace is set)";
  std::wstring text = trace.m_bOn ? L"on" : L"off";
  text += L", set by the ";
  text.append(trace.m_pszSource, trace.m_pszSource + strlen(trace.m_pszSource));
  if (!trace.m_file.empty()) text += L", appended to " + trace.m_file;
  return text;
}

}  // namespace

std::wstring StatusText(const ZeltDecoderStatus &s, const CTraceSetting &trace) {
  const DWORD nOut = s.wfxOutput.nAvgBytesPerSec;
  std::wstring text;
  text += Line(L"Filter:", L"ZeltAudioDecoder[%lu]", s.dwInstance);
  text += Line(L"Mode:", L"%ls", ModeText(s.dwMode));
  text += Line(L"Library:", L"%ls (%ls)", s.szLibraryPath[0] ? s.szLibraryPath : L"not found",
               s.szLibraryVersion[0] ? s.szLibraryVersion : L"no version resource");
  text +=
      s.nPort == ZELT_STATUS_NO_PORT ? Line(L"Port:", L"none") : Line(L"Port:", L"%ld", s.nPort);
  text += s.dwHostProcessId
              ? Line(L"Host process:", L"ZeltVendorHost.exe, pid %lu", s.dwHostProcessId)
              : Line(L"Host process:", L"none");
  // Line's arguments are not type-checked, so a std::wstring must go in as c_str(). The temporary
  // string lives until the whole statement is done.
  text += Line(L"Input:", L"%ls", FormatText(s.wfxInput).c_str());
  text += Line(L"Output:", L"%ls", FormatText(s.wfxOutput).c_str());
  text += L"\r\nSince the stream started\r\n";
  text += Line(L"Input:", L"%lld samples, %lld bytes", s.cInputSamples, s.cbInput);
  text += Line(L"PCM delivered:", L"%lld bytes, %.2f s", s.cbPcmDelivered,
               Seconds(s.cbPcmDelivered, nOut));
  // The silence's seconds come from its own millisecond count, not from the bytes and the output
  // rate: 1500 reads as 1.50 s.
  text += Line(L"Silence:", L"%lld bytes, %.2f s, for %lld inputs that gave nothing in time",
               s.cbSilence, static_cast<double>(s.msSilence) / 1000.0, s.cSilenceSamples);
  text += Line(L"Passed through:", L"%lld bytes", s.cbPassedThrough);
  text += Line(L"Refused offers:", L"%lld", s.cRefusedOffers);
  text += Line(L"Waits run out:", L"%lld", s.cWaitsTimedOut);
  text += Line(L"Drains:", L"%lld, the longest %.3f s", s.cDrains,
               static_cast<double>(s.msLongestDrain) / 1000.0);
  // Without an anchor the two times are left out. They count in units of 100 ns, so 25000000 reads
  // as 2.500 s.
  text += s.bAnchored ? Line(L"Timeline:", L"origin %.3f s, next sample at %.3f s",
                             static_cast<double>(s.tOrigin) / kHundredNsPerSecond,
                             static_cast<double>(s.tPosition) / kHundredNsPerSecond)
                      : Line(L"Timeline:", L"no origin yet");
  text += L"\r\n" + Line(L"Trace:", L"%ls", TraceText(trace).c_str());
  return text;
}
