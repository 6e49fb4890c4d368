// Inside the library: the allocation failure and the heap path of the pool and of the
// library's allocation functions.
//
// Memory that does not come from the pool comes from, and goes back to, the process's own
// operator new and delete (not the library's, which are local to it): an object that another
// module created with its new and the library's code deletes (a deleting destructor compiled
// into the library) is then returned to the allocator that made it, and an allocator that
// watches the process (a sanitizer) sees matching calls.
#pragma once

#include <cstddef>
#include <new>

namespace Farhollow {

// The text callers of the engine have always seen for a failed allocation.
struct BadAllocation : std::bad_alloc {
    const char* what() const noexcept override { return "bad allocation"; }
};

// The process's operator new, with its new-handler retries; throws BadAllocation when they
// give up.
void* HeapAllocate(std::size_t size);
void* HeapAllocateAligned(std::size_t size, std::align_val_t alignment);
// The process's operator delete.
void HeapRelease(void* block) noexcept;
void HeapReleaseAligned(void* block, std::align_val_t alignment) noexcept;

}  // namespace Farhollow
