// CStreamSource: a push source with one output pin ("Out") whose samples are
// read one after another, as the graph takes them, by a CSampleReader on the
// source's streaming thread: what it holds is a few buffers, whatever the
// stream's length.
//
// The thread starts when the filter leaves stopped: a NewSegment, then each
// sample the reader fills, then an end of stream when the reader reports
// the end. A reader's failure ends the stream with EC_ERRORABORT. Stop ends
// the thread (bounded wait). The source does not seek.
#ifndef ZELT_GRAPHKIT_STREAMSOURCE_H
#define ZELT_GRAPHKIT_STREAMSOURCE_H

#include <BaseClasses.h>

// What a CStreamSource delivers, asked for on its streaming thread.
class CSampleReader {
public:
  virtual ~CSampleReader() = default;
  // The largest sample it fills: the size of the buffers asked for.
  virtual long MaxSampleSize() = 0;
  // Fills the next sample (bytes, length, times, flags): S_OK; S_FALSE at
  // the end of the stream; a failure ends the stream.
  virtual HRESULT ReadSample(IMediaSample *pSample) = 0;
};

class CStreamSourcePin;

class CStreamSource : public CBaseFilter {
public:
  // A new source holding one reference offering the one type mt, or null
  // with *phr set. pReader must outlive the source.
  static CStreamSource *Create(const AM_MEDIA_TYPE &mt, CSampleReader *pReader, HRESULT *phr);
  ~CStreamSource() override;

  IPin *OutputPin();      // no added reference
  LONG DeliveredCount();  // samples delivered since creation

  int GetPinCount() override { return 1; }
  CBasePin *GetPin(int n) override;

private:
  friend class CStreamSourcePin;
  CStreamSource(CSampleReader *pReader, HRESULT *phr);

  CCritSec m_csFilter;
  CStreamSourcePin *m_pPin;
};

#endif
