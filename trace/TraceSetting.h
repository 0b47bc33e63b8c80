// The trace's setting: on or off, and the file it appends to.
#ifndef ZELT_TRACE_TRACESETTING_H
#define ZELT_TRACE_TRACESETTING_H

#include <windows.h>

#include <string>

struct CTraceSetting {
  bool m_bOn;
  std::wstring m_file;      // of any length; empty: OutputDebugString only
  const char *m_pszSource;  // where the setting came from, for the first line
};

// From ZELT_TRACE when it is set, else from the filter's registry value.
CTraceSetting ReadTraceSetting();
// The setting this process's trace uses: read on the first call of either
// this or a trace line, then kept.
CTraceSetting ProcessTraceSetting();

#endif
