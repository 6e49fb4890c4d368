// The game program's global operator new and delete: the pool of MemoryPool.h. Linked into the
// program only, and left out of the sanitizer builds so that their checks see every block.
// Over-aligned requests bypass the pool (its blocks are 16-byte aligned) and go to the C heap.
#include <cstdlib>
#include <new>

#include "game/core/MemoryPool.h"

using kivo::game::PoolAllocator;
using kivo::game::PoolBadAlloc;

namespace {

void* AlignedAlloc(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw PoolBadAlloc();
}

}  // namespace

void* operator new(std::size_t size) { return PoolAllocator::Global().Alloc(size); }
void* operator new[](std::size_t size) { return PoolAllocator::Global().Alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return PoolAllocator::Global().Alloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { PoolAllocator::Global().Free(p); }
void operator delete[](void* p) noexcept { PoolAllocator::Global().Free(p); }
void operator delete(void* p, std::size_t) noexcept { PoolAllocator::Global().Free(p); }
void operator delete[](void* p, std::size_t) noexcept { PoolAllocator::Global().Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { PoolAllocator::Global().Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    PoolAllocator::Global().Free(p);
}

void* operator new(std::size_t size, std::align_val_t align) { return AlignedAlloc(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) {
    return AlignedAlloc(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return AlignedAlloc(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& t) noexcept {
    return operator new(size, align, t);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
