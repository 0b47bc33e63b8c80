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

int OpenWith(CAudioConverter &conv, const WAVEFORMATEX &wfx) {
  return conv.Open(&wfx, static_cast<LONG>(sizeof(wfx) + wfx.cbSize));
}

namespace {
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

void ExpectClosed(const CAudioConverter &conv) {
  EXPECT_EQ(nullptr, CConverterProbe::AcmStream(conv));
  const ACMSTREAMHEADER zeroHeader = {};
  EXPECT_EQ(0, memcmp(&zeroHeader, &CConverterProbe::AcmHeader(conv), sizeof(zeroHeader)));
  const WAVEFORMATEX zeroWfx = {};
  EXPECT_EQ(0, memcmp(&zeroWfx, &CConverterProbe::Destination(conv), sizeof(zeroWfx)));
  EXPECT_EQ(nullptr, CConverterProbe::Staging(conv));
  EXPECT_EQ(nullptr, CConverterProbe::Source(conv));
  EXPECT_EQ(0, CConverterProbe::StagingCapacity(conv));
  EXPECT_EQ(0u, CConverterProbe::SourceSize(conv));
  EXPECT_EQ(0, CConverterProbe::Frequency(conv).QuadPart);
  EXPECT_EQ(0, CConverterProbe::ConvertStart(conv).QuadPart);
  EXPECT_EQ(0, CConverterProbe::ConvertEnd(conv).QuadPart);
  EXPECT_EQ(0u, COwnerLockProbe::Owner(CConverterProbe::AccumLock(conv)));
  EXPECT_EQ(0, COwnerLockProbe::Depth(CConverterProbe::AccumLock(conv)));
  EXPECT_EQ(FALSE, CConverterProbe::VendorMode(conv));
  EXPECT_EQ(0, CConverterProbe::Port(conv));
  EXPECT_EQ(nullptr, CConverterProbe::Accum(conv));
  EXPECT_EQ(0, CConverterProbe::AccumBytes(conv));
  EXPECT_EQ(nullptr, CConverterProbe::FrameEvent(conv));
  EXPECT_EQ(0, CConverterProbe::AccumCapacity(conv));
  EXPECT_EQ(FALSE, CConverterProbe::Interrupted(conv));
  EXPECT_EQ(FALSE, CConverterProbe::Closing(conv));
  EXPECT_EQ(0, CConverterProbe::Busy(conv));
  EXPECT_EQ(FALSE, CConverterProbe::Waiting(conv));
  EXPECT_EQ(0, CConverterProbe::FramesTaken(conv));
}

bool IsEventSet(HANDLE hEvent) { return WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0; }

bool RunOnThreads(int nThreads, const std::function<void(int)> &fn, DWORD dwTimeoutMs) {
  HANDLE hDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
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
      const bool bBound = OpenWith(conv, VendorFormat()) == CONVERTER_OK &&
                          livePorts.Claim(CConverterProbe::Port(conv));
      const bool bOk = bBound && convert(conv, static_cast<unsigned>(iThread * 1000 + iRound));
      if (bBound) {
        livePorts.Drop(CConverterProbe::Port(conv));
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
