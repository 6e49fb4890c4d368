#include "game/core/MemoryPool.h"

#include <cstdlib>
#include <thread>
#include <type_traits>

namespace kivo::game {

namespace {

constexpr size_t kBlockCounts[PoolAllocator::kClassCount] = {1024, 8192, 1024, 1024, 128,
                                                             16,   16,   16,   8,    8};

constexpr size_t ClassOffset(int cls) {
    size_t offset = 0;
    for (int c = 1; c < cls; ++c) offset += (size_t(16) << (c - 1)) * kBlockCounts[c - 1];
    return offset;
}

// The smallest class whose block holds size bytes; 0 above 8192.
int ClassFor(size_t size) {
    if (size > PoolAllocator::kLargestBlock) return 0;
    int cls = 1;
    while ((size_t(16) << (cls - 1)) < size) ++cls;
    return cls;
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
    const auto* q = static_cast<const unsigned char*>(p);
    // Comparing through integers: p may point anywhere.
    const auto addr = reinterpret_cast<uintptr_t>(q);
    for (int cls = 1; cls <= kClassCount; ++cls) {
        const auto first = reinterpret_cast<uintptr_t>(ClassArea(cls));
        if (addr >= first && (addr - first) / BlockSize(cls) < BlockCount(cls)) return cls;
    }
    return 0;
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
