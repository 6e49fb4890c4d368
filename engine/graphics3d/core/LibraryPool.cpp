// The library's pool and its allocation functions.
//
// The pool comes into being with the first allocation or release and goes away after the last
// static object of the library has been destroyed. A delete that runs even later (from another
// module's static objects) never builds a second pool: a block of the pool that is gone is
// dropped, since its memory went back with the pool; other memory still goes to the heap.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/core/MemoryPoolLocal.h"

namespace Farhollow {
namespace {

enum class PoolState { Absent, Live, Gone };

alignas(MemoryPool) unsigned char g_poolSpace[sizeof(MemoryPool)];
std::atomic<MemoryPool*> g_pool{nullptr};
std::atomic<PoolState> g_state{PoolState::Absent};
std::mutex g_createLock;
// The storage the pool covered before it was torn down.
std::uintptr_t g_goneStart = 0;
std::size_t g_goneBytes = 0;

MemoryPool* CreatePool() {
    std::lock_guard<std::mutex> guard(g_createLock);
    if (g_state.load(std::memory_order_acquire) == PoolState::Absent) {
        // Placement: the pool's own bookkeeping must not come from operator new.
        MemoryPool* pool = ::new (static_cast<void*>(g_poolSpace)) MemoryPool;
        g_pool.store(pool, std::memory_order_release);
        g_state.store(PoolState::Live, std::memory_order_release);
    }
    return g_pool.load(std::memory_order_acquire);
}

inline MemoryPool* LibraryPool() {
    MemoryPool* pool = g_pool.load(std::memory_order_acquire);
    if (pool) return pool;
    if (g_state.load(std::memory_order_acquire) == PoolState::Gone) return nullptr;
    return CreatePool();
}

// Constructed before, and therefore destroyed after, every other static object of the library
// (function-local statics included, which are constructed later still).
struct PoolTearDown {
    // A constructor with an effect keeps the object out of constant initialisation, so that it
    // is made, and its destructor registered, in the first (prioritised) pass.
    PoolTearDown() { g_goneBytes = 0; }
    ~PoolTearDown() {
        std::lock_guard<std::mutex> guard(g_createLock);
        MemoryPool* pool = g_pool.exchange(nullptr, std::memory_order_acq_rel);
        g_state.store(PoolState::Gone, std::memory_order_release);
        if (!pool) return;
        g_goneStart = reinterpret_cast<std::uintptr_t>(pool->StorageStart());
        g_goneBytes = pool->StorageBytes();
        pool->~MemoryPool();
    }
};

__attribute__((init_priority(101))) PoolTearDown g_tearDown;

}  // namespace

void* EngineAllocate(std::size_t size) {
    if (MemoryPool* pool = LibraryPool()) return pool->Allocate(size);
    return HeapAllocate(size);
}

void EngineRelease(void* block) noexcept {
    if (!block) return;
    if (MemoryPool* pool = LibraryPool()) {
        pool->Release(block);
        return;
    }
    if (reinterpret_cast<std::uintptr_t>(block) - g_goneStart < g_goneBytes) return;
    HeapRelease(block);
}

int EngineBlockClass(const void* block) noexcept {
    const MemoryPool* pool = g_pool.load(std::memory_order_acquire);
    return pool ? pool->ClassOf(block) : 0;
}

}  // namespace Farhollow

// The library's allocation functions, every form. The standard header declares them with
// default visibility, which a later attribute cannot change; the link step makes them local
// (Tessarine.map), so only the library's own code reaches them and the process keeps its own.

namespace {

template <class Allocate>
void* NoThrow(Allocate allocate) noexcept {
    try {
        return allocate();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t n) { return Farhollow::EngineAllocate(n); }
void* operator new[](std::size_t n) { return Farhollow::EngineAllocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return NoThrow([n] { return Farhollow::EngineAllocate(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return NoThrow([n] { return Farhollow::EngineAllocate(n); });
}
void* operator new(std::size_t n, std::align_val_t a) {
    return Farhollow::HeapAllocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return Farhollow::HeapAllocateAligned(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NoThrow([n, a] { return Farhollow::HeapAllocateAligned(n, a); });
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NoThrow([n, a] { return Farhollow::HeapAllocateAligned(n, a); });
}

// The other delete forms find the owner from the address.
void operator delete(void* p) noexcept { Farhollow::EngineRelease(p); }
void operator delete[](void* p) noexcept { Farhollow::EngineRelease(p); }
void operator delete(void* p, std::size_t) noexcept { Farhollow::EngineRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { Farhollow::EngineRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Farhollow::EngineRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Farhollow::EngineRelease(p); }
// Over-aligned memory never comes from the pool: it goes straight back to the process's heap.
void operator delete(void* p, std::align_val_t a) noexcept { Farhollow::HeapReleaseAligned(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept {
    Farhollow::HeapReleaseAligned(p, a);
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    Farhollow::HeapReleaseAligned(p, a);
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    Farhollow::HeapReleaseAligned(p, a);
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    Farhollow::HeapReleaseAligned(p, a);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    Farhollow::HeapReleaseAligned(p, a);
}
