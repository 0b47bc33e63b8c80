// Formats, reference decoding and checks shared by the converter tests.
#ifndef ZELT_TESTS_CONVERTERTESTSUPPORT_H
#define ZELT_TESTS_CONVERTERTESTSUPPORT_H

#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "ConverterProbe.h"

WAVEFORMATEX PcmFormat(DWORD nSamplesPerSec, WORD wBitsPerSample, WORD nChannels);
WAVEFORMATEX MuLawFormat(DWORD nSamplesPerSec);
// What the filter is offered: 16 kHz mono vendor audio.
WAVEFORMATEX VendorFormat();

int OpenWith(CAudioConverter &conv, const WAVEFORMATEX &wfx);

// ITU-T G.711 mu-law expansion, as 16-bit little-endian samples.
std::vector<BYTE> MuLawExpand(const std::vector<BYTE> &input);
// Every mu-law value, then a pseudo-random run seeded by nSeed.
std::vector<BYTE> MuLawTestBytes(size_t cb, unsigned nSeed);

// cb bytes counting up from bFirst (wrapping).
std::vector<BYTE> CountingBytes(size_t cb, BYTE bFirst);

// A closed converter: it holds no stream, buffer or port, and every call
// yields nothing at once.
void ExpectClosed(CAudioConverter &conv);
// The decoded bytes waiting in a vendor converter, taken as the next
// Convert would take them, without giving the library input or waiting:
// an interrupted Convert only collects.
std::vector<BYTE> TakeWaiting(CAudioConverter &conv);
bool IsEventSet(HANDLE hEvent);

// Runs fn(0..nThreads-1) on threads of their own; false if they have not all
// finished within dwTimeoutMs.
bool RunOnThreads(int nThreads, const std::function<void(int)> &fn, DWORD dwTimeoutMs);

// Ports of live converters; Claim fails for a port that is live already.
class CLivePorts {
public:
  bool Claim(LONG nPort);
  void Drop(LONG nPort);

private:
  std::mutex m_mx;
  std::set<LONG> m_ports;
};

// Runs nRounds of open, convert and close of a vendor converter on each of
// nThreads threads; no two live converters may hold the same port, and
// convert(conv, nSeed) checks a round's output. Returns the failed rounds,
// or -1 when the threads have not finished within dwTimeoutMs.
int StressVendorConverters(int nThreads, int nRounds, DWORD dwTimeoutMs,
                           const std::function<bool(CAudioConverter &, unsigned)> &convert);

// Feeds input to a vendor converter in chunks of cbChunk, then pads with
// mu-law silence until at least cbWanted bytes have come back or dwTimeoutMs
// has passed; returns everything collected. pFed receives all bytes fed.
std::vector<BYTE> FeedAndCollect(CAudioConverter &conv, const std::vector<BYTE> &input,
                                 size_t cbChunk, size_t cbWanted, DWORD dwTimeoutMs,
                                 std::vector<BYTE> *pFed);

#endif
