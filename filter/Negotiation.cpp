// Media-type negotiation and the output buffer size.
#include "AudioDecodeFilter.h"

#include <stdio.h>
#include <string.h>
#include <string>

#include "WaveFormatText.h"
#include "ZeltTrace.h"

namespace {

const ULONG kcbWfx = sizeof(WAVEFORMATEX);
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is the 18-byte record");

bool IsAudioWithFormat(const CMediaType *pmt) {
  return IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) && pmt->Format() != nullptr;
}

// The bytes a WAVEFORMATEX block claims (18 plus its extra size), or 0 when
// the block is too short even for the WAVEFORMATEX itself.
ULONG ClaimedFormatSize(const CMediaType *pmt) {
  if (pmt->FormatLength() < kcbWfx) {
    return 0;
  }
  return kcbWfx + reinterpret_cast<const WAVEFORMATEX *>(pmt->Format())->cbSize;
}

bool SameOutputFormat(const WAVEFORMATEX &a, const WAVEFORMATEX &b) {
  return a.wFormatTag == b.wFormatTag && a.wBitsPerSample == b.wBitsPerSample &&
         a.nSamplesPerSec == b.nSamplesPerSec && a.nChannels == b.nChannels &&
         a.nBlockAlign == b.nBlockAlign && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
         a.cbSize == b.cbSize;
}

const char *OpenResultText(int nResult) {
  switch (nResult) {
  case CONVERTER_OK:
    return "open";
  case CONVERTER_E_BADARGS:
    return "bad format block";
  case CONVERTER_E_ACMOPEN:
    return "no ACM stream for the format";
  case CONVERTER_E_NOFORMAT:
    return "no PCM format or no library stream";
  case CONVERTER_E_FREQUENCY:
    return "no performance-counter frequency";
  case CONVERTER_E_OUTOFMEMORY:
    return "out of memory";
  default:
    return "unknown result";
  }
}

// What the filter makes of an open: nothing to add, a refusal with its
// code, or a stream that passes through.
std::string OpenOutcome(int nOpen, HRESULT hrRefused) {
  if (nOpen == CONVERTER_OK) {
    return std::string();
  }
  if (SUCCEEDED(hrRefused)) {
    return ": input passes through";
  }
  char szText[48];
  snprintf(szText, sizeof(szText), ": the type is refused (0x%08lX)",
           static_cast<unsigned long>(hrRefused));
  return szText;
}

}  // namespace

// A vendor stream whose library cannot be bound is refused with the reason
// (the converter's account of it), so that the graph fails to build rather
// than pass compressed bytes on as PCM. Another tag that no ACM codec takes
// is accepted all the same and passes through. The open is retried on
// every later type until one succeeds. Once the input is connected a type
// is only answered: a query (QueryAccept, or a sample's own type) changes
// neither the converter nor the output format of the stream in use.
HRESULT CAudioDecodeFilter::CheckInputType(const CMediaType *mtIn) {
  CZeltTraceInstance tag(m_dwInstance);
  if (!IsAudioWithFormat(mtIn) || !IsEqualGUID(*mtIn->Subtype(), MEDIASUBTYPE_VendorAudio)) {
    return E_INVALIDARG;
  }
  // A block shorter than what it claims to hold is refused like a missing
  // one, so that nothing past cbFormat is read here or by the converter.
  const ULONG cbClaimed = ClaimedFormatSize(mtIn);
  if (cbClaimed == 0 || mtIn->FormatLength() < cbClaimed) {
    return E_INVALIDARG;
  }
  if (InputConnected()) {
    return S_OK;
  }
  const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(mtIn->Format());
  CAutoLock lock(&m_csFormat);
  if (!m_bDecoderReady) {
    const int nOpen = m_converter.Open(pwfx, static_cast<LONG>(cbClaimed), nullptr);
    const HRESULT hrRefused = pwfx->wFormatTag == WAVE_FORMAT_VENDOR ? VendorRefusal(nOpen) : S_OK;
    ZELT_TRACE("input type tag 0x%04X, %lu Hz, %u channels: converter Open %d (%s)%s",
               pwfx->wFormatTag, pwfx->nSamplesPerSec, pwfx->nChannels, nOpen,
               OpenResultText(nOpen), OpenOutcome(nOpen, hrRefused).c_str());
    if (FAILED(hrRefused)) return hrRefused;
    if (nOpen == CONVERTER_OK) m_bDecoderReady = TRUE;
  }
  m_wfxOut = CAudioConverter::PcmFormatFor(*pwfx);
  return S_OK;
}

// Why a vendor type cannot be taken when Open did not succeed: the
// library's failure, or what else stopped the open.
HRESULT CAudioDecodeFilter::VendorRefusal(int nOpen) const {
  if (nOpen == CONVERTER_OK) {
    return S_OK;
  }
  const HRESULT hrLibrary = m_converter.LibraryFailure();
  if (FAILED(hrLibrary)) {
    return hrLibrary;
  }
  return nOpen == CONVERTER_E_OUTOFMEMORY ? E_OUTOFMEMORY : VFW_E_TYPE_NOT_ACCEPTED;
}

// The framework sets the input type only once CheckInputType has accepted
// it, while connecting; each connection, a reconnection with another type
// too, sets the output format anew.
HRESULT CAudioDecodeFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt) {
  if (direction == PINDIR_INPUT && pmt->Format() && pmt->FormatLength() >= kcbWfx) {
    CAutoLock lock(&m_csFormat);
    m_wfxOut =
        CAudioConverter::PcmFormatFor(*reinterpret_cast<const WAVEFORMATEX *>(pmt->Format()));
  }
  return S_OK;
}

// Only the output type is examined; a block too short for a WAVEFORMATEX is
// refused rather than read past its end.
HRESULT CAudioDecodeFilter::CheckTransform(const CMediaType * /*mtIn*/, const CMediaType *mtOut) {
  if (!IsAudioWithFormat(mtOut) || mtOut->FormatLength() < kcbWfx) {
    return E_INVALIDARG;
  }
  const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(mtOut->Format());
  return SameOutputFormat(*pwfx, OutputFormat()) ? S_OK : E_INVALIDARG;
}

// One type: the input's, made PCM with m_wfxOut as its 18-byte format.
HRESULT CAudioDecodeFilter::GetMediaType(int iPosition, CMediaType *pMediaType) {
  if (!InputConnected()) {
    return E_UNEXPECTED;
  }
  if (iPosition < 0) {
    return E_INVALIDARG;
  }
  if (iPosition > 0) {
    return VFW_S_NO_MORE_ITEMS;
  }
  HRESULT hr = S_OK;
  CMediaType mt(m_pInput->CurrentMediaType(), &hr);
  BYTE *pbFormat = SUCCEEDED(hr) ? mt.ReallocFormatBuffer(kcbWfx) : nullptr;
  if (!pbFormat) {
    return E_OUTOFMEMORY;
  }
  const WAVEFORMATEX wfx = OutputFormat();
  memcpy(pbFormat, &wfx, kcbWfx);
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  *pMediaType = mt;
  return S_OK;
}

// One buffer of kcbOutputBuffer bytes; smaller granted buffers are refused,
// whatever their number.
HRESULT CAudioDecodeFilter::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp) {
  if (!InputConnected()) {
    return E_UNEXPECTED;
  }
  pProp->cBuffers = 1;
  pProp->cbBuffer = kcbOutputBuffer;
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
  if (FAILED(hr)) {
    return hr;
  }
  return actual.cbBuffer < pProp->cbBuffer ? E_FAIL : S_OK;
}

// Connections change the status's mode and formats, and are traced with
// their type.
HRESULT CAudioDecodeFilter::CompleteConnect(PIN_DIRECTION direction, IPin * /*pReceivePin*/) {
  CZeltTraceInstance tag(m_dwInstance);
  if (direction == PINDIR_INPUT) {
    PublishConnection(TRUE);
  }
  if (ZeltTraceOn()) {
    const CMediaType &mt = (direction == PINDIR_INPUT ? static_cast<CBasePin *>(m_pInput)
                                                      : static_cast<CBasePin *>(m_pOutput))
                               ->CurrentMediaType();
    WAVEFORMATEX wfx = {};
    if (mt.Format() && mt.FormatLength() >= kcbWfx) memcpy(&wfx, mt.Format(), kcbWfx);
    char szFormat[128];
    DescribeWaveFormat(wfx, szFormat, sizeof(szFormat));
    ZeltTrace("%s connected: %s", direction == PINDIR_INPUT ? "input" : "output", szFormat);
  }
  return S_OK;
}

// Also called for each failed attempt while connecting: only a pin that was
// connected is traced and published.
HRESULT CAudioDecodeFilter::BreakConnect(PIN_DIRECTION direction) {
  CZeltTraceInstance tag(m_dwInstance);
  const bool bInput = direction == PINDIR_INPUT;
  const CBasePin *pPin = bInput ? static_cast<CBasePin *>(m_pInput) : m_pOutput;
  if (pPin && pPin->IsConnected()) {
    ZELT_TRACE("%s disconnected", bInput ? "input" : "output");
    if (bInput) PublishConnection(FALSE);
  }
  return S_OK;
}

BOOL CAudioDecodeFilter::InputConnected() const { return m_pInput && m_pInput->IsConnected(); }

WAVEFORMATEX CAudioDecodeFilter::OutputFormat() {
  CAutoLock lock(&m_csFormat);
  return m_wfxOut;
}
