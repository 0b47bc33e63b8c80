/*
 * Relaxed atomics keep each counter exact by itself, but a snapshot taken during updates or a
 * reset may mix old and new values.
 */
#include "ConverterStats.h"

void CConverterStats::CountDrain(DWORD dwMs) {
  m_cDrains.fetch_add(1, kOrder);
  LONGLONG msLongest = m_msLongestDrain.load(kOrder);
  // A failed exchange reloads msLongest, so the loop ends once a drain at least as long is stored.
  while (static_cast<LONGLONG>(dwMs) > msLongest &&
         !m_msLongestDrain.compare_exchange_weak(msLongest, dwMs, kOrder)) {
  }
}

ConverterCounts CConverterStats::Counts() const {
  return {m_cRefused.load(kOrder), m_cTimedOut.load(kOrder), m_cDrains.load(kOrder),
          m_msLongestDrain.load(kOrder)};
}

void CConverterStats::Reset() {
  m_cRefused.store(0, kOrder);
  m_cTimedOut.store(0, kOrder);
  m_cDrains.store(0, kOrder);
  m_msLongestDrain.store(0, kOrder);
}
