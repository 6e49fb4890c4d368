/*
 * Checks the in-memory stream together with the behaviour that streams inherit from their base
 * class: exact reads and writes, copying, and finding the size. The memory stream is examined for
 * how its block grows, how positions are clamped and which sizes it refuses. The base class is
 * reached through a small source with just Read, Write and Seek of its own, so its GetSize and
 * SetSize are the inherited ones.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Library/stream/LargeMemoryStream.h"
#include "StreamTestUtil.h"

using stream_test::Pattern;

namespace {

// A source that hands out at most `chunk` bytes per Read, to show CopyFrom's two loops apart.
class TrickleStream : public TLargeStream {
  public:
    TrickleStream(std::vector<uint8_t> data, int32_t chunk)
        : data_(std::move(data)), chunk_(chunk) {}
    int32_t Read(void* buffer, int32_t count) override {
        // The smallest of the count, the chunk and what is left decides. 10,000 bytes in chunks of
        // 777 come out as twelve full reads, one of 676, and then 0.
        const auto n = static_cast<int32_t>(
            std::min<int64_t>({int64_t{count}, chunk_, static_cast<int64_t>(data_.size()) - pos_}));
        // Covers the end of the data as well as a zero or negative count, before n is cast to
        // size_t.
        if (n <= 0) return 0;
        std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    // Accepts nothing, which WriteBuffer has to report as an error.
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(uint16_t origin, int64_t offset) override {
        pos_ = ClampedSeekTarget(origin, offset, pos_, static_cast<int64_t>(data_.size()));
        return pos_;
    }

  private:
    std::vector<uint8_t> data_;
    int32_t chunk_;
    int64_t pos_ = 0;
};

// Capacity is rounded up to whole pages of 4096 bytes: 1 byte takes one page, 4097 take two and
// 20000 take five, 20480. A minimum set by hand is used as it stands, so 10000 is not rounded.
TEST(TLargeMemoryStream, CapacityGrowsInPagesAndFreesAtZero) {
    TLargeMemoryStream stream;
    const uint8_t one = 7;
    stream.Write(&one, 1);
    EXPECT_EQ(stream.Capacity(), 4096);
    stream.SetSize(4097);
    EXPECT_EQ(stream.Capacity(), 8192);
    stream.SetSize(0);
    EXPECT_EQ(stream.Capacity(), 0);
    EXPECT_EQ(stream.Memory(), nullptr);

    // Takes effect at once, although the stream is empty and held no block.
    stream.SetMinCapacity(10000);
    EXPECT_EQ(stream.Capacity(), 10000);
    stream.SetSize(1);
    EXPECT_EQ(stream.Capacity(), 10000) << "the minimum capacity keeps the block";
    stream.SetSize(20000);
    EXPECT_EQ(stream.Capacity(), 20480);

    // Clear releases even the block that the minimum was keeping, but the minimum itself stays
    // set.
    stream.Clear();
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.Capacity(), 0);
    EXPECT_EQ(stream.MinCapacity(), 10000);
}

TEST(TLargeMemoryStream, SeekClampsIntoTheStream) {
    TLargeMemoryStream stream;
    const auto data = Pattern(100, 1);
    stream.Write(data.data(), 100);
    stream.SetPosition(40);
    // The cases run in order and depend on each other, because origin 1 counts from the position
    // the previous case left: 60 + 10 gives 70, and 70 - 500 is clamped to 0. Origin 0 counts from
    // the start and origin 2 from the end, so -1 there gives 99.
    struct Case {
        uint16_t origin;
        int64_t offset;
        int64_t expected;
    } const cases[] = {
        {0, -5, 0},   {0, 250, 100}, {0, 60, 60}, {1, 10, 70},
        {1, -500, 0}, {2, -1, 99},   {2, 5, 100}, {2, -100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin << " offset " << c.offset);
        EXPECT_EQ(stream.Seek(c.origin, c.offset), c.expected);
        EXPECT_EQ(stream.GetPosition(), c.expected);
    }
    stream.SetPosition(100);
    uint8_t byte;
    EXPECT_EQ(stream.Read(&byte, 1), 0);
    // An origin other than 0, 1 or 2 raises instead of being clamped.
    EXPECT_THROW(stream.Seek(3, 0), EAbstractError);
}

TEST(TLargeMemoryStream, SizeOutsideRangeRaises) {
    TLargeMemoryStream stream;
    // One size below zero and one just above the largest signed 32-bit number, 2,147,483,647. It
    // is spelled as int64_t so that it stays positive.
    for (const int64_t size : {int64_t{-1}, int64_t{0x80000000}}) {
        SCOPED_TRACE(size);
        try {
            stream.SetSize(size);
            FAIL() << "no exception";
        } catch (const ELargeStreamError& e) {
            EXPECT_EQ(e.WideMessage(), u"New size of the stream is not correct.");
        }
    }
}

TEST(TLargeMemoryStream, ShrinkingMovesThePositionBack) {
    TLargeMemoryStream stream;
    const auto data = Pattern(5000, 2);
    stream.Write(data.data(), 5000);
    stream.SetSize(1000);
    // Writing left the position at 5000, which is now outside the stream, so it moves back to the
    // new end.
    EXPECT_EQ(stream.GetPosition(), 1000);
    EXPECT_EQ(std::memcmp(stream.Memory(), data.data(), 1000), 0);
}

TEST(TLargeMemoryStream, RandomOperationsMatchTheModel) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        TLargeMemoryStream stream;
        // Every seed starts with an empty stream. Transfers of up to 9,000 bytes can span more
        // than two pages, so the block has to grow in the middle of the run.
        stream_test::RunModelCheck(stream, seed, 400, 9000, true);
    }
}

TEST(TLargeStream, ShortReadBufferAndWriteBufferRaise) {
    TLargeMemoryStream stream;
    uint8_t buffer[8] = {};
    stream.Write(buffer, 4);
    stream.SetPosition(0);
    try {
        // Four bytes are there and five are asked for. Read would return the shorter count;
        // ReadBuffer turns it into an exception.
        stream.ReadBuffer(buffer, 5);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream reading error");
    }
    stream.ReadBuffer(buffer, 0);  // nothing asked, nothing raised

    TrickleStream sink({}, 1);  // refuses writes
    try {
        sink.WriteBuffer(buffer, 1);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream writing error");
    }
    try {
        // The source does not override SetSize, so this is the refusal of the base class.
        sink.SetSize(3);
        FAIL() << "no exception";
    } catch (const ELargeStreamError& e) {
        EXPECT_EQ(e.WideMessage(), u"This stream size can not be changed.");
    }
}

TEST(TLargeStream, CopyFromCountsAndEndOfSource) {
    const auto data = Pattern(10000, 3);
    {
        SCOPED_TRACE("count -1 copies until a read returns 0, whatever the read sizes");
        TrickleStream source(data, 777);
        TLargeMemoryStream target;
        target.CopyFrom(source, -1);
        EXPECT_EQ(stream_test::ReadAll(target), data);
    }
    {
        SCOPED_TRACE("a positive count copies exactly that many bytes");
        TLargeMemoryStream source;
        source.Write(data.data(), 10000);
        source.SetPosition(100);
        TLargeMemoryStream target;
        // Copying starts at the source's current position: bytes 100 to 5099, which leaves the
        // source at 5100.
        target.CopyFrom(source, 5000);
        EXPECT_EQ(target.GetSize(), 5000);
        EXPECT_EQ(std::memcmp(target.Memory(), data.data() + 100, 5000), 0);
        EXPECT_EQ(source.GetPosition(), 5100);
        // Zero copies nothing; the request to copy everything is -1.
        target.CopyFrom(source, 0);
        EXPECT_EQ(target.GetSize(), 5000);
    }
    {
        SCOPED_TRACE("a source shorter than the count raises");
        TLargeMemoryStream source;
        source.Write(data.data(), 100);
        source.SetPosition(0);
        TLargeMemoryStream target;
        // One byte more than the source holds. With a positive count, running out early is an
        // error and not the end of the copy.
        EXPECT_THROW(target.CopyFrom(source, 101), EReadError);
    }
}

TEST(TLargeStream, DefaultGetSizeKeepsThePosition) {
    TrickleStream source(Pattern(300, 4), 50);
    source.SetPosition(120);
    // The size has to be found through Seek, which moves the position, so the base class must go
    // back to 120 afterwards.
    EXPECT_EQ(source.GetSize(), 300);
    int64_t position = 0, size = 0;
    source.GetPositionAndSize(position, size);
    EXPECT_EQ(position, 120);
    EXPECT_EQ(size, 300);
}

}  // namespace
