// The process's allocation functions, found by name: the library's own are local to it, so the
// global names lead to the ones the rest of the process uses.
#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "engine/graphics3d/core/MemoryPoolLocal.h"

namespace Farhollow {
namespace {

using Allocate = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using AllocateAligned = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept;
using Release = void (*)(void*) noexcept;
using ReleaseAligned = void (*)(void*, std::align_val_t) noexcept;

struct ProcessHeap {
    Allocate allocate;
    AllocateAligned allocateAligned;
    Release release;
    ReleaseAligned releaseAligned;
};

template <class Function>
Function Find(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// Filled once; the four pointers are never null afterwards (the C heap stands in for a name
// that cannot be found, which only a process without the C++ run-time would see).
const ProcessHeap& Heap() {
    static const ProcessHeap heap = [] {
        ProcessHeap h{Find<Allocate>("_ZnwmRKSt9nothrow_t"),
                      Find<AllocateAligned>("_ZnwmSt11align_val_tRKSt9nothrow_t"),
                      Find<Release>("_ZdlPv"), Find<ReleaseAligned>("_ZdlPvSt11align_val_t")};
        if (!h.allocate || !h.release) {
            h.allocate = [](std::size_t n, const std::nothrow_t&) noexcept {
                return std::malloc(n ? n : 1);
            };
            h.release = [](void* p) noexcept { std::free(p); };
        }
        if (!h.allocateAligned || !h.releaseAligned) {
            h.allocateAligned = [](std::size_t n, std::align_val_t a,
                                   const std::nothrow_t&) noexcept -> void* {
                void* p = nullptr;
                return posix_memalign(&p, static_cast<std::size_t>(a), n ? n : 1) == 0 ? p
                                                                                       : nullptr;
            };
            h.releaseAligned = [](void* p, std::align_val_t) noexcept { std::free(p); };
        }
        return h;
    }();
    return heap;
}

}  // namespace

void* HeapAllocate(std::size_t size) {
    if (void* p = Heap().allocate(size, std::nothrow)) return p;
    throw BadAllocation();
}

void* HeapAllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (void* p = Heap().allocateAligned(size, alignment, std::nothrow)) return p;
    throw BadAllocation();
}

void HeapRelease(void* block) noexcept { Heap().release(block); }

void HeapReleaseAligned(void* block, std::align_val_t alignment) noexcept {
    Heap().releaseAligned(block, alignment);
}

}  // namespace Farhollow
