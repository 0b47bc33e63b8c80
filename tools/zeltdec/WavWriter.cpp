#include "WavWriter.h"

#include "OutputSink.h"

#include <cstring>
#include <new>

class CWavWriterPin : public CBaseInputPin {
public:
  CWavWriterPin(CWavWriter *pWriter, HRESULT *phr)
      : CBaseInputPin(L"WAV writer input", pWriter, &pWriter->m_csFilter, phr, L"In"),
        m_pWriter(pWriter) {}

  // Uncompressed PCM in a WAVEFORMATEX block. The sizes of its samples
  // need not be right: the header can be told the format the bytes have.
  HRESULT CheckMediaType(const CMediaType *pmt) override {
    if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) ||
        !IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_PCM) ||
        !IsEqualGUID(*pmt->FormatType(), FORMAT_WaveFormatEx) || pmt->FormatLength() < 16) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The header is written as 16-bit PCM of the type's rate and channels:
    // a type that a WAVE header cannot hold that way is refused.
    const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(pmt->Format());
    const bool bDescribable =
        pwfx->nChannels >= 1 && pwfx->nChannels <= 0x7FFF && pwfx->nSamplesPerSec >= 1;
    return pwfx->wFormatTag == WAVE_FORMAT_PCM && bDescribable ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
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

CWavWriter *CWavWriter::Create(COutputSink *pSink, HRESULT *phr) {
  CWavWriter *pWriter = new (std::nothrow) CWavWriter(pSink, phr);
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

CWavWriter::CWavWriter(COutputSink *pSink, HRESULT *phr)
    : CRendererFilter(L"WAV writer", GUID_NULL), m_pPin(nullptr), m_output(pSink),
      m_bFileFormat(false), m_wfxFile(), m_bRoomForRf64(false), m_hrWrite(S_OK),
      m_bFinished(FALSE) {
  *phr = S_OK;
  m_pPin = new (std::nothrow) CWavWriterPin(this, phr);
  if (!m_pPin) *phr = E_OUTOFMEMORY;
  SetInputPin(m_pPin);
}

CWavWriter::~CWavWriter() { delete m_pPin; }

void CWavWriter::SetFileFormat(const WAVEFORMATEX &wfx, bool bRoomForRf64) {
  CAutoLock lock(&m_csFilter);
  m_wfxFile = wfx;
  m_wfxFile.cbSize = 0;
  m_bFileFormat = true;
  m_bRoomForRf64 = bRoomForRf64;
}

ULONGLONG CWavWriter::DataBytes() {
  CAutoLock lock(&m_csReceive);
  return m_output.DataBytes();
}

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
  WAVEFORMATEX wfx = {};
  memcpy(&wfx, mt.Format(), mt.FormatLength() < sizeof(wfx) ? mt.FormatLength() : sizeof(wfx));
  wfx.cbSize = 0;  // PCM: a 16-byte fmt chunk
  m_hrWrite = S_OK;
  m_bFinished = FALSE;
  if (!m_output.Begin(m_bFileFormat ? m_wfxFile : wfx, m_bRoomForRf64)) {
    return Failed(m_output.LastError());
  }
  return S_OK;
}

HRESULT CWavWriter::WriteSample(IMediaSample *pSample) {
  if (FAILED(m_hrWrite)) return m_hrWrite;
  BYTE *pData = nullptr;
  const HRESULT hr = pSample->GetPointer(&pData);
  if (FAILED(hr)) return hr;
  const DWORD cb = static_cast<DWORD>(pSample->GetActualDataLength());
  return m_output.Write(pData, cb) ? S_OK : Failed(m_output.LastError());
}

HRESULT CWavWriter::FinishFile() {
  if (FAILED(m_hrWrite)) return m_hrWrite;
  if (!m_output.Finish()) return Failed(m_output.LastError());
  m_bFinished = TRUE;
  EndOfStreamArrived();
  return S_OK;
}
