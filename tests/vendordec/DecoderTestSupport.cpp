/*
 * Supplies the decoder tests with input, expected output and a record of what the decoder
 * delivered. DecodeWithAcm runs mu-law through the system codec; AcmMuLawTable does so once for
 * the 256 codes, and ExpectedPcm then looks each byte up there. OpenAndPlay registers a
 * CFrameSink, opens the stream with the header from StreamHeader and starts it. From then on
 * Callback appends under the sink's mutex what WaitForBytes, Pcm and Frames read under the same
 * mutex.
 */
#include "DecoderTestSupport.h"

#include <mmreg.h>
#include <msacm.h>

#include <chrono>
#include <random>

namespace {

WAVEFORMATEX Format(WORD wTag, WORD wBits) {
  // With one channel a block is one sample: 8 bits give 1 byte and 8000 bytes/s, 16 bits give 2
  // bytes and 16000 bytes/s.
  const WORD nBlockAlign = wBits / 8;
  return {wTag, 1, 8000, 8000u * nBlockAlign, nBlockAlign, wBits, 0};
}

}  // namespace

Bytes DecodeWithAcm(const Bytes &muLaw) {
  WAVEFORMATEX wfxSrc = Format(WAVE_FORMAT_MULAW, 8);
  WAVEFORMATEX wfxDst = Format(WAVE_FORMAT_PCM, 16);
  HACMSTREAM hStream = nullptr;
  if (acmStreamOpen(&hStream, nullptr, &wfxSrc, &wfxDst, nullptr, 0, 0,
                    ACM_STREAMOPENF_NONREALTIME) != 0)
    return {};
  // The header takes a non-const source pointer, hence the copy. Each code expands to one 16-bit
  // sample, so twice the size is enough.
  Bytes src(muLaw);
  Bytes pcm(src.size() * 2);
  ACMSTREAMHEADER header = {};
  header.cbStruct = sizeof(header);
  header.pbSrc = src.data();
  header.cbSrcLength = static_cast<DWORD>(src.size());
  header.pbDst = pcm.data();
  header.cbDstLength = static_cast<DWORD>(pcm.size());
  MMRESULT result = acmStreamPrepareHeader(hStream, &header, 0);
  if (result == 0) {
    result = acmStreamConvert(hStream, &header, 0);
    // Must come before the close, and its result is dropped so that the conversion's own result is
    // the one tested below.
    acmStreamUnprepareHeader(hStream, &header, 0);
  }
  acmStreamClose(hStream, 0);
  if (result != 0) return {};
  pcm.resize(header.cbDstLengthUsed);
  return pcm;
}

const std::array<int16_t, 256> &AcmMuLawTable() {
  // A local static is initialised once even when several threads arrive together, as they do in
  // the concurrency test.
  static const std::array<int16_t, 256> table = [] {
    Bytes codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<BYTE>(i);
    const Bytes pcm = DecodeWithAcm(codes);
    std::array<int16_t, 256> result{};
    // The bound on pcm leaves entries at 0 where the conversion gave too little or nothing.
    for (size_t i = 0; i < result.size() && 2 * i + 1 < pcm.size(); ++i)
      result[i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    return result;
  }();
  return table;
}

Bytes ExpectedPcm(const Bytes &muLaw) {
  const std::array<int16_t, 256> &table = AcmMuLawTable();
  Bytes pcm;
  pcm.reserve(muLaw.size() * 2);
  for (BYTE code : muLaw) {
    // Unsigned, so that the shift brings in no sign bits: -32124 is 0x8284 and goes out as 0x84,
    // 0x82.
    const uint16_t sample = static_cast<uint16_t>(table[code]);
    pcm.push_back(static_cast<BYTE>(sample & 0xFF));
    pcm.push_back(static_cast<BYTE>(sample >> 8));
  }
  return pcm;
}

std::array<BYTE, VD_STREAM_HEADER_SIZE> StreamHeader() {
  std::array<BYTE, VD_STREAM_HEADER_SIZE> header{};
  for (int i = 0; i < 4; ++i) header[i] = static_cast<BYTE>(VD_STREAM_HEADER_MAGIC >> (8 * i));
  return header;
}

Bytes RandomBytes(size_t cb, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(cb);
  for (BYTE &b : bytes) b = static_cast<BYTE>(byte(generator));
  return bytes;
}

void CALLBACK CFrameSink::Callback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                   DecoderFrameInfo *pFrameInfo, void *pUser, DWORD dwReserved) {
  CFrameSink *pSink = static_cast<CFrameSink *>(pUser);
  std::lock_guard<std::mutex> lock(pSink->m_mutex);
  // The frame is recorded even if it carries no bytes; without frame info its record is zeroed.
  pSink->m_frames.push_back(
      {nPort, cbBuffer, pFrameInfo ? *pFrameInfo : DecoderFrameInfo{}, pUser, dwReserved});
  if (pBuffer && cbBuffer > 0) pSink->m_pcm.insert(pSink->m_pcm.end(), pBuffer, pBuffer + cbBuffer);
  pSink->m_cvArrived.notify_all();
}

bool CFrameSink::WaitForBytes(size_t cb, DWORD dwTimeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is tested before waiting, so bytes that came earlier count. The wait gives up
  // the mutex, which lets Callback append.
  return m_cvArrived.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs),
                              [&] { return m_pcm.size() >= cb; });
}

Bytes CFrameSink::Pcm() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pcm;
}

std::vector<FrameRecord> CFrameSink::Frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames;
}

bool OpenStream(LONG nPort, DWORD cbQueue) {
  const std::array<BYTE, VD_STREAM_HEADER_SIZE> header = StreamHeader();
  return VD_SetStreamOpenMode(nPort, 0) &&
         VD_OpenStream(nPort, header.data(), VD_STREAM_HEADER_SIZE, cbQueue);
}

bool OpenAndPlay(LONG nPort, CFrameSink &sink, DWORD cbQueue) {
  // The callback goes first because an open port refuses one. The sink must outlive the stream,
  // which keeps its address.
  return VD_SetDecodeCallback(nPort, CFrameSink::Callback, &sink) && OpenStream(nPort, cbQueue) &&
         VD_Play(nPort, 0);
}
