/*
 * Recycles aligned memory blocks through two mutex-guarded free lists, both reused last in, first
 * out. Taking a block looks at the free list under the lock and calls GetAlignedMem only after the
 * lock is released; giving one back stores it, or frees it when the list is full or cannot grow.
 * The first pool's blocks share one size, so any free one serves, while the second stores a size
 * with each block and needs an exact match.
 */
#include "Library/video/FrameInfoPools.h"

#include <new>

#include "Library/base/CPUFeatures.h"
#include "Library/video/FrameInfo.h"
#include "platform/vcl/SysUtils.h"

TMBInfoListPool::TMBInfoListPool(int32_t recordsPerBlock, int32_t maxFree)
    : recordsPerBlock_(recordsPerBlock), maxFree_(maxFree) {}

TMBInfoListPool::~TMBInfoListPool() {
    for (TMPEGVideoMBInfo* block : free_) FreeAlignedMem(block);
}

TMPEGVideoMBInfo* TMBInfoListPool::Take() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (!free_.empty()) {
            TMPEGVideoMBInfo* block = free_.back();
            free_.pop_back();
            return block;
        }
    }
    // Allocated outside the lock: a new block belongs to no one but the taker.
    void* block = nullptr;
    // A count of zero or less still asks for one record. The product is formed in 64 bits so that
    // it cannot wrap before the range check.
    const int64_t bytes = static_cast<int64_t>(recordsPerBlock_ > 0 ? recordsPerBlock_ : 1) *
                          static_cast<int64_t>(sizeof(TMPEGVideoMBInfo));
    // This limit makes the narrowing cast below lossless.
    if (bytes > INT32_MAX - 64) throw EOutOfMemory("Out of memory");
    GetAlignedMem(block, static_cast<int32_t>(bytes));
    return static_cast<TMPEGVideoMBInfo*>(block);
}

void TMBInfoListPool::Give(TMPEGVideoMBInfo* block) {
    if (block == nullptr) return;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // With maxFree_ at 4, a block given back while 4 are free skips the list and is freed
        // after the lock is released.
        if (maxFree_ <= 0 || static_cast<int32_t>(free_.size()) < maxFree_) {
            try {
                free_.push_back(block);
                return;
            } catch (const std::bad_alloc&) {
                // The list cannot grow: the block is freed below instead of being lost.
            }
        }
    }
    FreeAlignedMem(block);
}

int32_t TMBInfoListPool::FreeCount() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<int32_t>(free_.size());
}

TMotionSearchBufferPool::TMotionSearchBufferPool(int32_t maxFree) : maxFree_(maxFree) {}

TMotionSearchBufferPool::~TMotionSearchBufferPool() {
    for (const TFreeEntry& entry : free_) FreeAlignedMem(entry.block);
}

void* TMotionSearchBufferPool::GetBlock(int32_t size) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Searching from the back finds the latest match, and erase keeps the other entries in
        // their order of return.
        for (size_t i = free_.size(); i-- > 0;) {
            if (free_[i].size == size) {
                void* block = free_[i].block;
                free_.erase(free_.begin() + static_cast<ptrdiff_t>(i));
                return block;
            }
        }
    }
    void* block = nullptr;
    GetAlignedMem(block, size);
    return block;
}

// Size is stored unchecked and decides who receives the block next, so it must be the size the
// block was obtained with.
void TMotionSearchBufferPool::ReleaseBlock(void* block, int32_t size) {
    if (block == nullptr) return;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (maxFree_ <= 0 || static_cast<int32_t>(free_.size()) < maxFree_) {
            try {
                free_.push_back({block, size});
                return;
            } catch (const std::bad_alloc&) {
                // See TMBInfoListPool::Give.
            }
        }
    }
    FreeAlignedMem(block);
}

int32_t TMotionSearchBufferPool::FreeCount() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<int32_t>(free_.size());
}
