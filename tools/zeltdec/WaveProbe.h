// What the chunk headers of a RIFF WAVE file say, read without loading the
// file: which files of a folder are vendor streams, and whether an output
// left by an earlier run is whole.
#ifndef ZELTDEC_WAVEPROBE_H
#define ZELTDEC_WAVEPROBE_H

#include <windows.h>
#include <string>

struct CWaveProbe {
  bool m_bWave = false;   // RIFF or RF64 WAVE with a fmt chunk
  WORD m_wFormatTag = 0;  // of the first fmt chunk; an extensible one's sub-format tag
  DWORD m_nAvgBytesPerSec = 0;
  ULONGLONG m_cbData = 0;    // what the first data chunk holds
  bool m_bComplete = false;  // fmt and data, every chunk whole, RIFF size = file size

  double Seconds() const { return m_nAvgBytesPerSec ? double(m_cbData) / m_nAvgBytesPerSec : 0; }
};

// FALSE, with the Win32 error in *pdwError, when the file cannot be opened
// or read; any file that can is described, WAVE or not.
BOOL ProbeWave(const std::wstring &path, CWaveProbe *pProbe, DWORD *pdwError);

#endif
