// Size classes, their free lists and the heap fallback.
#include "engine/graphics3d/core/MemoryPool.h"

#include <sys/single_threaded.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <thread>

#include "engine/graphics3d/core/MemoryPoolLocal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FARHOLLOW_POOL_UNPOISON(block, bytes) __asan_unpoison_memory_region(block, bytes)
#endif
#endif
#ifndef FARHOLLOW_POOL_UNPOISON
#define FARHOLLOW_POOL_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace Farhollow {
namespace {

// Block size (the largest request served) and block count of each class. The counts are the
// engine's own tuning, not a regular series; class 19's 768 KiB is not a power of two.
constexpr std::size_t kBlockSize[MemoryPool::kClassCount] = {
    4,    8,    16,    32,    64,    128,    256,    512,    1024,   2048,
    4096, 8192, 16384, 32768, 65536, 131072, 262144, 524288, 786432, 1048576};
constexpr std::size_t kBlockCount[MemoryPool::kClassCount] = {
    32768, 32768, 32768, 49152, 16384, 32768, 32768, 16384, 4096, 1024,
    192,   64,    64,    768,   6,     1,     4,     1,     2,    2};

// operator new's alignment on x86-64: a block of a smaller class still occupies 16 bytes.
constexpr std::size_t kMinimumStride = 16;

constexpr std::size_t Stride(int index) { return std::max(kBlockSize[index], kMinimumStride); }

constexpr std::size_t TotalStorage() {
    std::size_t total = 0;
    for (int i = 0; i < MemoryPool::kClassCount; ++i) total += Stride(i) * kBlockCount[i];
    return total;
}

// The index (0-based) of the class that serves `size` bytes; size is at most kLargestBlock.
inline int ClassIndexFor(std::size_t size) {
    if (size <= 4) return 0;
    if (size <= 524288) return static_cast<int>(std::bit_width(size - 1)) - 2;
    return size <= 786432 ? 18 : 19;
}

}  // namespace

std::size_t MemoryPool::BlockSize(int sizeClass) noexcept { return kBlockSize[sizeClass - 1]; }
std::size_t MemoryPool::BlockCount(int sizeClass) noexcept { return kBlockCount[sizeClass - 1]; }
std::size_t MemoryPool::BlockStride(int sizeClass) noexcept { return Stride(sizeClass - 1); }

MemoryPool::MemoryPool() {
    // Pages of the storage are committed only when a block on them is first used.
    storage_ = static_cast<unsigned char*>(std::malloc(TotalStorage()));
    if (!storage_) return;
    storageBytes_ = TotalStorage();
    unsigned char* next = storage_;
    for (int i = 0; i < kClassCount; ++i) {
        classes_[i].start = next;
        next += Stride(i) * kBlockCount[i];
        classEnd_[i] = reinterpret_cast<std::uintptr_t>(next);
    }
}

MemoryPool::~MemoryPool() { std::free(storage_); }

bool MemoryPool::Lock(SizeClass& sizeClass) noexcept {
    // With one thread in the process nobody else can hold or want the lock, and no thread can
    // start inside the few instructions it guards.
    if (__libc_single_threaded) return false;
    // The engine allocates from one thread; a short spin covers the rare second thread.
    for (int spins = 0; sizeClass.locked.exchange(true, std::memory_order_acquire); ++spins) {
        while (sizeClass.locked.load(std::memory_order_relaxed)) {
            if (spins++ > 64) std::this_thread::yield();
            __builtin_ia32_pause();
        }
    }
    return true;
}

void MemoryPool::Unlock(SizeClass& sizeClass, bool locked) noexcept {
    if (locked) sizeClass.locked.store(false, std::memory_order_release);
}

void* MemoryPool::Allocate(std::size_t size) {
    if (storage_ && size <= kLargestBlock) {
        const int index = ClassIndexFor(size);
        SizeClass& sizeClass = classes_[index];
        const bool locked = Lock(sizeClass);
        void* block = sizeClass.freeHead;
        if (block) {
            sizeClass.freeHead = *static_cast<void**>(block);
        } else if (sizeClass.untouched < kBlockCount[index]) {
            block = sizeClass.start + Stride(index) * sizeClass.untouched++;
        }
        Unlock(sizeClass, locked);
        if (block) return block;
        // An exhausted class never borrows from a larger one.
    }
    return HeapAllocate(size);
}

int MemoryPool::ClassOf(const void* block) const noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto first = reinterpret_cast<std::uintptr_t>(storage_);
    if (!storage_ || address < first || address - first >= storageBytes_) return 0;
    // The classes lie one after another; the storage's end is the last class's end.
    int i = 0;
    while (address >= classEnd_[i]) ++i;
    const std::uintptr_t offset = address - reinterpret_cast<std::uintptr_t>(classes_[i].start);
    // Every stride but class 19's is a power of two: a mask instead of a division.
    const std::size_t stride = Stride(i);
    const std::uintptr_t rest =
        std::has_single_bit(stride) ? offset & (stride - 1) : offset % stride;
    return rest == 0 ? i + 1 : 0;
}

void MemoryPool::Release(void* block) noexcept {
    if (!block) return;
    const int sizeClass = ClassOf(block);
    if (sizeClass == 0) {
        HeapRelease(block);
        return;
    }
    SizeClass& owner = classes_[sizeClass - 1];
    // Under AddressSanitizer a new[] array's cookie stays marked after its delete[]: the block
    // is the pool's again, the link below goes into it, and its next owner writes anywhere in it.
    FARHOLLOW_POOL_UNPOISON(block, Stride(sizeClass - 1));
    const bool locked = Lock(owner);
    *static_cast<void**>(block) = owner.freeHead;
    owner.freeHead = block;
    Unlock(owner, locked);
}

}  // namespace Farhollow
