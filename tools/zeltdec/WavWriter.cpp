#include "WavWriter.h"

#include "FileIo.h"
#include "WaveFile.h"

#include <new>

class CWavWriterPin : public CBaseInputPin {
public:
  CWavWriterPin(CWavWriter *pWriter, HRESULT *phr)
      : CBaseInputPin(L"WAV writer input", pWriter, &pWriter->m_csFilter, phr, L"In"),
        m_pWriter(pWriter) {}

  // Uncompressed PCM in a WAVEFORMATEX block: what a WAVE file holds as is.
  HRESULT CheckMediaType(const CMediaType *pmt) override {
    if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) ||
        !IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_PCM) ||
        !IsEqualGUID(*pmt->FormatType(), FORMAT_WaveFormatEx) || pmt->FormatLength() < 16) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(pmt->Format());
    return pwfx->wFormatTag == WAVE_FORMAT_PCM && pwfx->nBlockAlign != 0 ? S_OK
                                                                         : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // Called while stopped, when no sample can arrive: no receive lock (it
  // would be taken after the filter lock, the reverse of FinishFile's order).
  HRESULT Active() override { return m_pWriter->StartFile(); }

  STDMETHODIMP Receive(IMediaSample *pSample) override {
    CAutoLock lock(&m_pWriter->m_csReceive);
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    return hr == S_OK ? m_pWriter->WriteSample(pSample) : hr;
  }

  STDMETHODIMP EndOfStream() override {
    CAutoLock lock(&m_pWriter->m_csReceive);
    const HRESULT hr = CheckStreaming();
    return hr == S_OK ? m_pWriter->FinishFile() : hr;
  }

private:
  CWavWriter *const m_pWriter;
};

CWavWriter *CWavWriter::Create(CReplacingFile *pFile, HRESULT *phr) {
  CWavWriter *pWriter = new (std::nothrow) CWavWriter(pFile, phr);
  if (!pWriter) {
    *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (FAILED(*phr)) {
    delete pWriter;
    return nullptr;
  }
  pWriter->NonDelegatingAddRef();
  return pWriter;
}

CWavWriter::CWavWriter(CReplacingFile *pFile, HRESULT *phr)
    : CRendererFilter(L"WAV writer", GUID_NULL), m_pPin(nullptr), m_pFile(pFile), m_cbData(0),
      m_hrWrite(S_OK), m_bFinished(FALSE) {
  *phr = S_OK;
  m_pPin = new (std::nothrow) CWavWriterPin(this, phr);
  if (!m_pPin) *phr = E_OUTOFMEMORY;
  SetInputPin(m_pPin);
}

CWavWriter::~CWavWriter() { delete m_pPin; }

HRESULT CWavWriter::WriteResult() {
  CAutoLock lock(&m_csReceive);
  return m_hrWrite;
}

BOOL CWavWriter::IsFinished() {
  CAutoLock lock(&m_csReceive);
  return m_bFinished;
}

const WAVEFORMATEX *CWavWriter::ConnectedFormat() {
  CAutoLock lock(&m_csFilter);
  return m_pPin->IsConnected()
             ? reinterpret_cast<const WAVEFORMATEX *>(m_pPin->CurrentMediaType().Format())
             : nullptr;
}

HRESULT CWavWriter::Failed(DWORD dwError) {
  m_hrWrite = HRESULT_FROM_WIN32(dwError);
  NotifyEvent(EC_ERRORABORT, m_hrWrite, 0);
  return m_hrWrite;
}

// Each run writes the file anew: header with empty data, sizes fixed later.
HRESULT CWavWriter::StartFile() {
  const CMediaType &mt = m_pPin->CurrentMediaType();
  const WAVEFORMATEX &wfx = *reinterpret_cast<const WAVEFORMATEX *>(mt.Format());
  m_fmtChunk.assign(mt.Format(), mt.Format() + FormatChunkSize(wfx));
  m_cbData = 0;
  m_hrWrite = S_OK;
  m_bFinished = FALSE;
  const std::vector<BYTE> header =
      MakeWaveHeader(m_fmtChunk.data(), static_cast<DWORD>(m_fmtChunk.size()), 0);
  if (!m_pFile->Truncate() || !m_pFile->Write(header.data(), static_cast<DWORD>(header.size()))) {
    return Failed(m_pFile->LastError());
  }
  return S_OK;
}

HRESULT CWavWriter::WriteSample(IMediaSample *pSample) {
  if (FAILED(m_hrWrite)) return m_hrWrite;
  BYTE *pData = nullptr;
  const HRESULT hr = pSample->GetPointer(&pData);
  if (FAILED(hr)) return hr;
  const DWORD cb = static_cast<DWORD>(pSample->GetActualDataLength());
  if (cb > MaxWaveData(static_cast<DWORD>(m_fmtChunk.size())) - m_cbData) {
    return Failed(ERROR_FILE_TOO_LARGE);
  }
  if (!m_pFile->Write(pData, cb)) return Failed(m_pFile->LastError());
  m_cbData = m_cbData + cb;
  return S_OK;
}

HRESULT CWavWriter::FinishFile() {
  if (FAILED(m_hrWrite)) return m_hrWrite;
  const BYTE pad = 0;
  const std::vector<BYTE> header =
      MakeWaveHeader(m_fmtChunk.data(), static_cast<DWORD>(m_fmtChunk.size()), m_cbData);
  if (((m_cbData & 1) && !m_pFile->Write(&pad, 1)) ||
      !m_pFile->WriteAt(0, header.data(), static_cast<DWORD>(header.size()))) {
    return Failed(m_pFile->LastError());
  }
  m_bFinished = TRUE;
  EndOfStreamArrived();
  return S_OK;
}
