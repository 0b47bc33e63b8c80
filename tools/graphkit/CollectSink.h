// CCollectSink: a renderer with one input pin ("In") that records what
// arrives: samples (bytes, times, flags, length), end of stream, flushes and
// new segments, in order. It sends EC_COMPLETE when an end of stream has
// arrived and the filter runs (at once, or on the next Run), and reports
// itself a renderer through IAMFilterMiscFlags, so the graph waits for it.
//
// Options (set while stopped): the accepted types, count-only recording
// (no allocation per sample, for benchmarks), no allocator offered (the
// upstream output pin must use its own), allocator requirements, and a
// hold that blocks Receive after N samples, as a paused renderer would,
// until ReleaseHold, a flush or a stop, and a refusal: Receive fails with a
// given result after N samples, as a downstream filter in trouble would.
#ifndef ZELT_GRAPHKIT_COLLECTSINK_H
#define ZELT_GRAPHKIT_COLLECTSINK_H

#include "RendererFilter.h"
#include <vector>

enum class CollectKind { Sample, EndOfStream, BeginFlush, EndFlush, NewSegment };

// One recorded call on the sink's input pin.
struct CCollectedItem {
  CollectKind m_kind = CollectKind::Sample;
  // Sample
  std::vector<BYTE> m_data;     // the valid bytes
  LONG m_lActual = 0;           // GetActualDataLength
  LONG m_lSize = 0;             // GetSize
  HRESULT m_hrTime = S_OK;      // GetTime result (VFW_E_SAMPLE_TIME_NOT_SET...)
  REFERENCE_TIME m_tStart = 0;  // sample times, or NewSegment's start / stop
  REFERENCE_TIME m_tStop = 0;
  BOOL m_bSyncPoint = FALSE;
  BOOL m_bDiscontinuity = FALSE;
  BOOL m_bPreroll = FALSE;
  BOOL m_bTypeChanged = FALSE;  // the sample carried a media type
  double m_dRate = 0;           // NewSegment
};

class CCollectSinkPin;

class CCollectSink : public CRendererFilter {
public:
  // A new sink holding one reference, or null with *phr = E_OUTOFMEMORY.
  static CCollectSink *Create(HRESULT *phr);
  ~CCollectSink() override;

  // --- Configuration: while stopped ---------------------------------------
  // With no accepted type (the default) every type is accepted. A type's
  // GUID_NULL fields match anything (CMediaType::MatchesPartial).
  void AddAcceptedType(const CMediaType &mt);
  void SetCountOnly(BOOL bCountOnly);   // keep counters, record nothing
  void SetOfferAllocator(BOOL bOffer);  // FALSE: GetAllocator fails with VFW_E_NO_ALLOCATOR
  // TRUE: the allocator offered is the runtime's CLSID_MemoryAllocator, as
  // the runtime's renderers offer it (default: the framework's own).
  void SetRuntimeAllocator(BOOL bRuntime);
  // What GetAllocatorRequirements reports; null (default): E_NOTIMPL.
  void SetAllocatorRequirements(const ALLOCATOR_PROPERTIES *pProps);
  // Receive blocks once nSamples samples have arrived (-1: never).
  void SetHoldAfter(LONG nSamples);
  void ReleaseHold();
  // Receive returns hr, recording nothing, once nSamples samples have
  // arrived (-1: never).
  void SetRefuseAfter(LONG nSamples, HRESULT hr);
  // Forgets what was recorded (counters included).
  void Reset();

  // --- Results: any time ---------------------------------------------------
  // Wait until at least n samples (or an end of stream) have arrived; FALSE
  // on timeout.
  BOOL WaitForSamples(LONG n, DWORD dwMilliseconds);
  BOOL WaitForEndOfStream(DWORD dwMilliseconds);
  std::vector<CCollectedItem> Items();    // everything, in order
  std::vector<CCollectedItem> Samples();  // the samples only
  LONG SampleCount();
  LONGLONG ByteCount();  // sum of the samples' actual lengths
  LONG EndOfStreamCount();
  LONG GetAllocatorCount();  // calls of GetAllocator
  // The allocator that upstream notified (with a reference), or null.
  IMemAllocator *NotifiedAllocator();
  // The properties of the notified allocator as of the last Active.
  ALLOCATOR_PROPERTIES ActiveAllocatorProperties();

private:
  friend class CCollectSinkPin;
  explicit CCollectSink(HRESULT *phr);

  CCollectSinkPin *m_pPin;
};

#endif
