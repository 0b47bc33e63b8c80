// Shared by the filter tests: the filter made through its creation
// function, vendor media types, real samples from the runtime's memory
// allocator, the sample trace line, and a source -> filter -> sink graph.
#ifndef ZELT_TESTS_FILTERTESTSUPPORT_H
#define ZELT_TESTS_FILTERTESTSUPPORT_H

#include <string>
#include <vector>

#include "CollectSink.h"
#include "ComSupport.h"
#include "ConverterProbe.h"
#include "FilterProbe.h"
#include "MemorySource.h"
#include "TraceCapture.h"
#include "ZeltStatus.h"

using Bytes = std::vector<BYTE>;

// One reference on a filter made by CAudioDecodeFilter::CreateInstance.
ComPtr<CAudioDecodeFilter> NewFilter();

// Mono audio formats.
WAVEFORMATEX VendorFormat(DWORD nSamplesPerSec = 16000);  // tag 0x6B68, 16-bit
WAVEFORMATEX MuLawFormat(WORD nChannels = 1);             // tag 7, 8 kHz
WAVEFORMATEX WithTag(WAVEFORMATEX wfx, WORD wTag);

// An audio type of the vendor subtype whose format block holds the format
// and cbExtra more bytes, or cbFormat bytes of them when given.
CMediaType VendorType(const WAVEFORMATEX &wfx, WORD cbExtra = 0, LONG cbFormat = -1);
CMediaType VendorTypeOfBlock(const Bytes &block);
// An MS ADPCM format block (8 kHz mono, with ACM's coefficients) whose blocks
// are nBlockAlign bytes long; empty when ACM has no ADPCM codec.
Bytes AdpcmFormatBlock(WORD nBlockAlign);
// The output-format rule applied to wfx: PCM at 32000 bytes/s, 16-bit samples
// for a vendor format.
WAVEFORMATEX OutputFormatOf(const WAVEFORMATEX &wfx);
bool SameBytes(const WAVEFORMATEX &a, const WAVEFORMATEX &b);
// Whether the filter's output pin requires exactly wfx (CheckTransform
// compares every field of it).
bool RequiresOutput(CAudioDecodeFilter *pFilter, const WAVEFORMATEX &wfx);

// Samples of a committed CLSID_MemoryAllocator.
class CSamplePool {
public:
  CSamplePool(LONG cBuffers, LONG cbBuffer);
  ~CSamplePool();
  CSamplePool(const CSamplePool &) = delete;
  CSamplePool &operator=(const CSamplePool &) = delete;

  // A sample holding bytes; null on failure.
  ComPtr<IMediaSample> Sample(const Bytes &bytes);
  // An output sample, its whole buffer filled with fill.
  ComPtr<IMediaSample> Blank(BYTE fill = 0xCD);
  IMemAllocator *Allocator() const { return m_pAlloc; }

private:
  IMemAllocator *m_pAlloc = nullptr;
};

Bytes SampleBytes(IMediaSample *pSample);                      // its valid bytes
Bytes Concatenated(const std::vector<CCollectedItem> &items);  // the samples' valid bytes
bool AllZero(const Bytes &bytes);

// The trace line of a time-stamped sample with these flags, shifted times
// and length (the filter's trace is on in the filter tests: TraceCapture.h).
std::string SampleTraceLine(ULONG nPreroll, ULONG nSyncPoint, ULONG nDiscontinuity, LONGLONG tStart,
                            LONGLONG tStop, ULONG cbLength);
const char kSampleTraceStart[] = "Preroll = ";

// The input's samples of one row of mu-law test data.
Bytes MuLawBytes(size_t cb, unsigned nSeed);
CMemorySample TimedSample(Bytes data, REFERENCE_TIME tStart, REFERENCE_TIME tStop);
// Mu-law bytes in samples of cbSample (the last one shorter), timed from
// tFirst on at the input's 16000 bytes a second.
constexpr REFERENCE_TIME kUnitsPerMuLawByte = 625;
std::vector<CMemorySample> SplitTimed(const Bytes &all, size_t cbSample,
                                      REFERENCE_TIME tFirst = 10000000);

// What a filter says through IZeltDecoderStatus (cbSize 0 when it fails).
ZeltDecoderStatus StatusOf(IBaseFilter *pFilter);
// Where the timeline puts the end of cbSinceOrigin bytes at nAvgBytesPerSec.
REFERENCE_TIME PlaceAfter(const ZeltDecoderStatus &status, LONGLONG cbSinceOrigin);

// A filter graph: CMemorySource -> the filter -> CCollectSink, no clock.
class CDecodeGraph {
public:
  CDecodeGraph();
  // With another decoder (one reference taken): a filter made by COM.
  explicit CDecodeGraph(IBaseFilter *pDecoder);
  ~CDecodeGraph();
  CDecodeGraph(const CDecodeGraph &) = delete;
  CDecodeGraph &operator=(const CDecodeGraph &) = delete;

  // Adds the three filters and connects source -> filter with inputType
  // and filter -> sink; S_OK or the first failure.
  HRESULT Build(const CMediaType &inputType, std::vector<CMemorySample> samples);
  HRESULT Run();
  // Waits for EC_COMPLETE (bounded), then stops the graph.
  HRESULT WaitForCompletion(DWORD dwTimeoutMs = 20000);
  HRESULT RunToCompletion(DWORD dwTimeoutMs = 20000);
  // Releases the graph and every filter; afterwards Filter() is dangling.
  void Release();

  IGraphBuilder *Graph() const { return m_pGraph; }
  CMemorySource *Source() const { return m_pSource; }
  CAudioDecodeFilter *Filter() const { return m_pFilter; }  // null with another decoder
  CCollectSink *Sink() const { return m_pSink; }

private:
  IGraphBuilder *m_pGraph = nullptr;
  CMemorySource *m_pSource = nullptr;
  IBaseFilter *m_pDecoder = nullptr;        // with one reference of ours
  CAudioDecodeFilter *m_pFilter = nullptr;  // the same filter, when made here
  CCollectSink *m_pSink = nullptr;
};

#endif
