// Inside the library: the allocation failure and the heap path shared by the pool and the
// library's allocation functions.
#pragma once

#include <cstddef>
#include <new>

namespace Farhollow {

// The text callers of the engine have always seen for a failed allocation.
struct BadAllocation : std::bad_alloc {
    const char* what() const noexcept override { return "bad allocation"; }
};

// malloc with the new-handler's retries; throws BadAllocation when they give up.
void* HeapAllocate(std::size_t size);

}  // namespace Farhollow
