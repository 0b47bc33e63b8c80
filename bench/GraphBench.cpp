/*
 * Builds and runs filter graphs that push in-memory samples through one decoder into a counting
 * sink, and measures wall time, CPU time and bytes. CBenchGraph owns the graph: Build must succeed
 * before Start, WaitForComplete or Run is called, while Stop and the destructor cope with a partly
 * built one. RunGraph handles one graph and can snapshot counters at marks in the sink's sample
 * count. RunParallelGraphs builds its graphs before the first one starts, so building stays
 * outside the timed span.
 */
#include "GraphBench.h"

#include <mmreg.h>

#include <memory>

#include "GraphUtil.h"
// Defines the filter's class id here: the filter's own library is not linked.
#include <initguid.h>
#include "ZeltUids.h"

namespace {

// {6A08CF80-0E18-11CF-A24D-0020AFD79767}
const CLSID CLSID_AcmWrapperFilter = {
    0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
// The subtype of a WAVE format tag: {tag-0000-0010-8000-00AA00389B71}.
const GUID kWaveSubtypeBase = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

const DWORD kRunTimeoutMs = 600000;
const REFERENCE_TIME kStreamStart = 10000000;  // positive: the filter shifts and traces
const LONGLONG kVendorBytesPerSecond = 16000;  // one input byte per 16 kHz sample

HMODULE g_hDecoderModule = nullptr;
HMODULE g_hMarkedModule = nullptr;

template <class T> void SafeRelease(T *&p) {
  if (p) p->Release();
  p = nullptr;
}

// Mono 8-bit input: the vendor tag at 16 kHz, or mu-law labelled 8 kHz (the
// only rate at which the platform's codec takes it).
WAVEFORMATEX InputFormat(DecoderPath path) {
  // As zeltdec encode writes it: one byte per sample, 16000 bytes a second.
  if (path != PATH_ACM) return {WAVE_FORMAT_VENDOR, 1, 16000, 16000, 2, 16, 0};
  return {WAVE_FORMAT_MULAW, 1, 8000, 8000, 1, 8, 0};
}

HRESULT InputType(DecoderPath path, CMediaType *pmt) {
  const WAVEFORMATEX wfx = InputFormat(path);
  GUID subtype = kWaveSubtypeBase;
  // WAVE_FORMAT_MULAW, tag 7, gives 00000007-0000-0010-8000-00AA00389B71.
  subtype.Data1 = wfx.wFormatTag;
  return MakeWaveType(&wfx, subtype, pmt);
}

// pszName beside the program, loaded once into *phModule.
HRESULT LoadModuleBeside(const wchar_t *pszName, HMODULE *phModule) {
  // A handle that is already set is reused, so LoadDecoderModule and a later CreateZeltDecoder
  // share one load; a failed load leaves it null and is tried again on the next call.
  if (*phModule) return S_OK;
  wchar_t wszPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, wszPath, MAX_PATH);
  wchar_t *pSlash = cch ? wcsrchr(wszPath, L'\\') : nullptr;
  if (!pSlash) return E_FAIL;
  // The count is the room left after the slash, terminator included: for C:\b\x.exe the name
  // starts at index 5, leaving 255 of 260.
  lstrcpynW(pSlash + 1, pszName, static_cast<int>(MAX_PATH - (pSlash + 1 - wszPath)));
  *phModule = LoadLibraryExW(wszPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return *phModule ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT CreateZeltDecoder(bool bMarked, IBaseFilter **ppFilter) {
  HMODULE *phModule = bMarked ? &g_hMarkedModule : &g_hDecoderModule;
  HRESULT hr = LoadModuleBeside(
      bMarked ? L"ZeltAudioDecodeFilterProfile.dll" : L"ZeltAudioDecodeFilter.dll", phModule);
  if (FAILED(hr)) return hr;
  typedef HRESULT(STDAPICALLTYPE * PFN_GETCLASSOBJECT)(REFCLSID, REFIID, void **);
  // Asking the DLL for its class factory directly works without the filter being registered with
  // COM.
  const PFN_GETCLASSOBJECT pfn = reinterpret_cast<PFN_GETCLASSOBJECT>(
      reinterpret_cast<void *>(GetProcAddress(*phModule, "DllGetClassObject")));
  if (!pfn) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  IClassFactory *pFactory = nullptr;
  hr = pfn(CLSID_ZeltAudioDecoder, IID_IClassFactory, reinterpret_cast<void **>(&pFactory));
  if (FAILED(hr)) return hr;
  hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(ppFilter));
  pFactory->Release();
  return hr;
}

HRESULT CreateDecoder(DecoderPath path, IBaseFilter **ppFilter) {
  if (path != PATH_ACM) return CreateZeltDecoder(path == PATH_ZELT_MARKED, ppFilter);
  return CoCreateInstance(CLSID_AcmWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void **>(ppFilter));
}

void TakePoint(CCollectSink *pSink, CRunPoint *pPoint) {
  pPoint->m_cSamples = pSink->SampleCount();
  SnapshotCounts(&pPoint->m_counts);
  pPoint->m_usage = ProcessUsage();
}

// Polls the sink (1 ms naps, so the poll costs the stream nothing) until it
// has passed both marks.
HRESULT Probe(CCollectSink *pSink, LONG nFrom, LONG nTo, CGraphRun *pRun) {
  const DWORD dwStart = GetTickCount();
  bool bFrom = false;
  // The unsigned difference stays right when the tick count wraps. nTo has to be within what the
  // sink will receive, or the loop runs for the full 600 s.
  while (GetTickCount() - dwStart < kRunTimeoutMs) {
    const LONG n = pSink->SampleCount();
    if (!bFrom && n >= nFrom) {
      TakePoint(pSink, &pRun->m_from);
      bFrom = true;
    }
    // Not an else branch: when one poll finds both marks passed, both points are taken in the same
    // pass.
    if (bFrom && n >= nTo) {
      TakePoint(pSink, &pRun->m_to);
      return S_OK;
    }
    Sleep(1);
  }
  return VFW_E_TIMEOUT;
}

}  // namespace

double OutputShare(const CGraphRun &run) {
  return run.m_cbIn ? static_cast<double>(run.m_cbOut) / (2.0 * static_cast<double>(run.m_cbIn))
                    : 0;
}

HRESULT LoadDecoderModule() {
  return LoadModuleBeside(L"ZeltAudioDecodeFilter.dll", &g_hDecoderModule);
}

std::vector<CMemorySample> MakeSamples(const std::vector<BYTE> &input, size_t cbSample,
                                       size_t cSamples) {
  // Only whole samples are used, so no slice runs past the end: 2000 bytes cut by 640 give 1920,
  // and the offsets go 0, 640, 1280, 0. The input must hold at least one sample, since a cbWrap of
  // 0 would mean a division by zero below.
  const size_t cbWrap = input.size() / cbSample * cbSample;
  // In 100 ns units: 640 bytes give 640 * 10000000 / 16000 = 400000, or 40 ms. Samples for the ACM
  // path get the same stamps, although their type says 8000 bytes a second.
  const REFERENCE_TIME tDuration =
      static_cast<REFERENCE_TIME>(cbSample) * 10000000 / kVendorBytesPerSecond;
  std::vector<CMemorySample> samples(cSamples);
  for (size_t i = 0; i < cSamples; ++i) {
    const BYTE *p = input.data() + (i * cbSample) % cbWrap;
    samples[i].m_data.assign(p, p + cbSample);
    samples[i].m_bTimeValid = TRUE;
    samples[i].m_tStart = kStreamStart + static_cast<REFERENCE_TIME>(i) * tDuration;
    samples[i].m_tStop = samples[i].m_tStart + tDuration;
  }
  return samples;
}

CBenchGraph::~CBenchGraph() {
  // Streaming has to end before the filters it runs through are released. Stop and SafeRelease
  // skip null pointers, so this also cleans up after a failed Build.
  Stop();
  SafeRelease(m_pEvent);
  SafeRelease(m_pControl);
  SafeRelease(m_pGraph);
  SafeRelease(m_pDecoder);
  SafeRelease(m_pSink);
  SafeRelease(m_pSource);
}

HRESULT CBenchGraph::Build(DecoderPath path, std::vector<CMemorySample> samples,
                           GraphAllocators allocators) {
  CMediaType mt;
  HRESULT hr = InputType(path, &mt);
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void **>(&m_pGraph));
  }
  // With no clock, nothing paces the stream to its time stamps, so it runs as fast as the filters
  // allow.
  if (SUCCEEDED(hr)) hr = RemoveGraphClock(m_pGraph);
  if (SUCCEEDED(hr)) m_pSource = CMemorySource::Create(&hr);
  if (SUCCEEDED(hr)) m_pSink = CCollectSink::Create(&hr);
  if (SUCCEEDED(hr)) hr = CreateDecoder(path, &m_pDecoder);
  if (FAILED(hr)) return hr;
  // The type, samples and allocator choice are set before the pins connect, because connecting is
  // when the type and the allocator are agreed.
  m_pSource->SetMediaType(mt);
  m_pSource->SetSamples(std::move(samples));
  m_pSink->SetCountOnly(TRUE);
  m_pSource->SetRuntimeAllocator(allocators == ALLOCATORS_RUNTIME);
  m_pSink->SetRuntimeAllocator(allocators == ALLOCATORS_RUNTIME);
  hr = m_pGraph->AddFilter(m_pSource, L"Source");
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pDecoder, L"Decoder");
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pSink, L"Sink");
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pSource, m_pDecoder, &mt);
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pDecoder, m_pSink);
  if (SUCCEEDED(hr)) {
    hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&m_pControl));
  }
  if (SUCCEEDED(hr)) {
    hr = m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&m_pEvent));
  }
  return hr;
}

HRESULT CBenchGraph::Start() { return m_pControl->Run(); }

HRESULT CBenchGraph::WaitForComplete() {
  long lCode = 0;
  const HRESULT hr = m_pEvent->WaitForCompletion(static_cast<long>(kRunTimeoutMs), &lCode);
  // WaitForCompletion also returns S_OK when the graph ends by an error or user abort, so the
  // event code decides; its own failures, such as the timeout, pass through unchanged.
  return hr == S_OK && lCode != EC_COMPLETE ? E_FAIL : hr;
}

void CBenchGraph::Stop() {
  if (m_pControl) m_pControl->Stop();
}

HRESULT CBenchGraph::Run(LONG nProbeFrom, LONG nProbeTo, CGraphRun *pRun) {
  const bool bProbe = nProbeFrom < nProbeTo;
  if (bProbe) TakePoint(m_pSink, &pRun->m_before);
  const double dCpuStart = ProcessCpuSeconds();
  const double dServerStart = ServerCpuSeconds();
  const LONGLONG llStart = CounterNow();
  HRESULT hr = Start();
  if (SUCCEEDED(hr) && bProbe) hr = Probe(m_pSink, nProbeFrom, nProbeTo, pRun);
  if (SUCCEEDED(hr)) hr = WaitForComplete();
  // The clocks are read before Stop, so teardown is not counted.
  pRun->m_dSeconds = CounterSeconds(CounterNow() - llStart);
  pRun->m_dCpuSeconds = ProcessCpuSeconds() - dCpuStart;
  pRun->m_dServerCpuSeconds = ServerCpuSeconds() - dServerStart;
  if (bProbe) TakePoint(m_pSink, &pRun->m_after);
  Stop();
  pRun->m_cbOut = m_pSink->ByteCount();
  pRun->m_cSamplesOut = m_pSink->SampleCount();
  return hr;
}

HRESULT RunGraph(DecoderPath path, const std::vector<BYTE> &input, size_t cbSample, size_t cSamples,
                 LONG nProbeFrom, LONG nProbeTo, CGraphRun *pRun, GraphAllocators allocators) {
  *pRun = CGraphRun();
  pRun->m_cbIn = static_cast<LONGLONG>(cbSample * cSamples);
  CBenchGraph graph;
  pRun->m_hr = graph.Build(path, MakeSamples(input, cbSample, cSamples), allocators);
  if (SUCCEEDED(pRun->m_hr)) pRun->m_hr = graph.Run(nProbeFrom, nProbeTo, pRun);
  return pRun->m_hr;
}

HRESULT RunParallelGraphs(DecoderPath path, const std::vector<BYTE> &input, size_t cbSample,
                          size_t cSamples, int cGraphs, CParallelRun *pRun) {
  *pRun = CParallelRun();
  std::vector<std::unique_ptr<CBenchGraph>> graphs;
  HRESULT hr = S_OK;
  for (int i = 0; i < cGraphs && SUCCEEDED(hr); ++i) {
    graphs.push_back(std::make_unique<CBenchGraph>());
    hr = graphs.back()->Build(path, MakeSamples(input, cbSample, cSamples));
  }
  if (FAILED(hr)) return pRun->m_hr = hr;
  const double dCpuStart = ProcessCpuSeconds();
  const double dServerStart = ServerCpuSeconds();
  const LONGLONG llStart = CounterNow();
  // After a failed Start the remaining graphs are not started and no wait is made; the last loop
  // still stops every graph.
  for (size_t i = 0; i < graphs.size() && SUCCEEDED(hr); ++i) hr = graphs[i]->Start();
  // Waiting in turn still measures the slowest graph: if three finish at 3, 5 and 4 s, the waits
  // return at 3, 5 and 5 s.
  for (size_t i = 0; i < graphs.size() && SUCCEEDED(hr); ++i) hr = graphs[i]->WaitForComplete();
  pRun->m_dSeconds = CounterSeconds(CounterNow() - llStart);
  pRun->m_dCpuSeconds = ProcessCpuSeconds() - dCpuStart;
  pRun->m_dServerCpuSeconds = ServerCpuSeconds() - dServerStart;
  for (const std::unique_ptr<CBenchGraph> &graph : graphs) {
    graph->Stop();
    pRun->m_cbIn += static_cast<LONGLONG>(cbSample * cSamples);
    pRun->m_cbOut += graph->Sink()->ByteCount();
  }
  pRun->m_hr = hr;
  return hr;
}
