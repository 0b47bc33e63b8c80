/*
 * Lets any thread copy one status structure without taking the writers' lock: CWrite raises
 * m_nSequence before and after its changes, and Read keeps a copy only if the count was even and
 * the same on both sides of it.
 */
#include "StatusBlock.h"

#include <string.h>

namespace {
// A writer holds the block for a few stores: spin that long, then let the
// writer's thread have the processor.
const int kcSpinsBeforeYield = 64;
}  // namespace

CStatusBlock::CStatusBlock() : m_srwWriters(SRWLOCK_INIT), m_nSequence(0), m_status() {
  m_status.cbSize = sizeof(m_status);
}

CStatusBlock::CWrite::CWrite(CStatusBlock *pBlock) : m_pBlock(pBlock) {
  AcquireSRWLockExclusive(&m_pBlock->m_srwWriters);
  m_pBlock->m_nSequence.store(m_pBlock->m_nSequence.load(std::memory_order_relaxed) + 1,
                              std::memory_order_relaxed);
  // Keeps the status stores that follow from becoming visible ahead of the odd count, which would
  // let Read accept a half-changed copy.
  std::atomic_thread_fence(std::memory_order_release);
}

CStatusBlock::CWrite::~CWrite() {
  // From 4, the constructor made 5 and this makes 6, so a reader that started at 4 copies again.
  m_pBlock->m_nSequence.store(m_pBlock->m_nSequence.load(std::memory_order_relaxed) + 1,
                              std::memory_order_release);
  ReleaseSRWLockExclusive(&m_pBlock->m_srwWriters);
}

void CStatusBlock::Read(ZeltDecoderStatus *pStatus) const {
  for (int cTries = 1;; ++cTries) {
    const LONG nBefore = m_nSequence.load(std::memory_order_acquire);
    if ((nBefore & 1) == 0) {
      memcpy(pStatus, const_cast<const ZeltDecoderStatus *>(&m_status), sizeof(*pStatus));
      std::atomic_thread_fence(std::memory_order_acquire);
      if (m_nSequence.load(std::memory_order_relaxed) == nBefore) {
        return;
      }
    }
    if (cTries % kcSpinsBeforeYield == 0) {
      SwitchToThread();
    } else {
      YieldProcessor();
    }
  }
}
