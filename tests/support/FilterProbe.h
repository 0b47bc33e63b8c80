// CFilterProbe: what the tests and the bench see of a filter's state that
// no call of its interface shows: whether its converter opened, the
// converter itself, and the address of its format lock (for the bench's
// attribution of lock calls). Read-only; the filter names it its friend.
#ifndef ZELT_TESTS_FILTERPROBE_H
#define ZELT_TESTS_FILTERPROBE_H

#include "AudioDecodeFilter.h"

class CFilterProbe {
public:
  static BOOL DecoderReady(CAudioDecodeFilter *pFilter) { return pFilter->DecoderReady(); }
  static const CAudioConverter &Converter(const CAudioDecodeFilter *pFilter) {
    return pFilter->m_converter;
  }
  static const void *FormatLock(const CAudioDecodeFilter *pFilter) { return &pFilter->m_csFormat; }
};

#endif
