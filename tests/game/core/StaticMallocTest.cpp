#include "game/core/StaticMalloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kivo::game {
namespace {

class StaticMallocTest : public ::testing::Test {
  protected:
    void SetUp() override { StaticMallocInit(); }
    void TearDown() override { StaticMallocRelease(); }
};

TEST_F(StaticMallocTest, RequestSizesPickTheFirstClassLargerThanTheirTotal) {
    // total = size + 16-byte header + 4-byte trailer, strictly below the block size.
    const struct {
        size_t size;
        uint32_t cls;
    } cases[] = {{0, 1},     {11, 1},    {12, 2},    {107, 2},   {108, 3},   {235, 3},
                 {236, 4},   {491, 4},   {1003, 5},  {1004, 6},  {4075, 7},  {8171, 8},
                 {16363, 9}, {32747, 10}, {65515, 11}, {65516, kStaticMallocLarge},
                 {200000, kStaticMallocLarge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = StaticMalloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(StaticMallocClassOf(p), c.cls);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, 0x5A, c.size);  // the whole request is usable
        EXPECT_EQ(StaticMallocClassOf(p), c.cls);
        StaticFree(p);
        // A freed class block lost its guard; a large one went back to operator delete.
        if (c.cls != kStaticMallocLarge) {
            EXPECT_EQ(StaticMallocClassOf(p), 0u);
        }
    }
    const StaticMallocUsage u = GetStaticMallocUsage();
    for (const auto& k : u.classes) EXPECT_EQ(k.inUse, 0u);
    EXPECT_EQ(u.largeInUse, 0u);
    EXPECT_EQ(u.largeBytesInUse, 0u);
}

TEST_F(StaticMallocTest, ExhaustedClassOverflowsIntoTheNextLarger) {
    std::vector<void*> blocks;
    for (int i = 0; i < 8192; ++i) {
        blocks.push_back(StaticMalloc(8));
        ASSERT_EQ(StaticMallocClassOf(blocks.back()), 1u) << i;
    }
    void* next = StaticMalloc(8);
    EXPECT_EQ(StaticMallocClassOf(next), 2u);
    EXPECT_EQ(GetStaticMallocUsage().classes[1].overflows, 1u);
    EXPECT_EQ(GetStaticMallocUsage().classes[0].peakInUse, 8192u);

    // Class 11 (two blocks) exhausted: the third 40 KB request is a large block.
    void* a = StaticMalloc(40000);
    void* b = StaticMalloc(40000);
    void* c = StaticMalloc(40000);
    EXPECT_EQ(StaticMallocClassOf(a), 11u);
    EXPECT_EQ(StaticMallocClassOf(b), 11u);
    EXPECT_EQ(StaticMallocClassOf(c), kStaticMallocLarge);
    for (void* p : {a, b, c, next}) StaticFree(p);

    // A freed block is the next one handed out.
    StaticFree(blocks[100]);
    EXPECT_EQ(StaticMalloc(4), blocks[100]);
    for (void* p : blocks) StaticFree(p);
}

TEST_F(StaticMallocTest, DamagedBlocksAreNeverReused) {
    const struct {
        const char* what;
        ptrdiff_t offset;  // from the data, for a 20-byte request
    } cases[] = {{"trailer", 20}, {"guard", -4}, {"size", -8}, {"owner", -12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* p = static_cast<unsigned char*>(StaticMalloc(20));
        ASSERT_EQ(StaticMallocClassOf(p), 2u);
        p[c.offset] ^= 0x01;
        StaticFree(p);
        EXPECT_EQ(GetStaticMallocUsage().classes[1].inUse, 1u);
        // The next block is a different one: the damaged block stayed off the list.
        void* q = StaticMalloc(20);
        EXPECT_NE(q, p);
        StaticFree(q);
        p[c.offset] ^= 0x01;  // repaired, it can go back
        StaticFree(p);
        EXPECT_EQ(GetStaticMallocUsage().classes[1].inUse, 0u);
    }
}

TEST_F(StaticMallocTest, ForeignAndNullPointersAreIgnored) {
    StaticFree(nullptr);
    alignas(16) unsigned char stack[64] = {};
    StaticFree(stack + 16);
    EXPECT_EQ(StaticMallocClassOf(stack + 16), 0u);
    // A block taken from a class, then freed twice: the second free finds no guard.
    void* p = StaticMalloc(30);
    StaticFree(p);
    StaticFree(p);
    void* q = StaticMalloc(30);
    void* r = StaticMalloc(30);
    EXPECT_EQ(q, p);
    EXPECT_NE(r, p);
    StaticFree(q);
    StaticFree(r);
}

TEST(StaticMallocLifecycleTest, NothingBeforeInitAndAfterRelease) {
    EXPECT_FALSE(GetStaticMallocUsage().setUp);
    EXPECT_EQ(StaticMalloc(16), nullptr);
    StaticFree(reinterpret_cast<void*>(uintptr_t(0x1000)));  // not even looked at

    StaticMallocInit();
    void* p = StaticMalloc(100);
    ASSERT_NE(p, nullptr);
    StaticMallocInit();  // a second call keeps the heap and its blocks
    EXPECT_EQ(StaticMallocClassOf(p), 2u);
    EXPECT_EQ(GetStaticMallocUsage().classes[1].inUse, 1u);
    StaticMallocRelease();
    EXPECT_FALSE(GetStaticMallocUsage().setUp);
    EXPECT_EQ(StaticMalloc(16), nullptr);
    StaticMallocRelease();

    // A new heap starts from empty counters.
    StaticMallocInit();
    EXPECT_EQ(GetStaticMallocUsage().classes[1].inUse, 0u);
    EXPECT_EQ(GetStaticMallocUsage().classes[1].taken, 0u);
    StaticMallocRelease();
}

TEST(StaticMallocLifecycleTest, ReportListsEveryClassAndTheLargeBlocks) {
    ASSERT_EQ(setenv("KIVO_DEBUG_OUTPUT", "1", 1), 0);
    StaticMallocInit();
    void* a = StaticMalloc(5);
    void* b = StaticMalloc(100000);
    testing::internal::CaptureStderr();
    StaticMallocReport();
    const std::string log = testing::internal::GetCapturedStderr();
    StaticFree(a);
    StaticFree(b);
    StaticMallocRelease();
    unsetenv("KIVO_DEBUG_OUTPUT");
    EXPECT_NE(log.find("StaticMalloc class  1:    32 bytes x 8192, in use    1, peak    1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("StaticMalloc class 11: 65536 bytes x    2, in use    0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("StaticMalloc large: in use 1 (100020 bytes), taken 1"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace kivo::game
