// A transform built on CTransformFilter for the graph tests: it inverts
// every byte, keeps the type, and can be told to refuse a sample rate,
// drop marked samples (S_FALSE) or fail its first buffer decision.
#ifndef ZELT_TESTS_GRAPH_INVERTTRANSFORM_H
#define ZELT_TESTS_GRAPH_INVERTTRANSFORM_H

#include <BaseClasses.h>
#include <vector>

class CInvertTransform : public CTransformFilter {
public:
  // One reference held by the caller.
  static CInvertTransform *Create();

  HRESULT CheckInputType(const CMediaType *mtIn) override;
  HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) override;
  HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pprop) override;
  HRESULT Transform(IMediaSample *pIn, IMediaSample *pOut) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;

  IPin *InputPin() { return GetPin(0); }
  IPin *OutputPin() { return GetPin(1); }

  // Options.
  DWORD m_nRefusedRate = 0;          // input types of this sample rate are refused
  BYTE m_bDropMarker = 0;            // samples starting with this byte give S_FALSE (0: none)
  BOOL m_bFailFirstBuffers = FALSE;  // the first DecideBufferSize of a connection fails
  long m_cbBuffer = 4096;

  // What the framework did.
  std::vector<ALLOCATOR_PROPERTIES> m_propsSeen;  // as each DecideBufferSize received them
  std::vector<IMemAllocator *> m_allocatorsSeen;  // no references
  LONG m_cTransform = 0;
  LONG m_cStart = 0;
  LONG m_cStop = 0;

private:
  CInvertTransform();
};

#endif
