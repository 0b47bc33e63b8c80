#include "WaveProbe.h"

#include "ByteInput.h"
#include "WaveLayout.h"

// A file that is no usable WAVE file is described all the same: a fmt
// chunk read says what it claims to be.
BOOL ProbeWave(const std::wstring &path, CWaveProbe *pProbe, DWORD *pdwError) {
  *pProbe = CWaveProbe();
  CByteInput input;
  if (!input.Open(CFileName(path))) {
    *pdwError = GetLastError();
    return FALSE;
  }
  CWaveLayout layout;
  const bool bUsable = ReadWaveLayout(&input, true, &layout).empty();
  pProbe->m_bWave = !layout.m_format.empty();
  if (pProbe->m_bWave) {
    pProbe->m_wFormatTag = layout.Wfx().wFormatTag;
    pProbe->m_nAvgBytesPerSec = layout.Wfx().nAvgBytesPerSec;
  }
  pProbe->m_cbData = bUsable ? layout.m_cbData : 0;
  pProbe->m_bComplete = bUsable && layout.m_bComplete;
  return TRUE;
}
