/*
 * Builds the types and samples a client hands to the transform, and copies what comes back into
 * plain vectors that tests can compare. Vendor types start as a WAVE format block that Media
 * Foundation converts, while PCM types are set attribute by attribute. TakeOutput copies each
 * output sample before letting go of it, so its results stay valid after the transform moves on.
 * The timeline check then works from the sizes and stamps of those copies alone.
 */
#include "MftTestSupport.h"

#include <gtest/gtest.h>
#include <mferror.h>
#include <string.h>

#include "ZeltUids.h"

// The extra bytes follow the structure directly, so cbExtra = 3 appends 1, 2, 3. At 8 bits a
// sample, a block is one byte per channel, and the byte rate is the sample rate times the
// channels.
Bytes VendorFormatBlock(DWORD nSamplesPerSec, WORD nChannels, WORD cbExtra) {
  Bytes block(sizeof(WAVEFORMATEX) + cbExtra);
  WAVEFORMATEX *pwfx = reinterpret_cast<WAVEFORMATEX *>(block.data());
  pwfx->wFormatTag = WAVE_FORMAT_VENDOR;
  pwfx->nChannels = nChannels;
  pwfx->nSamplesPerSec = nSamplesPerSec;
  pwfx->nAvgBytesPerSec = nSamplesPerSec * nChannels;
  pwfx->nBlockAlign = nChannels;
  pwfx->wBitsPerSample = 8;
  pwfx->cbSize = cbExtra;
  for (WORD i = 0; i < cbExtra; i++) block[sizeof(WAVEFORMATEX) + i] = static_cast<BYTE>(i + 1);
  return block;
}

// A failure is reported to the running test and gives null.
ComPtr<IMFMediaType> TypeOfFormat(const Bytes &block) {
  ComPtr<IMFMediaType> pType;
  if (FAILED(MFCreateMediaType(pType.GetAddressOf())) ||
      FAILED(MFInitMediaTypeFromWaveFormatEx(pType.Get(),
                                             reinterpret_cast<const WAVEFORMATEX *>(block.data()),
                                             static_cast<UINT32>(block.size())))) {
    ADD_FAILURE() << "no media type of the format";
    return nullptr;
  }
  return pType;
}

ComPtr<IMFMediaType> VendorMfType(DWORD nSamplesPerSec, WORD nChannels) {
  return TypeOfFormat(VendorFormatBlock(nSamplesPerSec, nChannels));
}

ComPtr<IMFMediaType> PcmMfType(DWORD nSamplesPerSec, WORD nChannels, WORD wBits) {
  ComPtr<IMFMediaType> pType;
  MFCreateMediaType(pType.GetAddressOf());
  pType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  pType->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  pType->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, nSamplesPerSec);
  pType->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, nChannels);
  pType->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, wBits);
  // For 16 kHz mono at 16 bits: 1 * 16 / 8 = 2 bytes a block and 32000 bytes a second.
  pType->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, nChannels * wBits / 8);
  pType->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, nSamplesPerSec * nChannels * wBits / 8);
  return pType;
}

// The input type goes first, and the output type is not tried if it is refused. Success codes
// other than S_OK count as failure.
bool SetTypes(IMFTransform *pMft) {
  return pMft->SetInputType(0, VendorMfType().Get(), 0) == S_OK &&
         pMft->SetOutputType(0, PcmMfType().Get(), 0) == S_OK;
}

ComPtr<IMFSample> InputSample(const Bytes &bytes, LONGLONG tStart, LONGLONG tDuration) {
  ComPtr<IMFMediaBuffer> pBuffer;
  ComPtr<IMFSample> pSample;
  BYTE *pb = nullptr;
  // Empty input still gets a buffer, of one byte, whose current length is then set to 0.
  if (FAILED(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size() ? bytes.size() : 1),
                                  pBuffer.GetAddressOf())) ||
      FAILED(pBuffer->Lock(&pb, nullptr, nullptr))) {
    ADD_FAILURE() << "no buffer";
    return nullptr;
  }
  if (!bytes.empty()) memcpy(pb, bytes.data(), bytes.size());
  pBuffer->Unlock();
  // A new memory buffer has length 0 whatever was copied into it; without this the sample would
  // look empty.
  pBuffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
  MFCreateSample(pSample.GetAddressOf());
  pSample->AddBuffer(pBuffer.Get());
  if (tDuration >= 0) {
    pSample->SetSampleTime(tStart);
    pSample->SetSampleDuration(tDuration);
  }
  return pSample;
}

namespace {

// An empty sample with room for cbBuffer bytes; it keeps its own reference to the buffer.
ComPtr<IMFSample> ClientSample(DWORD cbBuffer) {
  ComPtr<IMFMediaBuffer> pBuffer;
  ComPtr<IMFSample> pSample;
  MFCreateMemoryBuffer(cbBuffer, pBuffer.GetAddressOf());
  MFCreateSample(pSample.GetAddressOf());
  pSample->AddBuffer(pBuffer.Get());
  return pSample;
}

COutputSample Collected(IMFSample *pSample) {
  COutputSample out;
  ComPtr<IMFMediaBuffer> pBuffer;
  BYTE *pb = nullptr;
  DWORD cb = 0;
  // Joins the sample's buffers if it has several, so the copy holds all its bytes in order.
  if (SUCCEEDED(pSample->ConvertToContiguousBuffer(pBuffer.GetAddressOf())) &&
      SUCCEEDED(pBuffer->Lock(&pb, nullptr, &cb))) {
    out.m_data.assign(pb, pb + cb);
    pBuffer->Unlock();
  }
  pSample->GetSampleTime(&out.m_tStart);
  pSample->GetSampleDuration(&out.m_tDuration);
  return out;
}

}  // namespace

// Bounded by the bytes: a transform that never stops giving fails the test.
std::vector<COutputSample> TakeOutput(IMFTransform *pMft, DWORD cbBuffer, HRESULT *phrLast) {
  std::vector<COutputSample> samples;
  HRESULT hr = S_OK;
  for (int i = 0; i < 100000; i++) {
    ComPtr<IMFSample> pGiven = cbBuffer ? ClientSample(cbBuffer) : nullptr;
    MFT_OUTPUT_DATA_BUFFER output = {};
    // Null here asks the transform to supply the sample.
    output.pSample = pGiven.Get();
    DWORD dwStatus = 0;
    hr = pMft->ProcessOutput(0, 1, &output, &dwStatus);
    // An event collection belongs to the caller, also when the call failed, so it is released
    // before the result is looked at.
    if (output.pEvents) output.pEvents->Release();
    if (hr != S_OK) break;
    samples.push_back(Collected(output.pSample));
    // A sample supplied by the transform comes with a reference to give back; the client's own is
    // released by pGiven.
    if (!pGiven) output.pSample->Release();
  }
  if (phrLast) *phrLast = hr;
  return samples;
}

Bytes Concatenated(const std::vector<COutputSample> &samples) {
  Bytes all;
  for (const COutputSample &s : samples) all.insert(all.end(), s.m_data.begin(), s.m_data.end());
  return all;
}

void ExpectContiguousFrom(const std::vector<COutputSample> &samples, LONGLONG tOrigin,
                          DWORD nAvgBytesPerSec) {
  ULONGLONG cbBefore = 0;
  for (size_t i = 0; i < samples.size(); i++) {
    // Computed from the running total, so rounding does not add up over the samples. The total is
    // 64 bits wide because the product passes 32 bits from 430 bytes on.
    const LONGLONG tWant = tOrigin + static_cast<LONGLONG>(cbBefore * 10000000 / nAvgBytesPerSec);
    cbBefore += samples[i].m_data.size();
    const LONGLONG tEnd = tOrigin + static_cast<LONGLONG>(cbBefore * 10000000 / nAvgBytesPerSec);
    EXPECT_LE(llabs(samples[i].m_tStart - tWant), 1) << "sample " << i;
    // The end must match exactly although the start may be one unit off, so the duration has to
    // make up for the start's rounding.
    EXPECT_EQ(samples[i].m_tStart + samples[i].m_tDuration, tEnd) << "sample " << i;
  }
}
