/*
 * Checks the exact bytes that TLargeBitStreamWriter produces and the moment they reach the stream.
 * Fields collect in a buffer of 32-bit words, and output appears when that buffer fills, on
 * FlushBuffer for whole bytes, or on Flush, which also pads the last byte with zeros. A test must
 * therefore flush before it compares the stream with its expected bytes. The bit position is
 * checked separately, including on TLargeNullBitStreamWriter, which counts without a stream.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/stream/LargeMemoryStream.h"
#include "StreamTestUtil.h"

namespace {

std::vector<uint8_t> Bytes(TLargeMemoryStream& stream) { return stream_test::ReadAll(stream); }

TEST(TLargeBitStreamWriter, FieldsBecomeTheseBytes) {
    struct Case {
        const char* name;
        std::function<void(TLargeBitStreamWriter&)> write;
        std::vector<uint8_t> bytes;
        // Read after Flush, so padding is included: a 3-bit field ends at position 8, while a
        // writer that received no bits stays at 0.
        int64_t bitPosition;
    } const cases[] = {
        {"start code", [](auto& w) { w.WriteBits(0x1B3, 32); }, {0x00, 0x00, 0x01, 0xB3}, 32},
        {"three bits and alignment", [](auto& w) { w.WriteBits(5, 3); }, {0xA0}, 8},
        {"only the low bits count", [](auto& w) { w.WriteBits(0xFFFFFFF9, 4); }, {0x90}, 8},
        {"zero-width field", [](auto& w) { w.WriteBits(0xFFFFFFFF, 0); }, {}, 0},
        {"fields across words",
         [](auto& w) {
             // The first two fields give 34 one bits, FF FF FF FF C0, with the 32-bit field split
             // over two words. Thirty zeros complete 64 bits, so the last field starts on a byte
             // boundary.
             w.WriteBits(0x3, 2);
             w.WriteBits(0xFFFFFFFF, 32);
             w.WriteBits(0, 30);
             w.WriteBits(0xABCDEF, 24);
         },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0xEF},
         88},
        {"zero bits",
         [](auto& w) {
             // The run of 70 zeros is longer than two words. With the ones around it the total is
             // 72 bits, which puts the final one in the lowest bit of the ninth byte.
             w.WriteBits(1, 1);
             w.WriteZeroBits(70);
             w.WriteBits(1, 1);
         },
         {0x80, 0, 0, 0, 0, 0, 0, 0, 0x01},
         72},
        {"negative zero-bit count", [](auto& w) { w.WriteZeroBits(-3); }, {}, 0},
        {"bytes after bits are aligned",
         [](auto& w) {
             // WriteBytes first pads the single bit to 0x80, so the characters land on whole
             // bytes. The 4-bit field after them is padded by Flush to 0xF0.
             w.WriteBits(1, 1);
             w.WriteBytes("xy", 2);
             w.WriteBits(0xF, 4);
         },
         {0x80, 'x', 'y', 0xF0},
         32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream stream;
        TLargeBitStreamWriter writer(&stream);
        c.write(writer);
        writer.Flush();
        EXPECT_EQ(Bytes(stream), c.bytes);
        EXPECT_EQ(writer.GetBitPosition(), c.bitPosition);
    }
}

TEST(TLargeBitStreamWriter, StreamIsWrittenWhenTheBufferFills) {
    TLargeMemoryStream stream;
    TLargeBitStreamWriter writer(&stream);
    // 8195 words and 31 bits are one bit short of the 8196 words, or 32,784 bytes, that fill the
    // buffer, so nothing may have been written yet.
    for (int i = 0; i < 8195; ++i) writer.WriteBits(static_cast<uint32_t>(i), 32);
    writer.WriteBits(0x7, 31);
    EXPECT_EQ(stream.GetSize(), 0);
    writer.WriteBits(1, 1);  // completes word 8196
    EXPECT_EQ(stream.GetSize(), 32784);
    writer.WriteBits(5, 3);
    writer.Flush();
    EXPECT_EQ(stream.GetSize(), 32785);
    const auto bytes = Bytes(stream);
    // Words are stored most significant byte first, so byte 3 of word 8194 (0x2002) holds its low
    // byte, 0x02.
    EXPECT_EQ(bytes[4 * 8194 + 3], 8194 & 0xFF);
    EXPECT_EQ(bytes.back(), 0xA0);
}

TEST(TLargeBitStreamWriter, FlushBufferKeepsPartialBytesPending) {
    TLargeMemoryStream stream;
    TLargeBitStreamWriter writer(&stream);
    writer.WriteBits(0xABC, 12);
    // Of the 12 bits only the whole byte 0xAB goes out. The remaining 0xC waits and later joins
    // 0xD to form 0xCD.
    writer.FlushBuffer();
    EXPECT_EQ(Bytes(stream), std::vector<uint8_t>({0xAB}));
    // The writer continues at the stream's current position, so that has to be the end again after
    // the contents were read.
    stream.SetPosition(stream.GetSize());
    writer.WriteBits(0xD, 4);
    writer.WriteBits(0x1234, 16);
    writer.Flush();
    EXPECT_EQ(Bytes(stream), std::vector<uint8_t>({0xAB, 0xCD, 0x12, 0x34}));
}

TEST(TLargeBitStreamWriter, BitCountBaseMovesWithoutChangingThePosition) {
    TLargeNullBitStreamWriter counter;
    counter.WriteBits(1, 7);
    counter.NormalizeBitCount();
    EXPECT_EQ(counter.GetBitPosition(), 7);
    counter.WriteBits(1, 20);
    EXPECT_EQ(counter.GetBitPosition(), 27);
    // Setting the position only changes the count: two more bits give 1002, although 27 bits were
    // really written.
    counter.SetBitPosition(1000);
    counter.WriteBits(3, 2);
    EXPECT_EQ(counter.GetBitPosition(), 1002);
}

TEST(TLargeNullBitStreamWriter, CountsWithoutAStream) {
    TLargeNullBitStreamWriter counter;
    EXPECT_EQ(counter.Stream(), nullptr);
    for (int i = 0; i < 10000; ++i) counter.WriteBits(0xFFFF, 17);  // fills the buffer 5 times
    counter.WriteBytes("abcd", 4);
    counter.WriteBits(1, 3);
    counter.Flush();
    // 10,000 fields of 17 bits end on a byte boundary, so WriteBytes adds its 32 bits without
    // padding. Flush rounds the last 3 bits up to 8.
    EXPECT_EQ(counter.GetBitPosition(), 170000 + 32 + 8);
}

}  // namespace
