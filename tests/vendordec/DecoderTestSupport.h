// Test support for the decoder library: an independent mu-law oracle (the
// system's ACM codec), a stream header, and a sink that gathers frames.
#ifndef ZELT_TESTS_DECODER_TEST_SUPPORT_H
#define ZELT_TESTS_DECODER_TEST_SUPPORT_H

#include <windows.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "VendorDecoder.h"

using Bytes = std::vector<BYTE>;

// mu-law bytes decoded by the ACM mu-law codec into 16-bit PCM (empty on
// failure). The codec only takes 8 kHz; the expansion does not depend on it.
Bytes DecodeWithAcm(const Bytes &muLaw);

// The ACM expansion of each of the 256 codes, and of any input through it.
const std::array<int16_t, 256> &AcmMuLawTable();
Bytes ExpectedPcm(const Bytes &muLaw);

std::array<BYTE, VD_STREAM_HEADER_SIZE> StreamHeader();
Bytes RandomBytes(size_t cb, unsigned seed);

struct FrameRecord {
  LONG nPort;
  LONG cbBuffer;
  DecoderFrameInfo info;
  void *pUser;
  DWORD dwReserved;
};

// Gathers every frame delivered to it; pass it as the user value.
class CFrameSink {
public:
  static void CALLBACK Callback(LONG nPort, BYTE *pBuffer, LONG cbBuffer,
                                DecoderFrameInfo *pFrameInfo, void *pUser, DWORD dwReserved);
  // True once at least cb bytes have come, false after dwTimeoutMs.
  bool WaitForBytes(size_t cb, DWORD dwTimeoutMs = 5000);
  Bytes Pcm() const;
  std::vector<FrameRecord> Frames() const;

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cvArrived;
  Bytes m_pcm;
  std::vector<FrameRecord> m_frames;
};

// Registers the sink on the port and opens and plays its stream.
bool OpenAndPlay(LONG nPort, CFrameSink &sink, DWORD cbQueue = 200000);
bool OpenStream(LONG nPort, DWORD cbQueue = 200000);

#endif
