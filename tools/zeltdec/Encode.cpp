// zeltdec encode: 16 kHz mono 16-bit PCM WAVE to a vendor stream file, read
// and written a block at a time.
#include "Commands.h"

#include "Archive.h"
#include "ByteInput.h"
#include "Console.h"
#include "FileIdentity.h"
#include "MuLaw.h"
#include "OutputSink.h"
#include "WaveLayout.h"
#include "WaveOutput.h"
#include "ZeltUids.h"

#include <vector>

namespace {

// Checks a WAVE input's header, then turns each 16-bit sample into one mu-law byte, so the stream
// data is half the size of the PCM. RunEncode checks the header before it opens the output, then
// reads, encodes and writes in turn until no samples are left. Finish and a second length check
// come before Commit, and failures leave through Fail, so a named target is replaced only by a
// complete file.
const DWORD kcSamplesPerBlock = 1 << 16;

// The stream the filter decodes to 16 kHz mono 16-bit PCM: one mu-law byte
// per sample, described with the PCM output's block align and sample size.
const WAVEFORMATEX kVendorFormat = {WAVE_FORMAT_VENDOR, 1, 16000, 16000, 2, 16, 0};

void ExpectSpeech16k(const CFileName &in, const CWaveLayout &layout) {
  const WAVEFORMATEX &wfx = layout.Wfx();
  if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.nChannels != 1 || wfx.nSamplesPerSec != 16000 ||
      wfx.wBitsPerSample != 16 || wfx.nBlockAlign != 2) {
    Fail(ZELTDEC_INPUT,
         L"%ls: needs 16000 Hz mono 16-bit PCM, found format tag 0x%04X, %lu Hz, %u channel(s), "
         L"%u bits (no resampling here: convert it first, e.g. sox IN -r 16000 -c 1 -b 16 OUT.wav)",
         in.Shown(), layout.m_bExtensible ? WAVE_FORMAT_EXTENSIBLE : wfx.wFormatTag,
         wfx.nSamplesPerSec, wfx.nChannels, wfx.wBitsPerSample);
  }
}

[[noreturn]] void FailWrite(const CFileName &out, DWORD dwError) {
  Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", out.Shown(), Win32ErrorText(dwError).c_str());
}

}  // namespace

int RunEncode(const CFileName &in, const CFileName &out) {
  RefuseOutputOverInput(out, in);
  CInterrupt interrupt;
  CByteInput input;
  input.OpenOrFail(in);
  CWaveLayout layout;
  const std::wstring error = ReadWaveLayout(&input, false, &layout);
  if (!error.empty()) Fail(ZELTDEC_INPUT, L"%ls: %ls", in.Shown(), error.c_str());
  ExpectSpeech16k(in, layout);
  if (layout.IsCutShort(layout.m_cbData)) {
    Fail(ZELTDEC_INPUT, L"%ls: %ls", in.Shown(), layout.CutShortText(layout.m_cbData).c_str());
  }

  const std::unique_ptr<COutputSink> pSink = OpenOutput(out);
  CWaveOutput output(pSink.get());
  // Two PCM bytes become one code, so 1,000,000 input bytes count as 500,000 here. An unknown
  // length, ~0, is passed on unhalved, since half of it would look like a real size.
  if (!output.Begin(kVendorFormat,
                    MayPassRiffLimit(layout.m_cbData == ~0ull ? ~0ull : layout.m_cbData / 2))) {
    FailWrite(out, output.LastError());
  }
  std::vector<BYTE> pcm(2 * kcSamplesPerBlock), codes(kcSamplesPerBlock);
  ULONGLONG cbLeft = layout.m_cbData & ~1ull;  // whole samples
  for (;;) {
    if (CInterrupt::Requested()) Fail(ZELTDEC_INTERRUPTED, L"interrupted");
    DWORD cbRead = 0;
    // Once cbLeft reaches 0 this asks for 0 bytes, which gives no samples and ends the loop;
    // chunks after the data are never encoded.
    const DWORD cbWanted = cbLeft < pcm.size() ? static_cast<DWORD>(cbLeft) : DWORD(pcm.size());
    if (!input.Read(pcm.data(), cbWanted, &cbRead)) {
      Fail(ZELTDEC_INPUT, L"cannot read %ls: %ls", in.Shown(),
           Win32ErrorText(GetLastError()).c_str());
    }
    const DWORD cSamples = cbRead / 2;
    if (cSamples == 0) break;
    EncodeMuLaw(pcm.data(), cSamples, codes.data());
    if (!output.Write(codes.data(), cSamples)) FailWrite(out, output.LastError());
    cbLeft -= 2 * cSamples;
  }
  if (!output.Finish()) FailWrite(out, output.LastError());
  const ULONGLONG cSamples = output.DataBytes();
  // Compares what was really read, at two bytes a sample, with the header's length. It must stay
  // ahead of Commit, or a shortened stream would take the target's place.
  if (layout.IsCutShort(2 * cSamples)) {
    Fail(ZELTDEC_INPUT, L"%ls: %ls", in.Shown(), layout.CutShortText(2 * cSamples).c_str());
  }
  pSink->Commit();
  const std::wstring line = Format(
      L"encoded %ls: %.3f s, %llu samples -> %llu bytes of vendor stream (tag 0x%04X) in %ls\n",
      in.Shown(), cSamples / 16000.0, cSamples, cSamples, WAVE_FORMAT_VENDOR, out.Shown());
  // With "-" standard output carries the stream itself, so the summary line must not be mixed into
  // it.
  if (out.IsStdio()) {
    WriteErr(line);
  } else {
    WriteOut(line);
  }
  return ZELTDEC_OK;
}
