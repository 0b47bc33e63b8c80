// CMemorySource: a push source with one output pin ("Out") that delivers a
// list of samples held in memory from a streaming thread of its own.
//
// Use: create, SetMediaType, SetSamples (and options) while stopped, add to
// a graph, connect its pin, run. The thread starts when the filter leaves
// stopped and delivers the list from the current position: a NewSegment
// first, then each sample, then (optionally) an end of stream. Stop ends
// the thread (bounded wait). Samples are delivered with the times given
// here; after a seek the list restarts at the first sample whose stop time
// lies after the new position, preceded by a flush and a NewSegment; a
// later run starts again at the last seek position (0 at first).
//
// The output pin answers IMediaSeeking in TIME_FORMAT_MEDIA_TIME: duration
// = the largest stop time of the list, SetPositions restarts delivery.
// Delivery allocates nothing per sample.
#ifndef ZELT_GRAPHKIT_MEMORYSOURCE_H
#define ZELT_GRAPHKIT_MEMORYSOURCE_H

#include <BaseClasses.h>
#include <optional>
#include <vector>

// One sample for CMemorySource to deliver.
struct CMemorySample {
  std::vector<BYTE> m_data;
  BOOL m_bTimeValid = FALSE;  // stamp the sample with m_tStart / m_tStop
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0;
  BOOL m_bSyncPoint = TRUE;
  BOOL m_bDiscontinuity = FALSE;
  BOOL m_bPreroll = FALSE;
  // Attached with IMediaSample::SetMediaType: a changed media type.
  std::optional<CMediaType> m_mtChanged;
};

class CMemorySourcePin;

class CMemorySource : public CBaseFilter {
public:
  // Result recorded for a sample of the list that has not been delivered.
  static constexpr HRESULT NOT_DELIVERED = E_PENDING;

  // A new source holding one reference, or null with *phr = E_OUTOFMEMORY.
  static CMemorySource *Create(HRESULT *phr);
  ~CMemorySource() override;

  // --- Configuration: while stopped ---------------------------------------
  // The one type the pin offers and accepts (a deep copy is kept).
  HRESULT SetMediaType(const AM_MEDIA_TYPE &mt);
  void SetSamples(std::vector<CMemorySample> samples);
  // Deliver an end of stream after the last sample (default TRUE).
  void SetEndOfStream(BOOL bDeliver);
  // Buffers asked of the allocator (downstream's or the pin's own). By
  // default 4 buffers of the largest sample's size (at least 1 byte).
  void SetAllocatorRequest(long cBuffers, long cbBuffer);
  // FALSE (default): the thread stops at the first Deliver result other
  // than S_OK; TRUE: it goes on through the list.
  void SetContinueAfterFailure(BOOL bContinue);
  // TRUE: the pin brings the runtime's CLSID_MemoryAllocator and never asks
  // downstream for one, as a parser that keeps its own buffers does.
  void SetRuntimeAllocator(BOOL bRuntime);

  IPin *OutputPin();  // no added reference

  // --- Results: any time ---------------------------------------------------
  // Waits until the streaming thread has finished its pass (list done,
  // delivery failed, or stopped). TRUE when it has; FALSE on timeout.
  BOOL WaitForDone(DWORD dwMilliseconds);
  // The Deliver result of each sample of the list in the current (or last)
  // pass (NOT_DELIVERED for samples not reached); a sample that does not fit its buffer records
  // VFW_E_BUFFER_OVERFLOW, a failed GetDeliveryBuffer its result.
  std::vector<HRESULT> DeliverResults();
  LONG DeliveredCount();        // Deliver calls since creation
  HRESULT EndOfStreamResult();  // of the last DeliverEndOfStream, else S_FALSE
  // The allocator properties granted to the pin at connection.
  ALLOCATOR_PROPERTIES GrantedProperties();

  int GetPinCount() override { return 1; }
  CBasePin *GetPin(int n) override;

private:
  friend class CMemorySourcePin;
  explicit CMemorySource(HRESULT *phr);

  CCritSec m_csFilter;
  CMemorySourcePin *m_pPin;
};

#endif
