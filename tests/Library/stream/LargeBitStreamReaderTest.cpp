/*
 * Checks that TLargeBitStreamReader delivers the bits of a byte stream most significant first and
 * pads the end with zeros. Bytes are put into a memory stream, the stream is positioned, and only
 * then is the reader built on it, because reading starts at the current source position. Short
 * cases compare with literal values; long ones compare with FieldAt, a slow bit-by-bit reference
 * that shares no code with the reader. The last test takes its input from TLargeBitStreamWriter
 * instead, so it checks that the two classes agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Library/stream/LargeBitStreamReader.h"
#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/stream/LargeMemoryStream.h"
#include "StreamTestUtil.h"

using stream_test::Pattern;

namespace {

// Returns the stream it was given, so that the call can stand inside a reader's constructor
// argument. Writing leaves the position at the end, hence the rewind; without it the reader would
// find no data.
TLargeMemoryStream& Fill(TLargeMemoryStream& stream, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

// Bit `i` of a byte string, most significant first.
uint32_t BitAt(const std::vector<uint8_t>& bytes, int64_t i) {
    // For bit 10 this picks byte 1 and shifts it right by 5, which leaves the third bit from the
    // top.
    return (bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1;
}

// Bits past the end count as zero, matching the padding expected from the reader. With bytes 0x11
// 0xF0, bit 8 and width 3 the result is 7. Widths up to 32 fit the result.
uint32_t FieldAt(const std::vector<uint8_t>& bytes, int64_t bit, int width) {
    uint32_t value = 0;
    for (int k = 0; k < width; ++k) {
        const int64_t i = bit + k;
        value = value << 1 | (i < static_cast<int64_t>(bytes.size()) * 8 ? BitAt(bytes, i) : 0);
    }
    return value;
}

// Hands out at most three bytes per Read.
class TrickleMemoryStream : public TLargeMemoryStream {
  public:
    int32_t Read(void* buffer, int32_t count) override {
        // A short count is legal for Read and does not mean the end of the data, so the reader has
        // to keep asking until it gets 0.
        return TLargeMemoryStream::Read(buffer, std::min(count, 3));
    }
};

TEST(TLargeBitStreamReader, FiveByteSourceThenTheEnd) {
    TLargeMemoryStream stream;
    // Five bytes take up two 32-bit words: 40 bits of data and 24 bits of padding. The end is
    // therefore reported only after 64 consumed bits, and the peeks beyond it add nothing to that
    // count.
    TLargeBitStreamReader reader(Fill(stream, {0x00, 0x00, 0x01, 0xB3, 0xFF}));
    EXPECT_EQ(reader.PeekBits(32), 0x000001B3u);
    reader.SkipBits(32);
    EXPECT_EQ(reader.ReadBits(8), 0xFFu);
    EXPECT_FALSE(reader.EndOfStream());
    EXPECT_EQ(reader.PeekBits(24), 0u) << "the partial last word is padded with zeros";
    EXPECT_EQ(reader.PeekBits(32), 0u) << "so is everything after it";
    reader.SkipBits(24);
    EXPECT_TRUE(reader.EndOfStream());
    EXPECT_EQ(reader.PeekBits(8), 0u);
    EXPECT_EQ(reader.BitsConsumed(), 64);
}

TEST(TLargeBitStreamReader, StartsAtTheSourcePositionAndAligns) {
    TLargeMemoryStream stream;
    Fill(stream, {0x11, 0xF0, 0x0F, 0xAA});
    stream.SetPosition(1);
    TLargeBitStreamReader reader(stream);
    // The reader begins at 0xF0, whose top three bits are 111. BitsConsumed counts from this
    // starting point, not from the beginning of the source, so aligning after 3 bits gives 8.
    EXPECT_EQ(reader.ReadBits(3), 0x7u);
    reader.ByteAlign();
    EXPECT_EQ(reader.BitsConsumed(), 8);
    reader.ByteAlign();
    EXPECT_EQ(reader.BitsConsumed(), 8) << "already on a boundary";
    EXPECT_EQ(reader.ReadBits(16), 0x0FAAu);
}

TEST(TLargeBitStreamReader, SourcesOfWholeBufferMultiplesDeliverEveryBit) {
    // 32,784 bytes fill the buffer exactly: a word is held back after each full fill.
    for (const size_t size : {size_t{32784}, size_t{2 * 32784}, size_t{2 * 32784 + 1}}) {
        SCOPED_TRACE(size);
        const auto bytes = Pattern(size, static_cast<uint32_t>(size));
        TLargeMemoryStream stream;
        TLargeBitStreamReader reader(Fill(stream, bytes));
        std::mt19937 random(61);
        int64_t bit = 0;
        const int64_t total = static_cast<int64_t>(size) * 8;
        while (bit < total) {
            // Widths run from 1 to 32, so fields drift across word boundaries at changing offsets.
            // The last field may reach past the data, where FieldAt supplies the same zeros as the
            // reader.
            const int width = 1 + static_cast<int>(random() % 32);
            // Peeks of every width straddle each word boundary sooner or later.
            ASSERT_EQ(reader.PeekBits(32), FieldAt(bytes, bit, 32)) << "at bit " << bit;
            ASSERT_EQ(reader.ReadBits(width), FieldAt(bytes, bit, width)) << "at bit " << bit;
            bit += width;
        }
        // Whatever overshoot the last field had, the end follows once the padding is used up.
        while (!reader.EndOfStream()) reader.SkipBits(8);
        EXPECT_EQ(reader.PeekBits(32), 0u);
    }
}

TEST(TLargeBitStreamReader, ShortReadsOfTheSourceLoseNoBits) {
    // The size exceeds one buffer of 32,784 bytes, so a refill is covered, and it is a multiple of
    // neither 3 nor 4, so reads and words end unevenly. Its 320,008 bits are exactly 24,616 fields
    // of 13 bits, so the loop checks every bit.
    const auto bytes = Pattern(40001, 62);
    TrickleMemoryStream stream;
    TLargeBitStreamReader reader(Fill(stream, bytes));
    for (int64_t bit = 0; bit + 13 <= 40001 * 8; bit += 13)
        ASSERT_EQ(reader.ReadBits(13), FieldAt(bytes, bit, 13)) << "at bit " << bit;
}

TEST(TLargeBitStreamReader, EmptySourceIsAtTheEndAtOnce) {
    TLargeMemoryStream stream;
    TLargeBitStreamReader reader(stream);
    EXPECT_TRUE(reader.EndOfStream());
    EXPECT_EQ(reader.ReadBits(32), 0u);
}

// Every field width 0..32, in random order and values, written and read back.
TEST(TLargeBitStream, RandomFieldsRoundTrip) {
    constexpr int kFields = 3'000'000;
    std::mt19937 random(63);
    std::vector<uint8_t> widths(kFields);
    std::vector<uint32_t> values(kFields);
    for (int i = 0; i < kFields; ++i) {
        widths[i] = static_cast<uint8_t>(random() % 33);
        // The value keeps all 32 random bits even for a narrow field, so the writer has to drop
        // the excess high bits itself.
        values[i] = static_cast<uint32_t>(random());
    }
    TLargeMemoryStream stream;
    int64_t expectedBits = 0;
    {
        TLargeBitStreamWriter writer(&stream);
        for (int i = 0; i < kFields; ++i) writer.WriteBits(values[i], widths[i]);
        for (const uint8_t w : widths) expectedBits += w;
        // Taken before Flush, the position is the exact sum of the widths. Flush then pads to a
        // whole byte, which is why the size below is rounded up: 13 bits would give 2 bytes.
        ASSERT_EQ(writer.GetBitPosition(), expectedBits);
        writer.Flush();
    }
    ASSERT_EQ(stream.GetSize(), (expectedBits + 7) / 8);
    stream.SetPosition(0);
    TLargeBitStreamReader reader(stream);
    for (int i = 0; i < kFields; ++i) {
        const int w = widths[i];
        // Shifting a 32-bit value by 32 is undefined in C++, so the full width is handled apart.
        // Width 0 yields a mask of 0 and an expected value of 0.
        const uint32_t expected = w == 32 ? values[i] : values[i] & ((1u << w) - 1);
        if (reader.ReadBits(w) != expected) {
            FAIL() << "field " << i << " of width " << w;
        }
    }
    EXPECT_EQ(reader.BitsConsumed(), expectedBits);
}

}  // namespace
