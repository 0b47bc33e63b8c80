/*
 * Builds the inputs, expected values and plumbing that filter tests run against. Format and media
 * type builders feed either direct calls on a filter or a whole graph, and the byte helpers turn
 * what comes out into plain vectors to compare. Sample times count 100 ns units and are derived
 * from byte positions. Objects hold raw COM pointers and own one reference on each, so cleanup
 * order matters. COM must already be initialised on the calling thread, because the allocator and
 * the graph come from CoCreateInstance.
 */
#include "FilterTestSupport.h"

#include <algorithm>
#include <mmreg.h>
#include <msacm.h>
#include <random>
#include <stdio.h>
#include <string.h>

#include "GraphUtil.h"

ComPtr<CAudioDecodeFilter> NewFilter() {
  HRESULT hr = S_OK;
  CUnknown *pUnk = CAudioDecodeFilter::CreateInstance(nullptr, &hr);
  if (!pUnk) return nullptr;
  // A CUnknown starts with a reference count of zero, so this makes the single reference that
  // Adopt then takes over without adding another.
  pUnk->NonDelegatingAddRef();
  return Adopt(static_cast<CAudioDecodeFilter *>(pUnk));
}

WAVEFORMATEX VendorFormat(DWORD nSamplesPerSec) {
  return {WAVE_FORMAT_VENDOR, 1, nSamplesPerSec, 2 * nSamplesPerSec, 2, 16, 0};
}

WAVEFORMATEX MuLawFormat(WORD nChannels) {
  return {WAVE_FORMAT_MULAW, nChannels, 8000, 8000u * nChannels, nChannels, 8, 0};
}

WAVEFORMATEX WithTag(WAVEFORMATEX wfx, WORD wTag) {
  wfx.wFormatTag = wTag;
  return wfx;
}

CMediaType VendorType(const WAVEFORMATEX &wfx, WORD cbExtra, LONG cbFormat) {
  // Extra bytes keep the 0xA5 fill, since the copy covers only the 18-byte structure. cbSize
  // always states cbExtra, even when cbFormat then cuts the block: cbExtra 4 with cbFormat 20
  // leaves a block that promises four extra bytes and holds two.
  Bytes block(sizeof(WAVEFORMATEX) + cbExtra, 0xA5);
  memcpy(block.data(), &wfx, sizeof(wfx));
  reinterpret_cast<WAVEFORMATEX *>(block.data())->cbSize = cbExtra;
  if (cbFormat >= 0) block.resize(static_cast<size_t>(cbFormat));
  return VendorTypeOfBlock(block);
}

CMediaType VendorTypeOfBlock(const Bytes &block) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_VendorAudio);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

Bytes AdpcmFormatBlock(WORD nBlockAlign) {
  WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  // Oversized so that ACM has room to write its coefficients after the structure; the tail is
  // trimmed at the end according to the cbSize ACM filled in.
  Bytes block(256, 0);
  ADPCMWAVEFORMAT *pAdpcm = reinterpret_cast<ADPCMWAVEFORMAT *>(block.data());
  pAdpcm->wfx.wFormatTag = WAVE_FORMAT_ADPCM;
  if (acmFormatSuggest(nullptr, &pcm, &pAdpcm->wfx, static_cast<DWORD>(block.size()),
                       ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR)
    return {};
  // Seven header bytes, then two 4-bit samples per byte.
  pAdpcm->wfx.nBlockAlign = nBlockAlign;
  // The header itself carries two samples, hence the + 2. For nBlockAlign 256 this gives 249 * 2 +
  // 2 = 500 samples, and the rate below becomes 8000 * 256 / 500 = 4096. nBlockAlign must be at
  // least 7.
  pAdpcm->wSamplesPerBlock = static_cast<WORD>((nBlockAlign - 7) * 2 + 2);
  pAdpcm->wfx.nAvgBytesPerSec = 8000u * nBlockAlign / pAdpcm->wSamplesPerBlock;
  block.resize(sizeof(WAVEFORMATEX) + pAdpcm->wfx.cbSize);
  return block;
}

WAVEFORMATEX OutputFormatOf(const WAVEFORMATEX &wfx) {
  WAVEFORMATEX out = wfx;
  if (wfx.wFormatTag == WAVE_FORMAT_VENDOR) {
    out.wBitsPerSample = 16;
    // Twice the channel count stops fitting a WORD at 32768 channels, where the rule gives 0
    // instead of a wrapped value. Other tags keep their own sample size and block alignment.
    out.nBlockAlign = wfx.nChannels < 32768 ? static_cast<WORD>(2 * wfx.nChannels) : 0;
  }
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nAvgBytesPerSec = 32000;
  return out;
}

bool SameBytes(const WAVEFORMATEX &a, const WAVEFORMATEX &b) {
  // WAVEFORMATEX is packed, so no padding can make equal formats differ here.
  return memcmp(&a, &b, sizeof(a)) == 0;
}

bool RequiresOutput(CAudioDecodeFilter *pFilter, const WAVEFORMATEX &wfx) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE *>(&wfx), sizeof(wfx));
  // One type serves as both input and output, and just S_OK counts: another success code such as
  // S_FALSE gives false.
  return pFilter->CheckTransform(&mt, &mt) == S_OK;
}

CSamplePool::CSamplePool(LONG cBuffers, LONG cbBuffer) {
  if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMemAllocator, reinterpret_cast<void **>(&m_pAlloc))))
    return;
  ALLOCATOR_PROPERTIES want = {cBuffers, cbBuffer, 1, 0};
  ALLOCATOR_PROPERTIES got = {};
  // The allocator needs its properties before Commit, and GetBuffer fails until it is committed.
  m_pAlloc->SetProperties(&want, &got);
  m_pAlloc->Commit();
}

CSamplePool::~CSamplePool() {
  if (m_pAlloc) {
    m_pAlloc->Decommit();
    m_pAlloc->Release();
  }
}

// Returns null when bytes exceed the buffer size. Buffer space past the copied bytes keeps Blank's
// fill, and empty input gives a sample of length zero.
ComPtr<IMediaSample> CSamplePool::Sample(const Bytes &bytes) {
  ComPtr<IMediaSample> pSample = Blank();
  BYTE *pb = nullptr;
  if (!pSample || FAILED(pSample->GetPointer(&pb)) ||
      static_cast<size_t>(pSample->GetSize()) < bytes.size())
    return nullptr;
  if (!bytes.empty()) memcpy(pb, bytes.data(), bytes.size());
  pSample->SetActualDataLength(static_cast<long>(bytes.size()));
  return pSample;
}

ComPtr<IMediaSample> CSamplePool::Blank(BYTE fill) {
  IMediaSample *pSample = nullptr;
  BYTE *pb = nullptr;
  // With no flags GetBuffer blocks until a buffer is free, so a thread that holds all the pool's
  // samples and asks for one more waits forever.
  if (!m_pAlloc || FAILED(m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0))) return nullptr;
  pSample->GetPointer(&pb);
  // Buffers are reused, so filling the whole of it removes what an earlier sample left there.
  memset(pb, fill, static_cast<size_t>(pSample->GetSize()));
  return Adopt(pSample);
}

Bytes SampleBytes(IMediaSample *pSample) {
  BYTE *pb = nullptr;
  pSample->GetPointer(&pb);
  return Bytes(pb, pb + pSample->GetActualDataLength());
}

bool AllZero(const Bytes &bytes) {
  for (BYTE b : bytes)
    if (b != 0) return false;
  return true;
}

// --- The trace ------------------------------------------------------------

std::string SampleTraceLine(ULONG nPreroll, ULONG nSyncPoint, ULONG nDiscontinuity, LONGLONG tStart,
                            LONGLONG tStop, ULONG cbLength) {
  // The longest line fits: 84 fixed characters, four numbers of up to 10 digits and two of up to
  // 20 characters make 164.
  char sz[256];
  snprintf(sz, sizeof(sz),
           "Preroll = %lu, Syncpoint = %lu, Discontinuity = %lu, Start-Time = %lld, "
           "End-Time = %lld, Full-Size = %lu",
           nPreroll, nSyncPoint, nDiscontinuity, tStart, tStop, cbLength);
  return sz;
}

// --- The status -------------------------------------------------------------

ZeltDecoderStatus StatusOf(IBaseFilter *pFilter) {
  ZeltDecoderStatus status = {};
  IZeltDecoderStatus *pStatus = nullptr;
  if (FAILED(
          pFilter->QueryInterface(IID_IZeltDecoderStatus, reinterpret_cast<void **>(&pStatus)))) {
    return status;
  }
  // Set before the call so that GetStatus sees the structure's size, and reset on failure to mark
  // the result invalid.
  status.cbSize = sizeof(status);
  if (FAILED(pStatus->GetStatus(&status))) status.cbSize = 0;
  pStatus->Release();
  return status;
}

REFERENCE_TIME PlaceAfter(const ZeltDecoderStatus &status, LONGLONG cbSinceOrigin) {
  // Multiplying first keeps the fraction of a second: 3200 bytes at 32000 a second give 1000000
  // units, or 0.1 s. The rate must not be zero, so check cbSize before passing a status from
  // StatusOf.
  return status.tOrigin + cbSinceOrigin * 10000000 / status.wfxOutput.nAvgBytesPerSec;
}

// --- Graphs ----------------------------------------------------------------

Bytes MuLawBytes(size_t cb, unsigned nSeed) {
  // Seeded, so the same call repeats its bytes. Up to 256 bytes the seed has no effect, as the
  // generator is not drawn from until every code has appeared once.
  std::mt19937 generator(nSeed);
  std::uniform_int_distribution<int> code(0, 255);
  Bytes bytes(cb);
  for (size_t i = 0; i < cb; ++i)
    bytes[i] = static_cast<BYTE>(i < 256 ? i : code(generator));  // every code first
  return bytes;
}

Bytes Concatenated(const std::vector<CCollectedItem> &items) {
  Bytes all;
  for (const CCollectedItem &item : items)
    all.insert(all.end(), item.m_data.begin(), item.m_data.end());
  return all;
}

CMemorySample TimedSample(Bytes data, REFERENCE_TIME tStart, REFERENCE_TIME tStop) {
  CMemorySample sample;
  sample.m_data = std::move(data);
  sample.m_bTimeValid = TRUE;
  sample.m_tStart = tStart;
  sample.m_tStop = tStop;
  return sample;
}

std::vector<CMemorySample> SplitTimed(const Bytes &all, size_t cbSample, REFERENCE_TIME tFirst) {
  std::vector<CMemorySample> samples;
  // Times come from the byte offset, so each stop equals the next start. With 2500 bytes, cbSample
  // 1000 and tFirst 10000000, the starts are 10000000, 10625000 and 11250000, and the last sample
  // stops at 11562500. cbSample must not be zero, or the loop never advances.
  for (size_t i = 0; i < all.size(); i += cbSample) {
    const size_t cb = std::min(cbSample, all.size() - i);
    const REFERENCE_TIME tStart = tFirst + static_cast<REFERENCE_TIME>(i) * kUnitsPerMuLawByte;
    samples.push_back(TimedSample(Bytes(all.begin() + static_cast<ptrdiff_t>(i),
                                        all.begin() + static_cast<ptrdiff_t>(i + cb)),
                                  tStart,
                                  tStart + static_cast<REFERENCE_TIME>(cb) * kUnitsPerMuLawByte));
  }
  return samples;
}

CDecodeGraph::CDecodeGraph() : CDecodeGraph(nullptr) {
  // The delegated constructor saw a null decoder and took no reference; Detach hands over the one
  // from NewFilter. m_pFilter is a second pointer to the same object and owns nothing.
  m_pFilter = NewFilter().Detach();
  m_pDecoder = m_pFilter;
}

CDecodeGraph::CDecodeGraph(IBaseFilter *pDecoder) : m_pDecoder(pDecoder) {
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void **>(&m_pGraph));
  HRESULT hr = S_OK;
  m_pSource = CMemorySource::Create(&hr);
  m_pSink = CCollectSink::Create(&hr);
  if (m_pDecoder) m_pDecoder->AddRef();
}

CDecodeGraph::~CDecodeGraph() { Release(); }

HRESULT CDecodeGraph::Build(const CMediaType &inputType, std::vector<CMemorySample> samples) {
  // The constructors report no errors, so a part that could not be created shows up here.
  if (!m_pGraph || !m_pSource || !m_pSink || !m_pDecoder) return E_OUTOFMEMORY;
  HRESULT hr = RemoveGraphClock(m_pGraph);
  m_pSource->SetMediaType(inputType);
  m_pSource->SetSamples(std::move(samples));
  // Once a step fails the later ones are skipped, but filters already added stay in the graph
  // until Release.
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pSource, L"Source");
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pDecoder, L"Decoder");
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pSink, L"Sink");
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pSource, m_pDecoder, &inputType);
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pDecoder, m_pSink);
  return hr;
}

HRESULT CDecodeGraph::Run() {
  IMediaControl *pControl = nullptr;
  HRESULT hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl));
  if (FAILED(hr)) return hr;
  hr = pControl->Run();
  pControl->Release();
  return hr;
}

HRESULT CDecodeGraph::WaitForCompletion(DWORD dwTimeoutMs) {
  IMediaControl *pControl = nullptr;
  IMediaEvent *pEvent = nullptr;
  HRESULT hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl));
  if (SUCCEEDED(hr))
    hr = m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&pEvent));
  // The graph's own wait: it ends at EC_COMPLETE (or an abort) or times out.
  long lCode = 0;
  if (SUCCEEDED(hr)) hr = pEvent->WaitForCompletion(static_cast<long>(dwTimeoutMs), &lCode);
  // S_OK means just that some ending event arrived, so an abort is turned into a failure here.
  if (hr == S_OK && lCode != EC_COMPLETE) hr = E_FAIL;
  // The end of stream may still be on its way back up (a renderer asks the
  // upstream seeking for its stop position); stopping before the source's
  // thread is done can deadlock the framework's transform filter, whose
  // output pin takes the filter lock there while the end of stream holds
  // the receive lock.
  if (hr == S_OK && !m_pSource->WaitForDone(dwTimeoutMs)) hr = E_ABORT;
  // Stops the graph after a failed wait too; Stop's own result is dropped so that hr still tells
  // how the wait ended.
  if (pControl) pControl->Stop();
  if (pEvent) pEvent->Release();
  if (pControl) pControl->Release();
  return hr;
}

HRESULT CDecodeGraph::RunToCompletion(DWORD dwTimeoutMs) {
  const HRESULT hr = Run();
  // Run may return S_FALSE while the graph is still changing state, so only real failures skip the
  // wait.
  return FAILED(hr) ? hr : WaitForCompletion(dwTimeoutMs);
}

void CDecodeGraph::Release() {
  // The graph goes first, while our references still keep the filters alive as it lets go of them.
  if (m_pGraph) m_pGraph->Release();
  for (IBaseFilter *p :
       {static_cast<IBaseFilter *>(m_pSource), m_pDecoder, static_cast<IBaseFilter *>(m_pSink)}) {
    if (p) p->Release();
  }
  // Cleared pointers make a second call harmless, which the destructor relies on after an explicit
  // Release.
  m_pGraph = nullptr;
  m_pSource = nullptr;
  m_pDecoder = nullptr;
  m_pFilter = nullptr;
  m_pSink = nullptr;
}
