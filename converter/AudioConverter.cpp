// Construction, Open and Close of the converter.
#include "AudioConverter.h"

#include <new>
#include <string.h>

#include "Deadline.h"
#include "ZeltTrace.h"

namespace {
const LONG kcbWfx = sizeof(WAVEFORMATEX);
}  // namespace

CAudioConverter::CAudioConverter()
    : m_wfxDst(), m_pStaging(nullptr), m_pWfxSrc(nullptr), m_cbStaging(0), m_cbWfxSrc(0),
      m_liFrequency(), m_liStart(), m_liEnd(), m_bVendorMode(FALSE), m_bClosing(FALSE), m_nBusy(0) {
}

CAudioConverter::~CAudioConverter() { Close(); }

// The path is chosen here, by the source's tag, and held in m_bVendorMode
// for Convert. Each path's open ends with the output buffer.
int CAudioConverter::Open(const WAVEFORMATEX *pFormat, LONG cbFormat,
                          const WAVEFORMATEX *pOutputOverride) {
  if (!pFormat || cbFormat < 1) {
    return CONVERTER_E_BADARGS;
  }
  Close();
  int nResult = CopySource(pFormat, cbFormat);
  if (nResult == CONVERTER_OK) {
    nResult = Source().wFormatTag == WAVE_FORMAT_VENDOR ? OpenVendor() : OpenAcm(pOutputOverride);
  }
  if (nResult == CONVERTER_OK && !QueryPerformanceFrequency(&m_liFrequency)) {
    nResult = CONVERTER_E_FREQUENCY;
  }
  return nResult;
}

// The copy is at least a full WAVEFORMATEX, so a short block reads with its
// missing fields 0.
int CAudioConverter::CopySource(const WAVEFORMATEX *pFormat, LONG cbFormat) {
  const LONG cbCopy = cbFormat > kcbWfx ? cbFormat : kcbWfx;
  m_pWfxSrc = new (std::nothrow) BYTE[cbCopy]();
  if (!m_pWfxSrc) {
    // Out of memory: nothing is held, as after Close.
    return CONVERTER_E_OUTOFMEMORY;
  }
  m_cbWfxSrc = static_cast<DWORD>(cbCopy);
  memcpy(m_pWfxSrc, pFormat, static_cast<size_t>(cbFormat));
  return CONVERTER_OK;
}

int CAudioConverter::OpenAcm(const WAVEFORMATEX *pOutputOverride) {
  if (!CAcmPath::ChooseDestination(Source(), pOutputOverride, &m_wfxDst)) {
    return CONVERTER_E_NOFORMAT;
  }
  if (!m_acm.Open(m_pWfxSrc, m_wfxDst)) {
    return CONVERTER_E_ACMOPEN;
  }
  return AllocateStaging();
}

// A failed binding leaves the destination all zero, out of vendor mode. A
// binding without its staging buffer would have nowhere to collect into:
// nothing stays half open.
int CAudioConverter::OpenVendor() {
  if (!m_vendor.Bind(Source())) {
    return CONVERTER_E_NOFORMAT;
  }
  m_wfxDst = PcmFormatFor(Source());
  m_bVendorMode = TRUE;
  const int nResult = AllocateStaging();
  if (nResult != CONVERTER_OK) {
    Close();
  }
  return nResult;
}

// The source's fields, PCM at the vendor output's rate. The library delivers
// 16-bit samples, so the output of a vendor source says 16 bits and a block
// of one sample per channel whatever the source header claims: other tools
// label the compressed bytes 8-bit, with a block of 1. A channel count whose
// block a WORD cannot hold (32768 or more) gets block align 0: no PCM format
// describes it, and downstream refuses it as such.
WAVEFORMATEX CAudioConverter::PcmFormatFor(const WAVEFORMATEX &wfxSrc) {
  WAVEFORMATEX wfx = wfxSrc;
  if (wfxSrc.wFormatTag == WAVE_FORMAT_VENDOR) {
    const DWORD cbBlock = 2u * wfxSrc.nChannels;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = cbBlock <= 0xFFFF ? static_cast<WORD>(cbBlock) : 0;
  }
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nAvgBytesPerSec = kVendorAvgBytesPerSec;
  return wfx;
}

// Two seconds of output at the destination's average rate, zeroed.
int CAudioConverter::AllocateStaging() {
  const LONG cbStaging = static_cast<LONG>(2u * m_wfxDst.nAvgBytesPerSec);
  if (cbStaging <= 0) {
    // A rate that gives no positive capacity holds no buffer; Convert grows
    // one on its first input.
    return CONVERTER_OK;
  }
  m_pStaging = new (std::nothrow) BYTE[cbStaging]();
  if (!m_pStaging) {
    // Out of memory: m_cbStaging stays 0, true to the missing buffer.
    return CONVERTER_E_OUTOFMEMORY;
  }
  m_cbStaging = cbStaging;
  return CONVERTER_OK;
}

void CAudioConverter::Close() {
  const bool bIdle = WaitUntilIdle();
  FreeBuffers(bIdle);
  m_vendor.Release();
  m_acm.Close();
  m_wfxDst = WAVEFORMATEX();
  m_liFrequency.QuadPart = 0;
  m_liStart.QuadPart = 0;
  m_liEnd.QuadPart = 0;
  m_cbStaging = 0;
  m_cbWfxSrc = 0;
  m_bVendorMode = FALSE;
  InterlockedExchange(&m_bClosing, FALSE);
}

// Nothing is freed while a Convert of this converter is inside: it is woken
// and waits no more, and one that arrives from now on returns null at once.
// False when one is still inside after the wait.
bool CAudioConverter::WaitUntilIdle() {
  InterlockedExchange(&m_bClosing, TRUE);
  m_vendor.Interrupt();
  const CDeadline deadline = CDeadline::AfterMs(kCloseWaitMs);
  while (InterlockedCompareExchange(&m_nBusy, 0, 0) > 0) {
    if (deadline.Passed()) {
      ZELT_TRACE("close: a Convert is still inside after %lu ms; its buffers go with it",
                 kCloseWaitMs);
      return false;
    }
    Sleep(1);
  }
  return true;
}

// A Convert still inside holds a reference on the port: the buffers it may
// use go with the port's last reference. Only the ACM path has none, and
// its conversion does not block, so a Convert there that outlasts the idle
// wait is a thread kept off the processor: its buffers are left to it.
void CAudioConverter::FreeBuffers(bool bIdle) {
  if (bIdle) {
    delete[] m_pStaging;
    delete[] m_pWfxSrc;
  } else {
    m_vendor.Retire(m_pStaging, m_pWfxSrc);
  }
  m_pStaging = nullptr;
  m_pWfxSrc = nullptr;
}

CAudioConverter::CBusyScope::CBusyScope(CAudioConverter *pConv)
    : m_pConv(pConv), m_bAdmitted(false) {
  InterlockedIncrement(&m_pConv->m_nBusy);
  m_bAdmitted = !InterlockedCompareExchange(&m_pConv->m_bClosing, 0, 0);
}

CAudioConverter::CBusyScope::~CBusyScope() { InterlockedDecrement(&m_pConv->m_nBusy); }
