#include "game/core/MemoryPool.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <thread>
#include <type_traits>

namespace kivo::game {

namespace {

constexpr size_t kBlockCounts[PoolAllocator::kClassCount] = {1024, 8192, 1024, 1024, 128,
                                                             16,   16,   16,   8,    8};

// Where each class's blocks start in the area, and where the area ends.
constexpr std::array<size_t, PoolAllocator::kClassCount + 1> kOffsets = [] {
    std::array<size_t, PoolAllocator::kClassCount + 1> offsets{};
    for (int c = 1; c <= PoolAllocator::kClassCount; ++c)
        offsets[c] = offsets[c - 1] + (size_t(16) << (c - 1)) * kBlockCounts[c - 1];
    return offsets;
}();

constexpr size_t ClassOffset(int cls) { return kOffsets[cls - 1]; }

// The smallest class whose block holds size bytes; 0 above 8192.
int ClassFor(size_t size) {
    if (size > PoolAllocator::kLargestBlock) return 0;
    if (size <= 16) return 1;
    return std::bit_width(size - 1) - 3;  // 17-32 -> 2, ..., 4097-8192 -> 10
}

// Constant-initialised and trivially destructible, so it exists before any constructor runs
// and is never torn down (see the header).
static_assert(std::is_trivially_destructible_v<PoolAllocator>);
constinit PoolAllocator globalPool;

}  // namespace

PoolAllocator& PoolAllocator::Global() { return globalPool; }

size_t PoolAllocator::BlockCount(int cls) noexcept { return kBlockCounts[cls - 1]; }

unsigned char* PoolAllocator::ClassArea(int cls) noexcept { return area_ + ClassOffset(cls); }

const unsigned char* PoolAllocator::ClassArea(int cls) const noexcept {
    return area_ + ClassOffset(cls);
}

void PoolAllocator::Lock(Class& c) noexcept {
    while (c.lock.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
}

// Links the class's blocks in address order, the head at the first block. Called under the
// class's lock.
void PoolAllocator::Format(int cls) noexcept {
    Class& c = classes_[cls - 1];
    unsigned char* area = ClassArea(cls);
    const size_t block = BlockSize(cls), count = BlockCount(cls);
    for (size_t i = 0; i < count; ++i) {
        auto* b = reinterpret_cast<FreeBlock*>(area + i * block);
        b->next = i + 1 < count ? reinterpret_cast<FreeBlock*>(area + (i + 1) * block) : nullptr;
    }
    c.head = reinterpret_cast<FreeBlock*>(area);
    c.formatted.store(true, std::memory_order_release);
}

void* PoolAllocator::Alloc(size_t size) {
    if (const int cls = ClassFor(size)) {
        Class& c = classes_[cls - 1];
        // Unlocked look first: an exhausted class goes straight to the heap.
        if (!c.formatted.load(std::memory_order_acquire) || c.head) {
            Lock(c);
            if (!c.formatted.load(std::memory_order_relaxed)) Format(cls);
            FreeBlock* b = c.head;
            if (b) c.head = b->next;
            Unlock(c);
            if (b) return b;
        }
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw PoolBadAlloc();
}

int PoolAllocator::ClassOf(const void* p) const noexcept {
    // Comparing through integers: p may point anywhere.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(area_);
    if (offset >= kAreaBytes) return 0;
    int cls = 1;
    while (offset >= kOffsets[cls]) ++cls;
    return cls;
}

void PoolAllocator::Free(void* p) noexcept {
    if (!p) return;
    const int cls = ClassOf(p);
    if (!cls) {
        std::free(p);
        return;
    }
    Class& c = classes_[cls - 1];
    auto* b = static_cast<FreeBlock*>(p);
    Lock(c);
    b->next = c.head;
    c.head = b;
    Unlock(c);
}

}  // namespace kivo::game
