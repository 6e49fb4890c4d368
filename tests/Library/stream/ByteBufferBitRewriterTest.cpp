/*
 * Checks reading, writing and skipping bit fields inside a buffer the caller owns. Attach sets the
 * position to the first bit, and each later call except a peek moves it on, highest bit of a byte
 * first. The second argument of Attach chooses whether bytes are zeroed as they are reached or
 * keep the bits around a written field.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Library/stream/ByteBufferBitRewriter.h"

namespace {

TEST(TByteBufferBitRewriter, ClearAheadZeroesBytesAsTheyAreReached) {
    std::vector<uint8_t> buffer(4, 0xFF);
    TByteBufferBitRewriter rewriter;
    rewriter.Attach(buffer.data(), true);
    EXPECT_EQ(buffer[0], 0x00) << "byte 0 is cleared at once";
    rewriter.WriteBits(192, 8);
    EXPECT_EQ(buffer[0], 0xC0);
    EXPECT_EQ(rewriter.GetByteCount(), 1);
    EXPECT_EQ(rewriter.PeekBits(8), 0u) << "byte 1 reads as cleared";
    rewriter.WriteBits(1, 1);
    EXPECT_EQ(buffer[1], 0x80) << "its other bits were cleared before use";
    // Nine bits have been used, and a byte that is only partly used counts in full.
    EXPECT_EQ(rewriter.GetByteCount(), 2);
    // Seven bits finish byte 1 and three enter byte 2, so byte 3 is never reached.
    rewriter.SkipBits(7 + 3);
    EXPECT_EQ(buffer[2], 0x00) << "skipped bytes are cleared too";
    EXPECT_EQ(buffer[3], 0xFF) << "bytes not reached are left alone";
}

TEST(TByteBufferBitRewriter, ClearAheadNeverTouchesPastTheLastField) {
    // Exactly one byte: clearing the next byte eagerly would write out of bounds.
    auto buffer = std::make_unique<uint8_t[]>(1);
    TByteBufferBitRewriter rewriter;
    rewriter.Attach(buffer.get(), true);
    rewriter.WriteBits(0xA5, 8);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(rewriter.GetByteCount(), 1);
}

TEST(TByteBufferBitRewriter, WritesChangeOnlyTheirField) {
    // Only the low count bits of value are used: 0x1FFFF written as 13 bits after a skip of 3
    // gives 1F FF. In the 32-bit case a skip of 6 spreads the value over five bytes; the first
    // keeps its top six bits and the last its low two, giving FC and E3. A count of 0 changes
    // nothing.
    struct Case {
        int skip;
        uint32_t value;
        int count;
        std::vector<uint8_t> before, after;
    } const cases[] = {
        {0, 3, 4, {0xFF}, {0x3F}},
        {4, 0, 8, {0xFF, 0xFF}, {0xF0, 0x0F}},
        {3, 0x1FFFF, 13, {0x00, 0x00, 0x00}, {0x1F, 0xFF, 0x00}},
        {6, 0x12345678, 32, {0xFF, 0, 0, 0, 0xFF}, {0xFC, 0x48, 0xD1, 0x59, 0xE3}},
        {5, 0xFFFFFFFF, 0, {0x55}, {0x55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " count " << c.count);
        std::vector<uint8_t> buffer = c.before;
        TByteBufferBitRewriter rewriter;
        rewriter.Attach(buffer.data(), false);
        rewriter.SkipBits(c.skip);
        rewriter.WriteBits(c.value, c.count);
        EXPECT_EQ(buffer, c.after);
        // Used bits are rounded up to whole bytes: 6 + 32 = 38 bits make 5.
        EXPECT_EQ(rewriter.GetByteCount(), (c.skip + c.count + 7) / 8);
    }
}

TEST(TByteBufferBitRewriter, ReadsFieldsInPlace) {
    uint8_t buffer[] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0};
    TByteBufferBitRewriter rewriter;
    rewriter.Attach(buffer, false);
    EXPECT_EQ(rewriter.PeekBits(32), 0x1B3u);
    EXPECT_EQ(rewriter.ReadBits(32), 0x1B3u);
    // Takes byte 4 and the upper half of byte 5, 44 bits in all. ByteAlign then skips the other
    // half, which is why the byte count stays at 6.
    EXPECT_EQ(rewriter.ReadBits(12), 0x160u);
    EXPECT_EQ(rewriter.GetByteCount(), 6);
    rewriter.ByteAlign();
    EXPECT_EQ(rewriter.GetByteCount(), 6);
    EXPECT_EQ(rewriter.ReadBits(4), 0xFu);
    // Patch a field in place and read it back from the start.
    rewriter.Attach(buffer, false);
    rewriter.SkipBits(32);
    rewriter.WriteBits(0x2D0, 12);
    // Attaching again only moves back to the start; the patched bits are already in the buffer.
    // The 12 bits 2D0 and the untouched low half of byte 5 read back as 2D00.
    rewriter.Attach(buffer, false);
    rewriter.SkipBits(32);
    EXPECT_EQ(rewriter.ReadBits(16), 0x2D00u);
}

}  // namespace
