/*
 * Checks that TLargeCasheFilterStream gathers small writes into blocks of 64K while reads, seeks
 * and sizes look as if nothing were buffered. Data written through the filter reaches the source
 * when a block is full, on Flush, or when the filter is destroyed. For that reason the tests that
 * compare the whole source close the filter's scope first, and the flush test looks at the source
 * while the filter is still alive.
 */
#include <gtest/gtest.h>

#include "Library/stream/LargeCasheFilterStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "StreamTestUtil.h"

using stream_test::Pattern;

namespace {

class WriteCountingStream : public TLargeMemoryStream {
  public:
    int32_t Read(void* buffer, int32_t count) override {
        ++reads;
        return TLargeMemoryStream::Read(buffer, count);
    }
    int32_t Write(const void* buffer, int32_t count) override {
        ++writes;
        // Keeps the biggest single request, which shows that full blocks are passed on in one
        // piece.
        largest = std::max(largest, count);
        return TLargeMemoryStream::Write(buffer, count);
    }
    int reads = 0;
    int writes = 0;
    int32_t largest = 0;
};

TEST(TLargeCasheFilterStream, SmallWritesReachTheSourceIn64KBlocks) {
    WriteCountingStream source;
    const auto data = Pattern(200000, 31);
    {
        TLargeCasheFilterStream filter(source);
        for (size_t i = 0; i < data.size(); i += 100) filter.WriteBuffer(data.data() + i, 100);
        // The size has to include bytes still waiting in the buffer, since the last block has not
        // been handed over yet.
        EXPECT_EQ(filter.GetSize(), 200000);
    }
    // Three full blocks hold 196,608 bytes, and the remaining 3392 go out as a fourth write when
    // the filter is destroyed.
    EXPECT_EQ(source.writes, 4);
    EXPECT_EQ(source.largest, 65536);
    EXPECT_EQ(stream_test::ReadAll(source), data);
}

TEST(TLargeCasheFilterStream, SeekClampsAndReadStopsAtTheEnd) {
    TLargeMemoryStream source;
    const auto data = Pattern(1000, 32);
    source.Write(data.data(), 1000);
    TLargeCasheFilterStream filter(source);
    EXPECT_EQ(filter.Seek(TLargeStream::kFromBeginning, -5), 0);
    // Targets outside the stream are clamped to its ends rather than refused, so a seek to 5000
    // cannot open a gap behind the 1000 bytes.
    EXPECT_EQ(filter.Seek(TLargeStream::kFromBeginning, 5000), 1000);
    uint8_t byte;
    EXPECT_EQ(filter.Read(&byte, 1), 0);
    EXPECT_EQ(filter.Seek(TLargeStream::kFromEnd, -10), 990);
    uint8_t tail[20];
    // From position 990 only 10 bytes are left, so the request for 20 returns a short count.
    EXPECT_EQ(filter.Read(tail, 20), 10);
    EXPECT_TRUE(std::equal(tail, tail + 10, data.begin() + 990));
    EXPECT_THROW(filter.SetSize(10), ELargeStreamError);
}

TEST(TLargeCasheFilterStream, RandomOperationsMatchTheModel) {
    // Each seed sets both the initial data and the sequence of operations, so a failing run can be
    // repeated exactly.
    for (uint32_t seed = 33; seed < 36; ++seed) {
        TLargeMemoryStream source;
        const auto data = Pattern(100000, seed);
        source.Write(data.data(), 100000);
        std::vector<uint8_t> content;
        {
            TLargeCasheFilterStream filter(source);
            stream_test::RunModelCheck(filter, seed, 300, 80000, false, &content);
        }
        EXPECT_EQ(stream_test::ReadAll(source), content);
    }
}

TEST(TLargeCasheFilterStream, FlushHandsTheDataOverWithoutMovingThePosition) {
    TLargeMemoryStream source;
    TLargeCasheFilterStream filter(source);
    const auto data = Pattern(300, 37);
    filter.WriteBuffer(data.data(), 300);
    // The position is moved away from the end of the written data first. Flush has to write all
    // 300 bytes and still leave the filter at 100, which the following read confirms by returning
    // byte 100.
    filter.SetPosition(100);
    filter.Flush();
    EXPECT_EQ(source.GetSize(), 300);
    EXPECT_EQ(filter.GetPosition(), 100);
    uint8_t byte;
    filter.ReadBuffer(&byte, 1);
    EXPECT_EQ(byte, data[100]);
}

}  // namespace
