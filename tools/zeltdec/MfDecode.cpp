// zeltdec decode --engine mf: a vendor stream file through Media
// Foundation's source reader, which inserts the registered decoder MFT
// between our media source and PCM, as a Media Foundation application would.
#include "DecodeFile.h"

#include "ByteInput.h"
#include "ComInit.h"
#include "Console.h"
#include "Counter.h"
#include "HResultText.h"
#include "MfRuntime.h"
#include "OutputFormat.h"
#include "OutputSink.h"
#include "WaveLayout.h"
#include "WaveMediaSource.h"
#include "WaveOutput.h"

#include <mferror.h>
#include <wrl/client.h>

#include <algorithm>

using Microsoft::WRL::ComPtr;

namespace {

// For Media Foundation calls whose failure has no more specific exit code; pWhat is the start of
// the message.
void Check(HRESULT hr, const wchar_t *pWhat) {
  if (FAILED(hr)) Fail(ZELTDEC_GRAPH, L"%ls: %ls", pWhat, HResultText(hr).c_str());
}

// The functions are reached through pointers, so the program still starts where Media Foundation
// is absent. The source reader's function is tested separately, as the runtime can be there
// without it.
const CMfRuntime *MediaFoundationOrFail() {
  const CMfRuntime *pMf = CMfRuntime::Get();
  if (!pMf || !pMf->pfnCreateSourceReaderFromMediaSource) {
    Fail(ZELTDEC_MODULE,
         L"Media Foundation is not available here (no mfplat.dll or "
         L"mfreadwrite.dll): decode without --engine mf");
  }
  return pMf;
}

// Media Foundation started for the scope.
class CMfStarted {
public:
  explicit CMfStarted(const CMfRuntime *pMf) : m_pMf(pMf) {
    // If this throws, the destructor does not run, so a shutdown is paired only with a startup
    // that succeeded.
    Check(pMf->pfnStartup(MF_VERSION, MFSTARTUP_LITE), L"cannot start Media Foundation");
  }
  ~CMfStarted() { m_pMf->pfnShutdown(); }
  CMfStarted(const CMfStarted &) = delete;
  CMfStarted &operator=(const CMfStarted &) = delete;

private:
  const CMfRuntime *const m_pMf;
};

// The data chunk read as the reader asks for it, counted for the progress
// and the truncation note; a read error ends the stream and is kept.
struct CDataFeed {
  CByteInput *m_pIn;
  // The all-ones value also works as a plain limit in Read, being larger than any request.
  ULONGLONG m_cbData;  // ~0: to the end of the input
  ULONGLONG m_cbRead = 0;
  // Looked at after the decoding loop, since the reader sees just the end of the stream.
  DWORD m_dwError = 0;

  LONG Read(BYTE *pb, LONG cb) {
    // Stops at the end of the data chunk, so chunks after it are not decoded as audio: with 10000
    // bytes in all and 8192 read, a request for 4096 becomes 1808. cb must not be negative.
    const DWORD cbWanted = static_cast<DWORD>(std::min<ULONGLONG>(cb, m_cbData - m_cbRead));
    DWORD cbRead = 0;
    if (!m_pIn->Read(pb, cbWanted, &cbRead)) {
      m_dwError = GetLastError();
      return 0;
    }
    m_cbRead += cbRead;
    return static_cast<LONG>(cbRead);
  }
};

// The source reader's PCM: a partial type, so that the reader completes it
// with the decoder's; fails when no decoder is found.
WAVEFORMATEX SelectPcm(const CMfRuntime *pMf, IMFSourceReader *pReader) {
  ComPtr<IMFMediaType> pPcm;
  Check(pMf->pfnCreateMediaType(pPcm.GetAddressOf()), L"cannot make a media type");
  pPcm->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  pPcm->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  // Setting the type is what makes the reader look for a decoder, so a failure here is reported as
  // a missing one.
  const HRESULT hr =
      pReader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, pPcm.Get());
  if (FAILED(hr)) {
    Fail(ZELTDEC_MODULE,
         L"Media Foundation found no decoder for the vendor stream (is ZeltAudioDecodeFilter.dll "
         L"registered?): %ls",
         HResultText(hr).c_str());
  }
  ComPtr<IMFMediaType> pType;
  // The type set above names no rate or channels; the full one has to be read back from the
  // reader.
  Check(pReader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, pType.GetAddressOf()),
        L"the source reader has no output type");
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  // An attribute the type lacks becomes 0 rather than an error.
  wfx.nSamplesPerSec = MFGetAttributeUINT32(pType.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
  wfx.nChannels = static_cast<WORD>(MFGetAttributeUINT32(pType.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0));
  wfx.wBitsPerSample =
      static_cast<WORD>(MFGetAttributeUINT32(pType.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE, 0));
  wfx.nBlockAlign =
      static_cast<WORD>(MFGetAttributeUINT32(pType.Get(), MF_MT_AUDIO_BLOCK_ALIGNMENT, 0));
  wfx.nAvgBytesPerSec = MFGetAttributeUINT32(pType.Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0);
  return wfx;
}

// Appends a sample's bytes to the output, or throws.
void WriteSample(IMFSample *pSample, CWaveOutput *pWave, const CFileName &out) {
  ComPtr<IMFMediaBuffer> pBuffer;
  BYTE *pb = nullptr;
  DWORD cb = 0;
  // A sample may hold several buffers; this gives one block that can be written in a single call.
  Check(pSample->ConvertToContiguousBuffer(pBuffer.GetAddressOf()), L"cannot read a sample");
  Check(pBuffer->Lock(&pb, nullptr, &cb), L"cannot read a sample");
  const BOOL bWritten = pWave->Write(pb, cb);
  // Unlocked before the result is tested, so that a failed write does not throw with the buffer
  // locked. The error is kept in pWave and is not lost by this call.
  pBuffer->Unlock();
  if (!bWritten) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", out.Shown(),
         Win32ErrorText(pWave->LastError()).c_str());
  }
}

// The status of the decoder MFT among the transforms the reader put on the
// stream; false when the reader cannot show them.
bool MftStatus(IMFSourceReader *pReader, ZeltDecoderStatus *pStatus) {
  ComPtr<IMFSourceReaderEx> pReaderEx;
  if (FAILED(pReader->QueryInterface(IID_PPV_ARGS(pReaderEx.GetAddressOf())))) return false;
  for (DWORD dwIndex = 0;; ++dwIndex) {
    ComPtr<IMFTransform> pTransform;
    // Fails once dwIndex is past the last transform, which ends the loop. Transforms that
    // DecoderStatusOf does not recognise are passed over.
    if (FAILED(pReaderEx->GetTransformForStream(MF_SOURCE_READER_FIRST_AUDIO_STREAM, dwIndex,
                                                nullptr, pTransform.GetAddressOf()))) {
      return false;
    }
    if (DecoderStatusOf(pTransform.Get(), pStatus)) return true;
  }
}

}  // namespace

// Opens the input, starts Media Foundation, and then pulls samples from the source reader, which
// in turn pulls input through the feed. Local objects are destroyed in reverse order, so their
// order of declaration is part of the design: the reader goes first, then the source is shut down,
// then Media Foundation and COM end, and the sink, feed and input go last.
CDecodeResult DecodeFileMf(const CFileName &in, const CFileName &out,
                           const CDecodeSettings &settings, CDecodeMonitor *pMonitor) {
  const CMfRuntime *pMf = MediaFoundationOrFail();
  CDecodeResult result;
  CByteInput input;
  CWaveLayout layout;
  OpenVendorStream(in, settings.m_bStrict, &input, &layout);
  const WAVEFORMATEX &wfxIn = layout.Wfx();
  // At least 1, because the next statement divides by it.
  const DWORD cbBlock = std::max<DWORD>(wfxIn.nBlockAlign, 1);
  // Input bytes per sample, rounded down to whole blocks but at least one: 48000 bytes a second,
  // 100 ms and blocks of 1536 give 4800, then 3 blocks, so 4608. The product is taken in 64 bits
  // so that it does not overflow.
  const DWORD cbSample =
      static_cast<DWORD>(std::max<ULONGLONG>(static_cast<ULONGLONG>(wfxIn.nAvgBytesPerSec) *
                                                 settings.m_msPerSample / 1000 / cbBlock,
                                             1) *
                         cbBlock);
  CDataFeed feed{&input, layout.m_cbData};
  pMonitor->BeforeOutput();
  // Opened after the input has been accepted, so a file that cannot be decoded fails before the
  // output is touched.
  const std::unique_ptr<COutputSink> pSink = OpenOutput(out);
  CComInit com;
  CMfStarted started(pMf);
  ComPtr<IMFMediaSource> pSource;
  Check(CWaveMediaSource::Create(
            pMf, reinterpret_cast<const WAVEFORMATEX *>(layout.m_format.data()),
            static_cast<DWORD>(layout.m_format.size()), cbSample,
            [&feed](BYTE *pb, LONG cb) { return feed.Read(pb, cb); }, pSource.GetAddressOf()),
        L"cannot create the media source");
  // The source goes before the feed and the input it reads.
  struct CShutdown {
    IMFMediaSource *p;
    ~CShutdown() { p->Shutdown(); }
  } shutdown{pSource.Get()};
  ComPtr<IMFSourceReader> pReader;
  Check(pMf->pfnCreateSourceReaderFromMediaSource(pSource.Get(), nullptr, pReader.GetAddressOf()),
        L"cannot create the source reader");
  const WAVEFORMATEX wfxType = SelectPcm(pMf, pReader.Get());
  result.m_wfxOut = DecodedPcmFormat(wfxType);
  CWaveOutput wave(pSink.get());
  // The header is written before the size is known, so the expected size decides whether room is
  // needed for a file past the RIFF limit.
  if (!wave.Begin(result.m_wfxOut,
                  MayPassRiffLimit(ExpectedOutputBytes(layout, result.m_wfxOut)))) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", out.Shown(),
         Win32ErrorText(wave.LastError()).c_str());
  }
  const LONGLONG llStart = CounterNow();
  // The flags are tested after the body, so a sample delivered together with the end of the stream
  // is still written.
  for (DWORD dwFlags = 0; !(dwFlags & MF_SOURCE_READERF_ENDOFSTREAM);) {
    if (pMonitor->Stopping()) Fail(ZELTDEC_INTERRUPTED, L"interrupted");
    ComPtr<IMFSample> pSample;
    Check(pReader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &dwFlags, nullptr,
                              pSample.GetAddressOf()),
          L"decoding stopped");
    // ReadSample can succeed without a sample, for example at the end of the stream.
    if (pSample) WriteSample(pSample.Get(), &wave, out);
    // The share of input read, not of output written. An unknown length stays at 0, and an empty
    // data chunk counts as done instead of dividing by zero.
    pMonitor->Progress(layout.m_cbData == ~0ull ? 0.0
                       : layout.m_cbData        ? double(feed.m_cbRead) / layout.m_cbData
                                                : 1.0);
  }
  result.m_dSeconds = CounterToMs(CounterNow() - llStart) / 1000.0;
  // Tested before the truncation check, so that a read error is not reported as a file cut short.
  if (feed.m_dwError) {
    Fail(ZELTDEC_INPUT, L"cannot read %ls: %ls", in.Shown(),
         Win32ErrorText(feed.m_dwError).c_str());
  }
  if (!wave.Finish()) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", out.Shown(),
         Win32ErrorText(wave.LastError()).c_str());
  }
  // Less input than the file claims is an error in strict mode and otherwise a note beside the
  // decoded output.
  if (layout.IsCutShort(feed.m_cbRead)) {
    if (settings.m_bStrict)
      Fail(ZELTDEC_INPUT, L"%ls: %ls", in.Shown(), layout.CutShortText(feed.m_cbRead).c_str());
    result.m_notes.push_back(
        Format(L"truncated: decoded %llu of %llu bytes", feed.m_cbRead, layout.m_cbClaimed));
  }
  ZeltDecoderStatus status = {};
  // Asked while the reader still holds the decoder. Without a status the result simply carries no
  // notes from it.
  if (MftStatus(pReader.Get(), &status)) NoteDecoderStatus(status, in, settings.m_bStrict, &result);
  result.m_pOrigin = L"Media Foundation source reader";
  result.m_dInputSeconds = static_cast<double>(feed.m_cbRead) / wfxIn.nAvgBytesPerSec;
  result.m_cbOut = wave.DataBytes();
  // Comes after every check that can throw, so a failed or interrupted run does not commit its
  // output.
  pSink->Commit();
  return result;
}
