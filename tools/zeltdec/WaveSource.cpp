#include "WaveSource.h"

#include <GraphUtil.h>

#include <algorithm>

REFERENCE_TIME ByteTime(const WAVEFORMATEX &wfx, ULONGLONG cbOffset) {
  return static_cast<REFERENCE_TIME>(cbOffset * 10000000ULL / wfx.nAvgBytesPerSec);
}

// FOURCCMap: the subtype {tag-0000-0010-8000-00AA00389B71} of a format tag.
static GUID SubtypeOfTag(WORD wTag) {
  GUID subtype = MEDIASUBTYPE_PCM;
  subtype.Data1 = wTag;
  return subtype;
}

CMemorySource *CreateWaveSource(const CWaveImage &wave, DWORD msPerSample, LONG *pcSamples,
                                HRESULT *phr) {
  const WAVEFORMATEX &wfx = wave.Wfx();
  const DWORD cbBlock = std::max<DWORD>(wfx.nBlockAlign, 1);
  const ULONGLONG cbWanted = static_cast<ULONGLONG>(wfx.nAvgBytesPerSec) * msPerSample / 1000;
  const DWORD cbSample = static_cast<DWORD>(std::max<ULONGLONG>(cbWanted / cbBlock, 1) * cbBlock);

  std::vector<CMemorySample> samples;
  samples.reserve(wave.m_cbData / cbSample + 1);
  for (DWORD cbOffset = 0; cbOffset < wave.m_cbData; cbOffset += cbSample) {
    const DWORD cb = std::min(cbSample, wave.m_cbData - cbOffset);
    CMemorySample sample;
    sample.m_data.assign(wave.m_pData + cbOffset, wave.m_pData + cbOffset + cb);
    sample.m_bTimeValid = TRUE;
    sample.m_tStart = ByteTime(wfx, cbOffset);
    sample.m_tStop = ByteTime(wfx, static_cast<ULONGLONG>(cbOffset) + cb);
    samples.push_back(std::move(sample));
  }
  *pcSamples = static_cast<LONG>(samples.size());

  CMediaType mt;
  *phr = MakeWaveType(&wfx, SubtypeOfTag(wfx.wFormatTag), &mt);
  if (FAILED(*phr)) return nullptr;
  CMemorySource *pSource = CMemorySource::Create(phr);
  if (!pSource) return nullptr;
  *phr = pSource->SetMediaType(mt);
  if (FAILED(*phr)) {
    pSource->Release();
    return nullptr;
  }
  pSource->SetSamples(std::move(samples));
  return pSource;
}
