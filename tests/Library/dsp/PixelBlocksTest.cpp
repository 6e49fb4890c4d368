// Coefficient-block transfers and RGB24ToRGB32.
#include <gtest/gtest.h>

#include "DspTestUtil.h"

using dsptest::Plain;
using dsptest::TPicture;

namespace {

TEST(PixelBlocksTest, LoadAndDifferenceReadEightByEight) {
    std::mt19937 rng(1);
    // The stride of 24 is wider than the block, so a transfer that reads 64 bytes in one run fails
    // from the second row on.
    TPicture cur(24, 8), pred(24, 8);
    cur.Randomize(rng);
    pred.Randomize(rng);
    int16_t block[64];
    Plain().LoadBlock(block, cur.Origin(), 24);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], *cur.At(i % 8, i / 8));
    Plain().LoadDiffBlock(block, cur.Origin(), pred.Origin(), 24);
    // The difference is signed and ranges from -255 to 255, which is why the block holds 16-bit
    // values.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], *cur.At(i % 8, i / 8) - *pred.At(i % 8, i / 8));
}

TEST(PixelBlocksTest, StoreAndAddClampToBytes) {
    struct {
        int16_t value;
        uint8_t dst;
        uint8_t stored;
        uint8_t added;
    } cases[] = {{-5, 0, 0, 0},       {300, 0, 255, 255}, {10, 250, 10, 255}, {-2048, 255, 0, 0},
                 {2047, 0, 255, 255}, {-100, 150, 0, 50}, {0, 77, 0, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        int16_t block[64];
        std::fill(std::begin(block), std::end(block), c.value);
        TPicture pic(16, 8, c.dst);
        // The copy must be taken before StoreBlock changes the picture, so that AddBlock starts
        // from the original dst. For example, -100 stores as 0 but added to 150 gives 50, and 10
        // added to 250 stops at 255.
        TPicture before = pic;
        Plain().StoreBlock(pic.Origin(), block, 16);
        EXPECT_EQ(*pic.At(7, 7), c.stored);
        EXPECT_EQ(*pic.At(8, 7), c.dst);  // column 8 is outside the block
        Plain().AddBlock(before.Origin(), block, 16);
        EXPECT_EQ(*before.At(3, 4), c.added);
    }
}

TEST(PixelBlocksTest, FillAndAddConstantCoverTheBlockOnly) {
    TPicture pic(16, 9, 100);
    Plain().FillBlock(pic.Origin(), 200, 16);
    EXPECT_EQ(*pic.At(7, 7), 200);
    EXPECT_EQ(*pic.At(8, 0), 100);
    EXPECT_EQ(*pic.At(0, 8), 100);
    // The steps build on each other: 200 + 100 clamps to 255, then 255 - 255 gives 0. Column 8
    // must keep its first value of 100 throughout.
    Plain().AddBlockConst(pic.Origin(), 100, 16);
    EXPECT_EQ(*pic.At(0, 0), 255);
    Plain().AddBlockConst(pic.Origin(), -255, 16);
    EXPECT_EQ(*pic.At(5, 5), 0);
    EXPECT_EQ(*pic.At(8, 5), 100);
}

TEST(PixelBlocksTest, BlockHasCoefsSeesEveryPosition) {
    int16_t block[64] = {};
    EXPECT_EQ(Plain().BlockHasCoefs(block), 0);
    for (int i : {0, 1, 31, 63}) {
        SCOPED_TRACE(i);
        block[i] = -1;
        EXPECT_NE(Plain().BlockHasCoefs(block), 0);
        // Clearing the position again means that each pass tests a single nonzero coefficient.
        block[i] = 0;
    }
}

TEST(PixelBlocksTest, RGB24ToRGB32CopiesCountPixelsAndLeavesTheFourthByte) {
    const uint8_t src[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Three pixels need 12 bytes; the last four show that nothing is written past the count.
    uint8_t dst[16];
    std::fill(std::begin(dst), std::end(dst), 0xEE);
    Plain().RGB24ToRGB32(dst, src, 3);
    const uint8_t expected[16] = {1, 2, 3, 0xEE, 4,    5,    6,    0xEE,
                                  7, 8, 9, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(dst), std::end(dst), expected));
}

TEST(PixelBlocksTest, EndSIMDIsCallable) {
    ASSERT_NE(Plain().EndSIMD, nullptr);
    Plain().EndSIMD();
    // Floating-point code after it still computes.
    volatile double x = 0.1;
    // The volatile operand makes the multiplication happen at run time, after EndSIMD, and not
    // during compilation.
    EXPECT_DOUBLE_EQ(x * 10, 1.0);
}

}  // namespace
