#include "game/core/MemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace kivo::game {
namespace {

// A private allocator per test: the global one is shared with the whole process.
std::unique_ptr<PoolAllocator> NewPool() { return std::make_unique<PoolAllocator>(); }

TEST(PoolAllocatorTest, RequestSizesPickTheSmallestFittingClass) {
    auto pool = NewPool();
    const struct {
        size_t size;
        int cls;
    } cases[] = {{0, 1},     {1, 1},     {16, 1},     {17, 2},     {32, 2},     {33, 3},
                 {128, 4},   {129, 5},   {512, 6},    {1000, 7},   {2048, 8},   {4097, 10},
                 {8192, 10}, {8193, 0},  {100000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = pool->Alloc(c.size);
        EXPECT_EQ(pool->ClassOf(p), c.cls);
        if (c.cls) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        }
        pool->Free(p);
    }
}

TEST(PoolAllocatorTest, FreedBlocksReturnToTheirOwnList) {
    auto pool = NewPool();
    void* small = pool->Alloc(0);
    void* large = pool->Alloc(8193);
    pool->Free(small);
    pool->Free(large);
    // The list is last-in first-out: the freed class block is the next one handed out.
    EXPECT_EQ(pool->Alloc(5), small);
    pool->Free(nullptr);
}

TEST(PoolAllocatorTest, ExhaustedClassFallsBackToTheHeapWithoutAdoptingItsBlocks) {
    auto pool = NewPool();
    std::vector<void*> blocks;
    for (size_t i = 0; i < PoolAllocator::BlockCount(1); ++i) blocks.push_back(pool->Alloc(16));
    for (void* p : blocks) ASSERT_EQ(pool->ClassOf(p), 1);

    void* extra = pool->Alloc(16);  // the 1025th
    EXPECT_EQ(pool->ClassOf(extra), 0);
    pool->Free(extra);

    // Freeing the heap block did not put it on the list: the class is still empty, and a freed
    // class block is what comes back next.
    void* again = pool->Alloc(16);
    EXPECT_EQ(pool->ClassOf(again), 0);
    pool->Free(again);
    pool->Free(blocks.back());
    EXPECT_EQ(pool->Alloc(16), blocks.back());
}

TEST(PoolAllocatorTest, EveryBlockOfEveryClassIsOwnedByItsClass) {
    auto pool = NewPool();
    for (int cls = 1; cls <= PoolAllocator::kClassCount; ++cls) {
        SCOPED_TRACE(cls);
        const size_t size = PoolAllocator::BlockSize(cls);
        std::vector<char*> blocks;
        for (size_t i = 0; i < PoolAllocator::BlockCount(cls); ++i) {
            blocks.push_back(static_cast<char*>(pool->Alloc(size)));
            ASSERT_EQ(pool->ClassOf(blocks.back()), cls) << i;
            // The last byte of the block too: the owner is found by address, not by block start.
            ASSERT_EQ(pool->ClassOf(blocks.back() + size - 1), cls) << i;
        }
        std::sort(blocks.begin(), blocks.end());
        EXPECT_EQ(size_t(blocks.back() - blocks.front()), size * (blocks.size() - 1));
        // Just past the class's last block: the next class, or no class after the last one.
        EXPECT_EQ(pool->ClassOf(blocks.back() + size),
                  cls < PoolAllocator::kClassCount ? cls + 1 : 0);
        if (cls == 1) {
            EXPECT_EQ(pool->ClassOf(blocks.front() - 1), 0);
        }
        void* extra = pool->Alloc(size);
        EXPECT_EQ(pool->ClassOf(extra), 0);
        pool->Free(extra);
        for (char* p : blocks) pool->Free(p);
    }
}

TEST(PoolAllocatorTest, NoOverflowIntoALargerClass) {
    auto pool = NewPool();
    std::vector<void*> blocks;
    for (size_t i = 0; i < PoolAllocator::BlockCount(10); ++i) blocks.push_back(pool->Alloc(8192));
    void* extra = pool->Alloc(4097);
    EXPECT_EQ(pool->ClassOf(extra), 0);
    pool->Free(extra);
    for (void* p : blocks) pool->Free(p);
}

TEST(PoolAllocatorTest, HeapFailureThrowsBadAllocation) {
    auto pool = NewPool();
    try {
        (void)pool->Alloc(size_t(1) << 62);
        FAIL() << "no exception";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
}

TEST(PoolAllocatorTest, ThreadsShareAClassWithoutLosingBlocks) {
    auto pool = NewPool();
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool] {
            std::vector<void*> mine;
            for (int r = 0; r < kRounds; ++r) {
                mine.push_back(pool->Alloc(24));
                if (mine.size() > 64) {
                    pool->Free(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (void* p : mine) pool->Free(p);
        });
    }
    for (auto& t : threads) t.join();
    // Every block went back: the whole class can be taken again, and no block twice.
    std::vector<void*> all;
    for (size_t i = 0; i < PoolAllocator::BlockCount(2); ++i) {
        all.push_back(pool->Alloc(32));
        ASSERT_EQ(pool->ClassOf(all.back()), 2) << i;
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    for (void* p : all) pool->Free(p);
}

}  // namespace
}  // namespace kivo::game
