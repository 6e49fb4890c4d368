// Pools that recycle the video encoder's large per-picture memory blocks: the blocks of
// macroblock records (TMBInfoListPool) and the planes of the motion-search buffers
// (TMotionSearchBufferPool). Pictures come and go at the frame rate; their blocks keep the same
// sizes for a whole encode, so handing them back and taking them again saves every allocation
// after the first few pictures.
//
// Blocks are 32-byte aligned (GetAlignedMem). A pool owns only the blocks on its free list;
// blocks handed out belong to the taker until given back. The pool must outlive every block it
// handed out that will be given back.
//
// Failure: a failed allocation raises EOutOfMemory and leaves the pool as it was. When the free
// list cannot grow, a block given back is freed instead of kept, so no block is ever lost or
// half-registered.
//
// Thread safety: every member takes the pool's own lock. Callers that hold a picture record's
// lock may call in (lock order: record, then pool); the pools never call out while locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct TMPEGVideoMBInfo;

class TMBInfoListPool {
  public:
    // RecordsPerBlock: macroblocks per picture. MaxFree <= 0 keeps every block given back.
    TMBInfoListPool(int32_t recordsPerBlock, int32_t maxFree);
    ~TMBInfoListPool();  // frees the free blocks
    TMBInfoListPool(const TMBInfoListPool&) = delete;
    TMBInfoListPool& operator=(const TMBInfoListPool&) = delete;

    // The most recently given-back block, or a new one of RecordsPerBlock records. Contents are
    // not cleared. Raises EOutOfMemory.
    TMPEGVideoMBInfo* Take();
    // Keeps Block for reuse (MaxFree <= 0 or fewer than MaxFree free) or frees it. Nil is ignored.
    void Give(TMPEGVideoMBInfo* block);

    int32_t RecordsPerBlock() const { return recordsPerBlock_; }
    int32_t MaxFree() const { return maxFree_; }
    int32_t FreeCount() const;

  private:
    mutable std::recursive_mutex lock_;
    std::vector<TMPEGVideoMBInfo*> free_;
    int32_t recordsPerBlock_;
    int32_t maxFree_;
};

class TMotionSearchBufferPool {
  public:
    // MaxFree <= 0 keeps every block given back.
    explicit TMotionSearchBufferPool(int32_t maxFree);
    ~TMotionSearchBufferPool();  // frees the free blocks
    TMotionSearchBufferPool(const TMotionSearchBufferPool&) = delete;
    TMotionSearchBufferPool& operator=(const TMotionSearchBufferPool&) = delete;

    // The latest free block of exactly Size bytes (never a larger one), or a new block. Raises
    // EOutOfMemory.
    void* GetBlock(int32_t size);
    // Keeps {Block, Size} for reuse or frees the block (see the class comment). Nil is ignored.
    void ReleaseBlock(void* block, int32_t size);

    int32_t MaxFree() const { return maxFree_; }
    int32_t FreeCount() const;

  private:
    struct TFreeEntry {
        void* block;
        int32_t size;
    };
    mutable std::recursive_mutex lock_;
    std::vector<TFreeEntry> free_;
    int32_t maxFree_;
};
