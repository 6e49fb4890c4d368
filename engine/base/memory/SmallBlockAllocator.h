// The library's own allocation functions: requests of up to 16384 bytes come from ten fixed
// pools of equal-sized blocks reserved in static data; larger requests, and requests that find
// their pool empty, go to the C heap. The library's global operator new and delete call these,
// and stay local to the library (other modules keep their own allocator).
#pragma once

#include <cstddef>

#include "engine/base/FundaraApi.h"

namespace FundaraImpl {

// Never returns null; throws std::bad_alloc ("bad allocation") when the heap is exhausted.
FUNDARA_API void* SmallBlockAllocate(std::size_t n);
// Null is ignored; a pool block goes back to the head of its pool's free list.
FUNDARA_API void SmallBlockRelease(void* p) noexcept;

// For tests: the pool that owns p (0-9), or -1 when p came from the heap.
FUNDARA_API int SmallBlockPoolOf(const void* p) noexcept;

}  // namespace FundaraImpl
