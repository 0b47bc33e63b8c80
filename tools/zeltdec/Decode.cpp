// zeltdec decode: a vendor stream file through our source, ZeltAudioDecoder
// and our WAV writer, in the runtime's filter graph without a clock.
#include "Commands.h"

#include "ComInit.h"
#include "Console.h"
#include "DecodeFile.h"
#include "FileIo.h"
#include "FilterModule.h"
#include "HResultText.h"
#include "WavWriter.h"
#include "WaveSource.h"
#include "ZeltUids.h"

#include <GraphUtil.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

const long kPollMs = 100;
// The decoder waits up to 2 s for a sample's first frame; this bound only
// catches a graph that has stopped moving.
const DWORD kTimeoutMarginMs = 30000;
const DWORD kTimeoutPerInputMs = 2;

void Check(HRESULT hr, const wchar_t *pWhat) {
  if (FAILED(hr)) Fail(ZELTDEC_GRAPH, L"%ls: %ls", pWhat, HResultText(hr).c_str());
}

template <class T> void Query(IUnknown *pUnknown, REFIID riid, ComPtr<T> &p, const wchar_t *pWhat) {
  Check(pUnknown->QueryInterface(riid, reinterpret_cast<void **>(p.ReleaseAndGetAddressOf())),
        pWhat);
}

// A bar redrawn in place on stderr; nothing when disabled.
class CProgressBar : public CDecodeMonitor {
public:
  explicit CProgressBar(bool bEnabled) : m_line(bEnabled), m_nShown(-1) {}

  void Progress(double dFraction) override {
    const int nPercent = static_cast<int>(dFraction * 100 + 0.5);
    if (nPercent == m_nShown) return;
    m_nShown = nPercent;
    const int kWidth = 40;
    const int nFilled = nPercent * kWidth / 100;
    m_line.Show(Format(L"decoding [%ls%ls] %3d%%", std::wstring(nFilled, L'#').c_str(),
                       std::wstring(kWidth - nFilled, L'.').c_str(), nPercent));
  }

  bool Stopping() override { return false; }

  void Clear() {
    m_line.Clear();
    m_nShown = -1;
  }

private:
  CStatusLine m_line;
  int m_nShown;
};

CWaveImage ParseVendorStream(const CFileName &in, const std::vector<BYTE> &bytes) {
  const wchar_t *const pShown = in.Shown();
  CWaveImage wave;
  const std::wstring error = ParseWave(bytes.data(), bytes.size(), &wave);
  if (!error.empty()) Fail(ZELTDEC_INPUT, L"%ls: %ls", pShown, error.c_str());
  const WAVEFORMATEX &wfx = wave.Wfx();
  if (wfx.wFormatTag != WAVE_FORMAT_VENDOR) {
    Fail(ZELTDEC_INPUT, L"%ls: format tag 0x%04X is not a vendor stream (tag 0x%04X expected)",
         pShown, wfx.wFormatTag, WAVE_FORMAT_VENDOR);
  }
  if (wfx.nAvgBytesPerSec == 0 || wfx.nSamplesPerSec == 0 || wfx.nChannels == 0) {
    Fail(ZELTDEC_INPUT, L"%ls: the format gives no rate (%lu bytes/s, %lu Hz, %u channels)", pShown,
         wfx.nAvgBytesPerSec, wfx.nSamplesPerSec, wfx.nChannels);
  }
  return wave;
}

// The input as a source filter. The source keeps its own copy of the
// samples, so the file's bytes are freed on return.
ComPtr<CMemorySource> LoadSource(const CFileName &in, DWORD msPerSample, LONG *pcSamples,
                                 double *pdSeconds) {
  const std::vector<BYTE> bytes = ReadWholeFile(in);
  const CWaveImage wave = ParseVendorStream(in, bytes);
  *pdSeconds = static_cast<double>(wave.m_cbData) / wave.Wfx().nAvgBytesPerSec;
  HRESULT hr = S_OK;
  ComPtr<CMemorySource> pSource;
  pSource.Attach(CreateWaveSource(wave, msPerSample, pcSamples, &hr));
  Check(hr, L"cannot create the source");
  return pSource;
}

// Source -> ZeltAudioDecoder -> WAV writer. Destroying it stops a graph
// still running and releases every filter.
class CDecodeGraph {
public:
  CDecodeGraph(ComPtr<CMemorySource> pSource, LONG cSamples, CReplacingFile *pFile)
      : m_pSource(std::move(pSource)), m_cSamples(cSamples), m_bRunning(false) {
    Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                           reinterpret_cast<void **>(m_pGraph.GetAddressOf())),
          L"cannot create the filter graph");
    Query(m_pGraph.Get(), IID_IMediaControl, m_pControl, L"the filter graph has no IMediaControl");
    Query(m_pGraph.Get(), IID_IMediaEvent, m_pEvent, L"the filter graph has no IMediaEvent");
    HRESULT hr = S_OK;
    m_pWriter.Attach(CWavWriter::Create(pFile, &hr));
    Check(hr, L"cannot create the WAV writer");
    Check(m_pGraph->AddFilter(m_pSource.Get(), L"Vendor stream source"), L"cannot add the source");
    Check(m_pGraph->AddFilter(m_pWriter.Get(), L"WAV writer"), L"cannot add the WAV writer");
  }

  ~CDecodeGraph() {
    if (m_bRunning) m_pControl->Stop();
  }

  // Through the registry by intelligent connect when the filter is
  // registered; otherwise, or when that fails, straight from the DLL beside
  // the program. Returns where the decoder came from.
  const wchar_t *Connect(CFilterModule *pModule) {
    if (!RegisteredServerPath().empty() &&
        SUCCEEDED(m_pGraph->Connect(m_pSource->OutputPin(), m_pWriter->InputPin()))) {
      if (!GraphHoldsDecoder()) {
        Fail(ZELTDEC_GRAPH,
             L"intelligent connect decoded the stream with another filter than ZeltAudioDecoder");
      }
      return L"registered filter";
    }
    ComPtr<IBaseFilter> pDecoder;
    pDecoder.Attach(pModule->CreateDecoder());
    Check(m_pGraph->AddFilter(pDecoder.Get(), L"ZeltAudioDecoder"), L"cannot add ZeltAudioDecoder");
    Check(ConnectFilters(m_pGraph.Get(), m_pSource.Get(), pDecoder.Get()),
          L"cannot connect the source to ZeltAudioDecoder");
    Check(ConnectFilters(m_pGraph.Get(), pDecoder.Get(), m_pWriter.Get()),
          L"cannot connect ZeltAudioDecoder to the WAV writer");
    return L"ZeltAudioDecodeFilter.dll beside zeltdec.exe";
  }

  // Runs until EC_COMPLETE and stops; the wall-clock seconds it took.
  double Run(DWORD dwTimeoutMs, CDecodeMonitor *pMonitor) {
    Check(RemoveGraphClock(m_pGraph.Get()), L"cannot turn the graph's clock off");
    LARGE_INTEGER liFrequency, liStart, liEnd;
    QueryPerformanceFrequency(&liFrequency);
    QueryPerformanceCounter(&liStart);
    const DWORD dwStart = GetTickCount();
    Check(m_pControl->Run(), L"cannot run the graph");
    m_bRunning = true;
    while (!TakeEvent()) {
      if (pMonitor->Stopping()) Fail(ZELTDEC_INTERRUPTED, L"interrupted");
      pMonitor->Progress(m_cSamples ? static_cast<double>(m_pSource->DeliveredCount()) / m_cSamples
                                    : 1.0);
      if (GetTickCount() - dwStart > dwTimeoutMs) {
        Fail(ZELTDEC_GRAPH, L"decoding did not finish within %lu s (%ld of %ld samples delivered)",
             dwTimeoutMs / 1000, m_pSource->DeliveredCount(), m_cSamples);
      }
    }
    QueryPerformanceCounter(&liEnd);
    pMonitor->Progress(1.0);
    m_bRunning = false;
    Check(m_pControl->Stop(), L"cannot stop the graph");
    return static_cast<double>(liEnd.QuadPart - liStart.QuadPart) / liFrequency.QuadPart;
  }

  CWavWriter *Writer() { return m_pWriter.Get(); }

private:
  // One event within the poll interval: true on EC_COMPLETE, throws on a
  // graph error.
  bool TakeEvent() {
    long lCode;
    LONG_PTR lParam1, lParam2;
    if (FAILED(m_pEvent->GetEvent(&lCode, &lParam1, &lParam2, kPollMs))) return false;
    m_pEvent->FreeEventParams(lCode, lParam1, lParam2);
    const HRESULT hr = static_cast<HRESULT>(lParam1);
    switch (lCode) {
    case EC_COMPLETE:
      Check(hr, L"the graph completed with an error");
      return true;
    case EC_ERRORABORT:
    case EC_ERRORABORTEX:
    case EC_STREAM_ERROR_STOPPED:
      CheckWriter();
      Check(FAILED(hr) ? hr : E_FAIL, L"decoding stopped");
      return false;
    case EC_USERABORT:
      Fail(ZELTDEC_GRAPH, L"decoding aborted");
    default:
      return false;
    }
  }

  void CheckWriter() {
    const HRESULT hr = m_pWriter->WriteResult();
    if (FAILED(hr)) Fail(ZELTDEC_OUTPUT, L"cannot write the output: %ls", HResultText(hr).c_str());
  }

  bool GraphHoldsDecoder() {
    ComPtr<IEnumFilters> pEnum;
    if (FAILED(m_pGraph->EnumFilters(pEnum.GetAddressOf()))) return false;
    ComPtr<IBaseFilter> pFilter;
    while (pEnum->Next(1, pFilter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
      CLSID clsid;
      if (SUCCEEDED(pFilter->GetClassID(&clsid)) && IsEqualCLSID(clsid, CLSID_ZeltAudioDecoder))
        return true;
    }
    return false;
  }

  ComPtr<IGraphBuilder> m_pGraph;
  ComPtr<IMediaControl> m_pControl;
  ComPtr<IMediaEvent> m_pEvent;
  ComPtr<CMemorySource> m_pSource;
  ComPtr<CWavWriter> m_pWriter;
  const LONG m_cSamples;
  bool m_bRunning;
};

}  // namespace

std::wstring DescribePcm(const WAVEFORMATEX &wfx) {
  const std::wstring channels = wfx.nChannels == 1   ? std::wstring(L"mono")
                                : wfx.nChannels == 2 ? std::wstring(L"stereo")
                                                     : Format(L"%u-channel", wfx.nChannels);
  return Format(L"%lu Hz %ls %u-bit PCM", wfx.nSamplesPerSec, channels.c_str(), wfx.wBitsPerSample);
}

CDecodeResult DecodeFile(const CFileName &in, const CFileName &out, DWORD msPerSample,
                         CFilterModule *pModule, CDecodeMonitor *pMonitor) {
  CDecodeResult result = {};
  LONG cSamples = 0;
  ComPtr<CMemorySource> pSource = LoadSource(in, msPerSample, &cSamples, &result.m_dInputSeconds);
  pMonitor->BeforeOutput();
  CReplacingFile file(out);
  CComInit com;
  CDecodeGraph graph(std::move(pSource), cSamples, &file);
  result.m_pOrigin = graph.Connect(pModule);
  const DWORD dwTimeoutMs =
      kTimeoutMarginMs + static_cast<DWORD>(result.m_dInputSeconds * 1000 * kTimeoutPerInputMs);
  result.m_dSeconds = graph.Run(dwTimeoutMs, pMonitor);

  CWavWriter *pWriter = graph.Writer();
  const HRESULT hrWrite = pWriter->WriteResult();
  if (FAILED(hrWrite)) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", out.Shown(), HResultText(hrWrite).c_str());
  }
  if (!pWriter->IsFinished()) Fail(ZELTDEC_GRAPH, L"the graph completed before the stream ended");
  result.m_wfxOut = *pWriter->ConnectedFormat();
  result.m_cbOut = pWriter->DataBytes();
  file.Commit();
  return result;
}

int RunDecode(const CDecodeOptions &options) {
  CFilterModule module;  // outlives the graph and the filter made from it
  CProgressBar bar(options.m_bForceProgress || IsTerminal(GetStdHandle(STD_ERROR_HANDLE)));
  const CDecodeResult result =
      DecodeFile(options.m_in, options.m_out, options.m_msPerSample, &module, &bar);
  bar.Clear();
  const double dInputSeconds = result.m_dInputSeconds;
  const double dSeconds = result.m_dSeconds;
  const wchar_t *pOrigin = result.m_pOrigin;
  const WAVEFORMATEX wfxOut = result.m_wfxOut;
  const DWORD cbOut = result.m_cbOut;

  const double dOutputSeconds =
      wfxOut.nAvgBytesPerSec ? static_cast<double>(cbOut) / wfxOut.nAvgBytesPerSec : 0;
  WriteOut(Format(
      L"decoded %ls: input %.3f s, output %lu bytes = %.3f s of %ls, %.1fx real time (%ls) -> "
      L"%ls\n",
      options.m_in.Shown(), dInputSeconds, cbOut, dOutputSeconds, DescribePcm(wfxOut).c_str(),
      dSeconds > 0 ? dInputSeconds / dSeconds : 0.0, pOrigin, options.m_out.Shown()));
  return ZELTDEC_OK;
}
