// zeltdec encode: 16 kHz mono 16-bit PCM WAVE to a vendor stream file.
#include "Commands.h"

#include "Console.h"
#include "FileIo.h"
#include "MuLaw.h"
#include "WaveFile.h"
#include "ZeltUids.h"

#include <cstring>
#include <vector>

namespace {

// KSDATAFORMAT_SUBTYPE_PCM, the sub-format of an extensible PCM header.
const GUID kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

bool IsPcm(const CWaveImage &wave) {
  const WAVEFORMATEX &wfx = wave.Wfx();
  if (wfx.wFormatTag == WAVE_FORMAT_PCM) return true;
  return wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wfx.cbSize >= 22 &&
         memcmp(wave.m_format.data() + sizeof(WAVEFORMATEX) + 6, &kSubtypePcm, sizeof(GUID)) == 0;
}

// The stream the filter decodes to 16 kHz mono 16-bit PCM: one mu-law byte
// per sample, described with the PCM output's block align and sample size.
const WAVEFORMATEX kVendorFormat = {WAVE_FORMAT_VENDOR, 1, 16000, 16000, 2, 16, 0};

}  // namespace

int RunEncode(const CFileName &in, const CFileName &out) {
  const std::vector<BYTE> bytes = ReadWholeFile(in);
  CWaveImage wave;
  const std::wstring error = ParseWave(bytes.data(), bytes.size(), &wave);
  if (!error.empty()) Fail(ZELTDEC_INPUT, L"%ls: %ls", in.Shown(), error.c_str());
  const WAVEFORMATEX &wfx = wave.Wfx();
  if (!IsPcm(wave) || wfx.nChannels != 1 || wfx.nSamplesPerSec != 16000 ||
      wfx.wBitsPerSample != 16 || wfx.nBlockAlign != 2) {
    Fail(ZELTDEC_INPUT,
         L"%ls: needs 16000 Hz mono 16-bit PCM, found format tag 0x%04X, %lu Hz, %u channel(s), "
         L"%u bits (no resampling here: convert it first, e.g. sox IN -r 16000 -c 1 -b 16 OUT.wav)",
         in.Shown(), wfx.wFormatTag, wfx.nSamplesPerSec, wfx.nChannels, wfx.wBitsPerSample);
  }
  const DWORD cSamples = wave.m_cbData / 2;
  std::vector<BYTE> codes(cSamples + (cSamples & 1), 0);  // with the pad byte of an odd chunk
  EncodeMuLaw(wave.m_pData, cSamples, codes.data());
  const std::vector<BYTE> header = MakeWaveHeader(reinterpret_cast<const BYTE *>(&kVendorFormat),
                                                  sizeof(kVendorFormat), cSamples);

  CReplacingFile file(out);
  if (!file.Write(header.data(), static_cast<DWORD>(header.size())) ||
      !file.Write(codes.data(), static_cast<DWORD>(codes.size()))) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", out.Shown(),
         Win32ErrorText(file.LastError()).c_str());
  }
  file.Commit();
  WriteOut(Format(
      L"encoded %ls: %.3f s, %lu samples -> %lu bytes of vendor stream (tag 0x%04X) in %ls\n",
      in.Shown(), cSamples / 16000.0, cSamples, cSamples, WAVE_FORMAT_VENDOR, out.Shown()));
  return ZELTDEC_OK;
}
