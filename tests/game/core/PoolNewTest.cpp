// The program's replacement operator new and delete (linked only where they replace the
// run-time's: not in the sanitizer builds).
#include <gtest/gtest.h>

#include <new>

#include "game/core/MemoryPool.h"

namespace kivo::game {
namespace {

TEST(PoolNewTest, GlobalOperatorsUseThePool) {
    PoolAllocator& pool = PoolAllocator::Global();
    void* zero = ::operator new(0);
    void* big = ::operator new(8193);
    EXPECT_EQ(pool.ClassOf(zero), 1);
    EXPECT_EQ(pool.ClassOf(big), 0);
    ::operator delete(zero);
    ::operator delete(big);

    auto* ints = new int[6];
    EXPECT_EQ(pool.ClassOf(ints), 2);  // 24 bytes
    delete[] ints;
}

TEST(PoolNewTest, OverAlignedRequestsBypassThePool) {
    struct alignas(64) Line {
        char bytes[64];
    };
    auto* line = new Line;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(line) % 64, 0u);
    EXPECT_EQ(PoolAllocator::Global().ClassOf(line), 0);
    delete line;
}

TEST(PoolNewTest, FailureThrowsBadAllocationAndNothrowReturnsNull) {
    // Kept in a volatile: the compiler may drop an allocation whose result is never used, and
    // with it the call under test.
    void* volatile kept = nullptr;
    EXPECT_THROW(kept = ::operator new(size_t(1) << 62), std::bad_alloc);
    EXPECT_EQ(kept, nullptr);
    kept = ::operator new(size_t(1) << 62, std::nothrow);
    EXPECT_EQ(kept, nullptr);
}

}  // namespace
}  // namespace kivo::game
