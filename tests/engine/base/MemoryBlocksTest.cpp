// The small-block allocator, shared blocks and tiny strings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/base/memory/CMem.h"
#include "engine/base/memory/SmallBlockAllocator.h"
#include "engine/base/memory/TinyString.h"

using FundaraImpl::SmallBlockAllocate;
using FundaraImpl::SmallBlockPoolOf;
using FundaraImpl::SmallBlockRelease;

TEST(SmallBlockAllocator, ChoosesThePoolBySize) {
    const struct {
        std::size_t n;
        // The expected pools fit limits that double from 32 bytes: 32 << 5 = 1024 is the first to
        // hold 1000, and 32 << 9 = 16384 is the last, so 16385 belongs to no pool and gives -1.
        int pool;
    } cases[] = {{0, 0}, {32, 0}, {33, 1}, {1000, 5}, {16384, 9}, {16385, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        void* p = SmallBlockAllocate(c.n);
        EXPECT_EQ(SmallBlockPoolOf(p), c.pool);
        // Fills the whole requested size while the block is held, so a block shorter than asked
        // for would be overrun here; for size 0 nothing is written.
        std::memset(p, 0xAB, c.n);
        SmallBlockRelease(p);
    }
    SmallBlockRelease(nullptr);
}

TEST(SmallBlockAllocator, EmptyPoolFallsBackToTheHeapAndReleasedBlocksComeBackFirst) {
    std::vector<void*> pooled;
    void* heap = nullptr;
    // Stops at the first heap block; the limit of 100 ends the loop if the pool never gives out,
    // and the assertion below then reports it.
    for (int i = 0; i < 100 && !heap; ++i) {
        void* p = SmallBlockAllocate(1000);
        if (SmallBlockPoolOf(p) == 5)
            pooled.push_back(p);
        else
            heap = p;
    }
    ASSERT_NE(heap, nullptr) << "pool 5 never ran out";
    EXPECT_LE(pooled.size(), 64u);
    SmallBlockRelease(heap);
    void* back = pooled[pooled.size() / 2];
    SmallBlockRelease(back);
    EXPECT_EQ(SmallBlockAllocate(1000), back);
    // The block in back was handed out again just above and is still listed in pooled, so this
    // loop releases each block once.
    for (void* p : pooled) SmallBlockRelease(p);
}

TEST(CMem, SharesBlocksAndReleasesWithTheLastHolder) {
    CMem a;
    void* block = a.Alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CMemUseCount(block), 1);
    {
        CMem b(a), c;
        c = b;
        EXPECT_EQ(CMemUseCount(block), 3);
        EXPECT_EQ(c.GetPtr(), block);
        EXPECT_EQ(c.GetSize(), 100u);
        c = a;  // the same block: no change
        c = c;
        EXPECT_EQ(CMemUseCount(block), 3);
    }
    EXPECT_EQ(CMemUseCount(block), 1);
    // Alloc(0) gives up the held block and takes no new one. Since a was the last holder, the
    // count for the old address falls to 0.
    EXPECT_EQ(a.Alloc(0), nullptr);
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(CMemUseCount(block), 0);
}

TEST(CMem, EmptyHoldersTouchNoEntry) {
    CMem a, b(a);
    b = a;
    EXPECT_EQ(b.GetPtr(), nullptr);
    a.Free();
    EXPECT_EQ(a.GetSize(), 0u);
}

TEST(CMem, TableLivesWithTheHolders) {
    {
        CMem a;
        a.Alloc(10);
        EXPECT_TRUE(CMemTableExists());
    }
    // Holds only while no other CMem is alive in the process.
    EXPECT_FALSE(CMemTableExists());
    CMem again;
    EXPECT_TRUE(CMemTableExists());
    EXPECT_NE(again.Alloc(8), nullptr);
}

TEST(TinyString, BuildsAndCompares) {
    using Fundara::tiny_string;
    const tiny_string empty, fromNull(static_cast<const char*>(nullptr)), fromEmpty("");
    for (const tiny_string* s : {&empty, &fromNull, &fromEmpty}) {
        EXPECT_STREQ(s->c_str(), "");
        EXPECT_EQ(s->size(), 0u);
        EXPECT_TRUE(s->empty());
    }
    tiny_string s;
    s.assign("abc", 10);
    EXPECT_EQ(s.size(), 10u);
    EXPECT_STREQ(s.c_str(), "abc");
    s.assign("abcdef", 3);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.size(), 3u);

    tiny_string copy(s);
    EXPECT_EQ(copy.c_str(), s.c_str());  // shared characters
    s = s.c_str();                       // its own text: unchanged
    EXPECT_EQ(copy.c_str(), s.c_str());
    s = std::string("xyz");
    EXPECT_EQ(s, tiny_string("xyz"));
    EXPECT_NE(s, copy);

    EXPECT_TRUE(tiny_string("") < tiny_string("a"));
    EXPECT_TRUE(tiny_string("ab") < tiny_string("abc"));
    EXPECT_FALSE(tiny_string("abc") < tiny_string("abc"));
    // Where char is signed, \x80 is negative, so this order holds only if characters compare as
    // unsigned bytes: 0x7A < 0x80.
    EXPECT_TRUE(tiny_string("z") < tiny_string("\x80"));
    EXPECT_EQ(tiny_string("abc")[1], 'b');
}
