// CConverterStats: what the converter counts of its library's behaviour for
// the filter's status: offers the library refused, waits for a first frame
// that ran out, drains and the longest of them. Updated by the converter's
// callers' threads with atomic operations; read from any thread, never
// under a lock.
#ifndef ZELT_CONVERTERSTATS_H
#define ZELT_CONVERTERSTATS_H

#include <windows.h>

#include <atomic>

struct ConverterCounts {
  LONGLONG cRefusedOffers;
  LONGLONG cWaitsTimedOut;
  LONGLONG cDrains;
  LONGLONG msLongestDrain;
};

class CConverterStats {
public:
  void AddRefusedOffers(LONG cRefused) { m_cRefused.fetch_add(cRefused, kOrder); }
  void CountTimedOutWait() { m_cTimedOut.fetch_add(1, kOrder); }
  void CountDrain(DWORD dwMs);
  ConverterCounts Counts() const;
  void Reset();

private:
  static constexpr std::memory_order kOrder = std::memory_order_relaxed;
  std::atomic<LONGLONG> m_cRefused{0};
  std::atomic<LONGLONG> m_cTimedOut{0};
  std::atomic<LONGLONG> m_cDrains{0};
  std::atomic<LONGLONG> m_msLongestDrain{0};
};

#endif
