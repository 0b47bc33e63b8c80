// CStatusBlock: a decoder's (filter's or transform's) published status, written on the threads that
// stream and connect, read from any thread. A reader never waits for a
// writer's lock: it copies the block and copies again while a write was
// under way (a sequence count, odd during a write). Writers take turns on
// a lock that they hold for a few stores only.
#ifndef ZELT_STATUSBLOCK_H
#define ZELT_STATUSBLOCK_H

#include <atomic>

#include "ZeltStatus.h"

class CStatusBlock {
public:
  CStatusBlock();
  CStatusBlock(const CStatusBlock &) = delete;
  CStatusBlock &operator=(const CStatusBlock &) = delete;

  // One write: the block is changed through it while it exists.
  class CWrite {
  public:
    explicit CWrite(CStatusBlock *pBlock);
    ~CWrite();
    CWrite(const CWrite &) = delete;
    CWrite &operator=(const CWrite &) = delete;
    ZeltDecoderStatus *operator->() { return &m_pBlock->m_status; }
    ZeltDecoderStatus &operator*() { return m_pBlock->m_status; }

  private:
    CStatusBlock *m_pBlock;
  };

  // A copy of a state the block was in between two writes.
  void Read(ZeltDecoderStatus *pStatus) const;

private:
  SRWLOCK m_srwWriters;
  std::atomic<LONG> m_nSequence;
  ZeltDecoderStatus m_status;
};

#endif
