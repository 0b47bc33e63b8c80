// The transform's status: the types' mode and formats published here, the
// stream's counts where the input goes in and the output out
// (MftProcess.cpp), and the reading shared with the filter.
#include "AudioDecoderMft.h"

#include "DecoderStatus.h"

STDMETHODIMP CAudioDecoderMft::GetStatus(ZeltDecoderStatus *pStatus) {
  return ReadDecoderStatus(m_status, m_converter, pStatus);
}

// A transform has no pass-through: an input type the library cannot be
// bound for is refused. A type set starts the stream's counts again.
void CAudioDecoderMft::PublishTypes(const WAVEFORMATEX *pwfxInput) {
  if (pwfxInput) StartStreamStatus(&m_status, &m_converter);
  const ZeltDecoderMode eMode = !pwfxInput                 ? ZELT_MODE_NOT_CONNECTED
                                : m_converter.VendorMode() ? ZELT_MODE_VENDOR
                                                           : ZELT_MODE_ACM;
  CStatusBlock::CWrite status(&m_status);
  status->dwMode = eMode;
  status->wfxInput = pwfxInput ? *pwfxInput : WAVEFORMATEX{};
  status->wfxOutput = pwfxInput ? m_wfxOut : WAVEFORMATEX{};
}
