// Small helpers for building and running graphs from code.
#ifndef ZELT_GRAPHKIT_GRAPHUTIL_H
#define ZELT_GRAPHKIT_GRAPHUTIL_H

#include <BaseClasses.h>
#include <vector>

// The first pin of pFilter with direction dir, with a reference.
HRESULT FindPinByDirection(IBaseFilter *pFilter, PIN_DIRECTION dir, IPin **ppPin);

// Connects the first output pin of pUp to the first input pin of pDown
// with IFilterGraph::ConnectDirect (pmt may be null).
HRESULT ConnectFilters(IFilterGraph *pGraph, IBaseFilter *pUp, IBaseFilter *pDown,
                       const AM_MEDIA_TYPE *pmt = nullptr);

// Creates the filter clsid and adds it to the graph; *ppFilter gets a
// reference.
HRESULT AddFilterByClsid(IFilterGraph *pGraph, REFCLSID clsid, LPCWSTR pName,
                         IBaseFilter **ppFilter);

// Turns the graph's clock off so it runs as fast as its filters go.
HRESULT RemoveGraphClock(IFilterGraph *pGraph);

// An event taken from the graph's queue.
struct CGraphEvent {
  long m_lCode;
  LONG_PTR m_lParam1;
  LONG_PTR m_lParam2;
};

// Every event now queued (waits at most dwMilliseconds for the first).
std::vector<CGraphEvent> DrainEvents(IMediaEvent *pEvent, DWORD dwMilliseconds = 0);

// Takes events until one with lCode arrives (S_OK, params stored when asked)
// or dwMilliseconds pass (E_ABORT). Events of other codes are appended to
// pOthers when given.
HRESULT WaitForEvent(IMediaEvent *pEvent, long lCode, DWORD dwMilliseconds,
                     CGraphEvent *pFound = nullptr, std::vector<CGraphEvent> *pOthers = nullptr);

// A WAVEFORMATEX audio type (FORMAT_WaveFormatEx) of subtype with the format
// block copied from pwfx (18 + pwfx->cbSize bytes).
HRESULT MakeWaveType(const WAVEFORMATEX *pwfx, REFGUID subtype, CMediaType *pmt);

#endif
