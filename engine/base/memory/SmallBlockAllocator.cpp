// Ten fixed pools in static data; the owner of a block is found from its address, so blocks
// carry no header.
#include "engine/base/memory/SmallBlockAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace FundaraImpl {
namespace {

struct PoolShape {
    std::size_t blockSize;
    std::size_t blockCount;
};

constexpr PoolShape kShapes[10] = {{32, 8192}, {64, 4096}, {128, 1024}, {256, 256}, {512, 1024},
                                   {1024, 64}, {2048, 64}, {4096, 256}, {8192, 64}, {16384, 64}};

constexpr std::size_t PoolBytes(int i) { return kShapes[i].blockSize * kShapes[i].blockCount; }

constexpr std::size_t kTotalBytes = PoolBytes(0) + PoolBytes(1) + PoolBytes(2) + PoolBytes(3) +
                                    PoolBytes(4) + PoolBytes(5) + PoolBytes(6) + PoolBytes(7) +
                                    PoolBytes(8) + PoolBytes(9);

// About 3.9 MB; blocks are aligned to 32 bytes at least, since every block size is a multiple
// of 32 and the storage starts aligned.
alignas(64) unsigned char g_storage[kTotalBytes];

// A free list plus a count of never-used blocks: blocks are handed out from the lowest address
// upwards the first time, and the most recently released block comes back first. This behaves
// as a list linked in ascending order at load time, without a load-time pass that could run
// after another static initialiser has already allocated.
struct Pool {
    std::mutex lock;
    void* freeHead = nullptr;
    std::size_t unused = 0;  // index of the first block never handed out
};

Pool g_pools[10];

unsigned char* PoolBase(int i) {
    std::size_t offset = 0;
    for (int k = 0; k < i; ++k) offset += PoolBytes(k);
    return g_storage + offset;
}

// The allocator's exception carries the text callers of the library have always seen.
struct BadAllocation : std::bad_alloc {
    const char* what() const noexcept override { return "bad allocation"; }
};

int PoolFor(std::size_t n) {
    for (int i = 0; i < 10; ++i)
        if (n <= kShapes[i].blockSize) return i;
    return -1;
}

}  // namespace

void* SmallBlockAllocate(std::size_t n) {
    const int i = PoolFor(n);
    if (i >= 0) {
        Pool& pool = g_pools[i];
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.freeHead) {
            void* block = pool.freeHead;
            pool.freeHead = *static_cast<void**>(block);
            return block;
        }
        if (pool.unused < kShapes[i].blockCount)
            return PoolBase(i) + kShapes[i].blockSize * pool.unused++;
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw BadAllocation();
}

int SmallBlockPoolOf(const void* p) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (int i = 0; i < 10; ++i) {
        const auto base = reinterpret_cast<std::uintptr_t>(PoolBase(i));
        if (address < base) continue;
        const std::uintptr_t distance = address - base;
        if (distance % kShapes[i].blockSize == 0 &&
            distance / kShapes[i].blockSize < kShapes[i].blockCount)
            return i;
    }
    return -1;
}

void SmallBlockRelease(void* p) noexcept {
    if (!p) return;
    const int i = SmallBlockPoolOf(p);
    if (i < 0) {
        std::free(p);
        return;
    }
    Pool& pool = g_pools[i];
    std::lock_guard<std::mutex> guard(pool.lock);
    *static_cast<void**>(p) = pool.freeHead;
    pool.freeHead = p;
}

}  // namespace FundaraImpl

// The library's global allocation functions. The link step keeps these symbols local, so other
// modules in the process never reach the pools and blocks always return to the module that made
// them (CMem blocks are released only inside the library).
void* operator new(std::size_t n) { return FundaraImpl::SmallBlockAllocate(n); }
void* operator new[](std::size_t n) { return FundaraImpl::SmallBlockAllocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return FundaraImpl::SmallBlockAllocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return operator new(n, std::nothrow);
}
void operator delete(void* p) noexcept { FundaraImpl::SmallBlockRelease(p); }
void operator delete[](void* p) noexcept { FundaraImpl::SmallBlockRelease(p); }
void operator delete(void* p, std::size_t) noexcept { FundaraImpl::SmallBlockRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { FundaraImpl::SmallBlockRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { FundaraImpl::SmallBlockRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    FundaraImpl::SmallBlockRelease(p);
}
