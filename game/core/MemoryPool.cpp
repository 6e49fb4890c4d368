#include "game/core/MemoryPool.h"

#include <algorithm>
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

// Every class area starts on an 8 KB boundary of the area, so the owner of an address is one
// table look-up by its 8 KB slice.
constexpr size_t kSliceShift = 13;
static_assert(std::all_of(kOffsets.begin(), kOffsets.end(),
                          [](size_t o) { return o % (size_t(1) << kSliceShift) == 0; }));
constexpr size_t kSlices = kOffsets.back() >> kSliceShift;
constexpr std::array<uint8_t, kSlices> kSliceClass = [] {
    std::array<uint8_t, kSlices> owner{};
    for (int c = 1; c <= PoolAllocator::kClassCount; ++c)
        for (size_t s = kOffsets[c - 1] >> kSliceShift; s < kOffsets[c] >> kSliceShift; ++s)
            owner[s] = uint8_t(c);
    return owner;
}();

// The smallest class whose block holds size bytes; 0 above 8192.
int ClassFor(size_t size) {
    if (size > PoolAllocator::kLargestBlock) return 0;
    if (size <= 16) return 1;
    return std::bit_width(size - 1) - 3;  // 17-32 -> 2, ..., 4097-8192 -> 10
}

// What an exhausted class asks of the C heap: its own block size. The heap then sees a handful
// of sizes instead of every size a class covers, so a block it takes back is the size of the
// next request for that class and is reused as it stands (from its per-size caches), instead of
// being merged with its neighbours and split again.
size_t HeapBytes(int cls, size_t size) {
    return cls ? PoolAllocator::BlockSize(cls) : size ? size : 1;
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
    c.head.store(reinterpret_cast<FreeBlock*>(area), std::memory_order_relaxed);
    c.formatted.store(true, std::memory_order_release);
}

void* PoolAllocator::Alloc(size_t size) {
    const int cls = ClassFor(size);
    if (cls) {
        Class& c = classes_[cls - 1];
        // Unlocked look first: an exhausted class goes straight to the heap.
        if (!c.formatted.load(std::memory_order_acquire) || c.head.load(std::memory_order_relaxed)) {
            Lock(c);
            if (!c.formatted.load(std::memory_order_relaxed)) Format(cls);
            FreeBlock* b = c.head.load(std::memory_order_relaxed);
            if (b) c.head.store(b->next, std::memory_order_relaxed);
            Unlock(c);
            if (b) return b;
        }
    }
    if (void* p = std::malloc(HeapBytes(cls, size))) return p;
    throw PoolBadAlloc();
}

int PoolAllocator::ClassOf(const void* p) const noexcept {
    // Comparing through integers: p may point anywhere.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(area_);
    if (offset >= kAreaBytes) return 0;
    return kSliceClass[offset >> kSliceShift];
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
    b->next = c.head.load(std::memory_order_relaxed);
    c.head.store(b, std::memory_order_relaxed);
    Unlock(c);
}

}  // namespace kivo::game
