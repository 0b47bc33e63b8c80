/*
 * Builds the formats and input bytes for the converter tests, computes the mu-law output they
 * expect, and drives converters through whole scenarios. StressVendorConverters opens, claims,
 * converts and closes inside RunOnThreads, which bounds the wait for the threads by a timeout.
 * CLivePorts is shared by those threads and guarded by its own mutex, while each round has its own
 * converter. FeedAndCollect and TakeWaiting copy output before the next Convert.
 */
#include "ConverterTestSupport.h"

#include <algorithm>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

WAVEFORMATEX PcmFormat(DWORD nSamplesPerSec, WORD wBitsPerSample, WORD nChannels) {
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = nChannels;
  wfx.nSamplesPerSec = nSamplesPerSec;
  wfx.nBlockAlign = static_cast<WORD>(nChannels * wBitsPerSample / 8);
  wfx.nAvgBytesPerSec = nSamplesPerSec * wfx.nBlockAlign;
  wfx.wBitsPerSample = wBitsPerSample;
  return wfx;
}

WAVEFORMATEX MuLawFormat(DWORD nSamplesPerSec) {
  WAVEFORMATEX wfx = PcmFormat(nSamplesPerSec, 8, 1);
  wfx.wFormatTag = WAVE_FORMAT_MULAW;
  return wfx;
}

WAVEFORMATEX VendorFormat() {
  WAVEFORMATEX wfx = PcmFormat(16000, 8, 1);
  wfx.wFormatTag = WAVE_FORMAT_VENDOR;
  return wfx;
}

// With cbSize 0, as the format builders here leave it, the size is 18; a nonzero cbSize needs that
// many bytes to follow wfx in memory.
int OpenWith(CAudioConverter &conv, const WAVEFORMATEX &wfx) {
  return conv.Open(&wfx, static_cast<LONG>(sizeof(wfx) + wfx.cbSize));
}

namespace {
// The code is stored inverted: four bits of step, three of shift, then the sign. The bias 0x84 is
// added before the shift and taken off after it. 0xFF gives 0, 0x80 gives ((0x78 + 0x84) << 7) -
// 0x84, or 32124, and 0x00 gives -32124.
SHORT MuLawSample(BYTE b) {
  const int u = static_cast<BYTE>(~b);
  const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return static_cast<SHORT>((u & 0x80) ? 0x84 - t : t - 0x84);
}
}  // namespace

std::vector<BYTE> MuLawExpand(const std::vector<BYTE> &input) {
  std::vector<BYTE> pcm;
  pcm.reserve(input.size() * 2);
  for (BYTE b : input) {
    const WORD w = static_cast<WORD>(MuLawSample(b));
    pcm.push_back(static_cast<BYTE>(w & 0xFF));
    pcm.push_back(static_cast<BYTE>(w >> 8));
  }
  return pcm;
}

std::vector<BYTE> MuLawTestBytes(size_t cb, unsigned nSeed) {
  std::vector<BYTE> bytes(cb);
  unsigned x = nSeed * 2654435761u + 1;
  for (size_t i = 0; i < cb; ++i) {
    x = x * 1103515245u + 12345u;
    // The first 256 bytes are the values in order, so the seed changes nothing in shorter runs.
    // After that bits 16 to 23 are taken, because the low bits of such a generator repeat quickly.
    bytes[i] = i < 256 ? static_cast<BYTE>(i) : static_cast<BYTE>(x >> 16);
  }
  return bytes;
}

std::vector<BYTE> CountingBytes(size_t cb, BYTE bFirst) {
  std::vector<BYTE> bytes(cb);
  for (size_t i = 0; i < cb; ++i) {
    bytes[i] = static_cast<BYTE>(bFirst + i);
  }
  return bytes;
}

void ExpectClosed(CAudioConverter &conv) {
  EXPECT_EQ(nullptr, CConverterProbe::AcmStream(conv));
  const WAVEFORMATEX zeroWfx = {};
  EXPECT_EQ(0, memcmp(&zeroWfx, &CConverterProbe::Destination(conv), sizeof(zeroWfx)));
  EXPECT_EQ(nullptr, CConverterProbe::Staging(conv));
  EXPECT_EQ(nullptr, CConverterProbe::Source(conv));
  EXPECT_EQ(0, CConverterProbe::StagingCapacity(conv));
  EXPECT_EQ(0u, CConverterProbe::SourceSize(conv));
  EXPECT_EQ(nullptr, CConverterProbe::PortState(conv));
  EXPECT_EQ(FALSE, CConverterProbe::Interrupted(conv));
  EXPECT_FALSE(conv.VendorMode());
  EXPECT_EQ(0, conv.Port());
  EXPECT_FALSE(conv.HasOutputBuffer());
  EXPECT_EQ(S_OK, conv.LibraryFailure());
  // Nothing to convert, drain or discard, and nothing waited for.
  const BYTE input[4] = {};
  LONG cbOut = -1;
  LONGLONG elapsed = -1;
  const ULONGLONG ullStart = GetTickCount64();
  EXPECT_EQ(nullptr, conv.Convert(input, sizeof(input), &cbOut, &elapsed));
  EXPECT_EQ(nullptr, conv.Drain(&cbOut));
  EXPECT_EQ(0, conv.Discard());
  EXPECT_LT(GetTickCount64() - ullStart, 1000u);
  EXPECT_EQ(-1, cbOut);
  EXPECT_EQ(-1, elapsed);
}

std::vector<BYTE> TakeWaiting(CAudioConverter &conv) {
  conv.Interrupt();
  // Convert refuses a null or empty input, so a dummy byte goes in; Interrupt has to come first so
  // that this byte is not fed to the library.
  const BYTE input = 0;
  LONG cbOut = 0;
  const BYTE *pOut = conv.Convert(&input, 1, &cbOut, nullptr);
  conv.Resume();
  return pOut ? std::vector<BYTE>(pOut, pOut + cbOut) : std::vector<BYTE>();
}

bool IsEventSet(HANDLE hEvent) { return WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0; }

bool RunOnThreads(int nThreads, const std::function<void(int)> &fn, DWORD dwTimeoutMs) {
  HANDLE hDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The lambda copies this pointer, fn and the handle, so threads left behind after a timeout
  // still have them. The last thread to finish sets the event; with nThreads 0 the wait runs to
  // its timeout.
  auto pnLeft = std::make_shared<LONG>(nThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < nThreads; ++i) {
    threads.emplace_back([=] {
      fn(i);
      if (InterlockedDecrement(pnLeft.get()) == 0) {
        SetEvent(hDone);
      }
    });
  }
  const bool bFinished = WaitForSingleObject(hDone, dwTimeoutMs) == WAIT_OBJECT_0;
  for (std::thread &t : threads) {
    // A hung thread must not hang the test: it is left behind as a failure.
    bFinished ? t.join() : t.detach();
  }
  // After a timeout the event stays open, because a thread left behind may still set it.
  if (bFinished) {
    CloseHandle(hDone);
  }
  return bFinished;
}

bool CLivePorts::Claim(LONG nPort) {
  std::lock_guard<std::mutex> lock(m_mx);
  return m_ports.insert(nPort).second;
}

void CLivePorts::Drop(LONG nPort) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_ports.erase(nPort);
}

int StressVendorConverters(int nThreads, int nRounds, DWORD dwTimeoutMs,
                           const std::function<bool(CAudioConverter &, unsigned)> &convert) {
  CLivePorts livePorts;
  volatile LONG nFaults = 0;
  auto rounds = [&](int iThread) {
    for (int iRound = 0; iRound < nRounds; ++iRound) {
      CAudioConverter conv;
      const bool bBound =
          OpenWith(conv, VendorFormat()) == CONVERTER_OK && livePorts.Claim(conv.Port());
      const bool bOk = bBound && convert(conv, static_cast<unsigned>(iThread * 1000 + iRound));
      // The port is given up before Close: afterwards another thread's converter could get the
      // same number, and its Claim would fail.
      if (bBound) {
        livePorts.Drop(conv.Port());
      }
      conv.Close();
      if (!bOk) {
        InterlockedIncrement(&nFaults);
      }
    }
  };
  return RunOnThreads(nThreads, rounds, dwTimeoutMs) ? nFaults : -1;
}

std::vector<BYTE> FeedAndCollect(CAudioConverter &conv, const std::vector<BYTE> &input,
                                 size_t cbChunk, size_t cbWanted, DWORD dwTimeoutMs,
                                 std::vector<BYTE> *pFed) {
  const std::vector<BYTE> silence(cbChunk, 0xFF);
  std::vector<BYTE> collected;
  const ULONGLONG ullDeadline = GetTickCount64() + dwTimeoutMs;
  size_t iNext = 0;
  while ((iNext < input.size() || collected.size() < cbWanted) && GetTickCount64() < ullDeadline) {
    const BYTE *pChunk = silence.data();
    size_t cb = cbChunk;
    if (iNext < input.size()) {
      pChunk = input.data() + iNext;
      // The last chunk may be short: 1000 bytes in chunks of 320 go out as 320, 320, 320 and 40.
      // cbChunk must be above zero, or the input does not advance.
      cb = std::min(cbChunk, input.size() - iNext);
      iNext += cb;
    }
    pFed->insert(pFed->end(), pChunk, pChunk + cb);
    LONG cbOut = 0;
    const BYTE *pOut = conv.Convert(pChunk, static_cast<LONG>(cb), &cbOut, nullptr);
    if (pOut) {
      collected.insert(collected.end(), pOut, pOut + cbOut);
    }
  }
  return collected;
}
