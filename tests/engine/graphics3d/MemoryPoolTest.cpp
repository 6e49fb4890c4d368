// The engine's pool: size classes, reuse order, the heap fallback, and that the pool stays
// inside the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/models/Animation.h"

namespace {

using Farhollow::MemoryPool;

// One step of a scenario on a fresh pool: allocate `size` bytes and expect the class (0 for
// the heap), optionally the very block that step `sameAs` received; or free the block of step
// `sameAs`.
struct Step {
    enum Kind { Alloc, Free } kind;
    // Unused by a Free step, which finds its block through sameAs.
    std::size_t size;
    int expectedClass;
    // An index into the scenario's steps, counted from 0 and including the Free steps. In an Alloc
    // step, -1 means that any block will do.
    int sameAs;
};

constexpr Step A(std::size_t size, int cls, int sameAs = -1) {
    return {Step::Alloc, size, cls, sameAs};
}
constexpr Step F(int step) { return {Step::Free, 0, 0, step}; }

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST(MemoryPoolTest, ScenariosOnAFreshPool) {
    // The second scenario probes both sides of the size limits: 16 bytes still fit class 3, 17
    // need class 4. In the reuse scenario blocks 0 and 1 are freed in that order, so the request
    // for 65 bytes receives block 1 and the one for 128 bytes block 0.
    const Scenario scenarios[] = {
        {"0 bytes: distinct blocks of class 1", {A(0, 1), A(0, 1)}},
        {"first class whose block is large enough",
         {A(4, 1), A(5, 2), A(8, 2), A(9, 3), A(16, 3), A(17, 4), A(512, 8), A(513, 9),
          A(16384, 13), A(16385, 14), A(524288, 18), A(524289, 19), A(786432, 19)}},
        {"1 MiB from class 20, one byte more from the heap", {A(1048576, 20), A(1048577, 0)}},
        {"786,433 bytes: class 20's two blocks, then the heap",
         {A(786433, 20), A(786433, 20), A(786433, 0)}},
        {"class 16's one block comes back after its release",
         {A(65537, 16), A(131072, 0), F(0), A(100000, 16, 0)}},
        {"an exhausted class does not borrow from a larger one", {A(300000, 18), A(300000, 0)}},
        {"last freed, first reused",
         {A(100, 6), A(100, 6), A(100, 6), F(0), F(1), A(65, 6, 1), A(128, 6, 0)}},
        {"a block returns to its class whatever size is asked next", {A(20, 4), F(0), A(32, 4, 0)}},
        {"heap memory goes back to the heap", {A(2000000, 0), F(0), A(2000000, 0)}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Each scenario gets its own pool, since blocks used up or freed in one would change the
        // classes and addresses in the next.
        MemoryPool pool;
        ASSERT_TRUE(pool.HasStorage());
        // What each step received, and what is still in use.
        std::vector<void*> issued(scenario.steps.size(), nullptr);
        std::vector<void*> blocks(scenario.steps.size(), nullptr);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = scenario.steps[i];
            if (step.kind == Step::Free) {
                pool.Release(blocks[step.sameAs]);
                // Clearing the entry keeps the freed address out of the overlap check and prevents
                // a second release at the end.
                blocks[step.sameAs] = nullptr;
                continue;
            }
            void* block = pool.Allocate(step.size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(pool.ClassOf(block), step.expectedClass);
            if (step.sameAs >= 0) {
                EXPECT_EQ(block, issued[step.sameAs]);
            }
            // This runs before the new block is recorded, or it would be compared with itself.
            // Cleared entries are null and cannot match.
            for (void* other : blocks) EXPECT_NE(block, other);
            // The whole request is usable.
            std::memset(block, 0xA5, step.size);
            blocks[i] = issued[i] = block;
        }
        // Returns what the steps left allocated, heap blocks included; entries of freed blocks are
        // null and are ignored.
        for (void* block : blocks) pool.Release(block);
    }
}

TEST(MemoryPoolTest, FreshClassesHandOutAscendingAddressesAtLeastSixteenBytesApart) {
    MemoryPool pool;
    for (int c = 1; c <= MemoryPool::kClassCount; ++c) {
        SCOPED_TRACE("class " + std::to_string(c));
        // At most four blocks are taken, and fewer where the class has fewer: class 16 has just
        // one, so its spacing is not checked.
        const std::size_t count = std::min<std::size_t>(MemoryPool::BlockCount(c), 4);
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < count; ++i)
            blocks.push_back(pool.Allocate(MemoryPool::BlockSize(c)));
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(pool.ClassOf(blocks[i]), c);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 16, 0u);
            if (i > 0) {
                // Neighbours lie one block size apart, but never closer than 16 bytes, which keeps
                // small blocks aligned. Blocks of class 1 are thus 16 bytes apart and those of
                // class 4, at 32 bytes, are 32 apart.
                EXPECT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]),
                          static_cast<std::ptrdiff_t>(
                              std::max<std::size_t>(MemoryPool::BlockSize(c), 16)));
            }
        }
        for (void* block : blocks) pool.Release(block);
    }
}

TEST(MemoryPoolTest, ClassesKeepTheirBlockCounts) {
    // Class 16 has one block, class 11 192: the counts are the engine's own, not a series.
    for (const auto& [c, count] : {std::pair{11, 192u}, std::pair{14, 768u}, std::pair{16, 1u}}) {
        SCOPED_TRACE("class " + std::to_string(c));
        MemoryPool pool;
        std::vector<void*> blocks;
        for (unsigned i = 0; i < count; ++i) {
            blocks.push_back(pool.Allocate(MemoryPool::BlockSize(c)));
            // Stops at the first block that comes from elsewhere, which would mean that the class
            // holds fewer blocks than expected.
            ASSERT_EQ(pool.ClassOf(blocks.back()), c);
        }
        void* extra = pool.Allocate(MemoryPool::BlockSize(c));
        // The request after the last block goes to the heap, although larger classes are still
        // untouched.
        EXPECT_EQ(pool.ClassOf(extra), 0);
        pool.Release(extra);
        for (void* block : blocks) pool.Release(block);
    }
}

TEST(MemoryPoolTest, ReleasingNullDoesNothing) {
    MemoryPool pool;
    void* before = pool.Allocate(40);
    pool.Release(nullptr);
    pool.Release(before);
    // The block freed last comes back first, so receiving it again shows that releasing null put
    // nothing on the free list.
    EXPECT_EQ(pool.Allocate(40), before);
}

TEST(MemoryPoolTest, AddressesInsideABlockAreNotBlocks) {
    MemoryPool pool;
    char* block = static_cast<char*>(pool.Allocate(64));
    EXPECT_EQ(pool.ClassOf(block), 5);
    // Only the start of a block is recognised. An address 8 bytes into it gets the same answer as
    // heap or stack memory.
    EXPECT_EQ(pool.ClassOf(block + 8), 0);
    int onStack = 0;
    EXPECT_EQ(pool.ClassOf(&onStack), 0);
    pool.Release(block);
}

TEST(MemoryPoolTest, FailedRequestThrowsBadAllocation) {
    MemoryPool pool;
    try {
        (void)pool.Allocate(std::size_t{1} << 62);
        FAIL() << "no exception";
    } catch (const std::bad_alloc& e) {
        // The text differs from the "std::bad_alloc" of the usual GNU library exception, so an
        // exception passed on unchanged from there would fail.
        EXPECT_STREQ(e.what(), "bad allocation");
    }
}

TEST(LibraryPoolTest, TheLibraryAllocatesFromThePoolAndTheProgramFromItsOwnHeap) {
    // The set is built by this program's new; its tracks by the library's.
    auto set = std::make_unique<AnimationSet>("walk");
    // make_unique is a template instantiated in this program, so it calls the program's operator
    // new. AddTrack runs inside the library and allocates there.
    EXPECT_EQ(Farhollow::EngineBlockClass(set.get()), 0);
    AnimationTrack* track = set->AddTrack();
    EXPECT_NE(Farhollow::EngineBlockClass(track), 0);
    auto plain = std::make_unique<char[]>(64);
    EXPECT_EQ(Farhollow::EngineBlockClass(plain.get()), 0);

    void* block = Farhollow::EngineAllocate(100);
    EXPECT_EQ(Farhollow::EngineBlockClass(block), 6);
    Farhollow::EngineRelease(block);
}

TEST(LibraryPoolTest, TheLibraryExportsNoAllocationFunction) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the test
    // examines the copy it is linked with. The handle still counts as a reference, which dlclose
    // gives back.
    void* library = dlopen("libTessarine.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    // These are the Itanium ABI names of operator new and delete in their plain, array, nothrow,
    // sized and aligned forms. The letter m stands for a 64-bit size, so the list fits such
    // platforms only.
    const char* const names[] = {"_Znwm",
                                 "_Znam",
                                 "_ZnwmRKSt9nothrow_t",
                                 "_ZnamRKSt9nothrow_t",
                                 "_ZnwmSt11align_val_t",
                                 "_ZnamSt11align_val_t",
                                 "_ZdlPv",
                                 "_ZdaPv",
                                 "_ZdlPvm",
                                 "_ZdaPvm",
                                 "_ZdlPvRKSt9nothrow_t",
                                 "_ZdaPvRKSt9nothrow_t",
                                 "_ZdlPvSt11align_val_t",
                                 "_ZdaPvSt11align_val_t",
                                 "_ZdlPvmSt11align_val_t",
                                 "_ZdaPvmSt11align_val_t"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Looked up through the library, the name must lead to another module's definition.
        void* found = dlsym(library, name);
        // A lookup through the handle also searches the library's dependencies, so the C++
        // runtime's definition is found even when the library exports none.
        ASSERT_NE(found, nullptr);
        Dl_info info{};
        ASSERT_NE(dladdr(found, &info), 0);
        // dladdr names the module that contains the found address. Seeing the library's own name
        // here would mean that its allocation functions could take over those of the program.
        EXPECT_EQ(std::string(info.dli_fname).find("libTessarine"), std::string::npos);
    }
    dlclose(library);
}

}  // namespace
