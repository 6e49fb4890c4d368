/*
 * Checks that TLargeCacheRandomAccessStream behaves like its source while turning small transfers
 * into block transfers. Derived memory streams stand in as sources and record how many calls
 * arrive, where writes land, or pretend that positioning failed. Changed blocks stay in the cache
 * until space is needed or the cache is destroyed, so tests that inspect the final source content
 * let the cache go out of scope first. Sources are filled directly beforehand, and recorded calls
 * from that setup are cleared where they would distort the result.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Library/stream/LargeCacheRandomAccessStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "StreamTestUtil.h"

using stream_test::Pattern;

namespace {

// A memory stream that counts the calls reaching it and can refuse to be positioned.
class CountingStream : public TLargeMemoryStream {
  public:
    int32_t Read(void* buffer, int32_t count) override {
        ++reads;
        return TLargeMemoryStream::Read(buffer, count);
    }
    int32_t Write(const void* buffer, int32_t count) override {
        ++writes;
        return TLargeMemoryStream::Write(buffer, count);
    }
    // The base stream really moves; only the reported position is one too low, which is how a
    // caller notices the failure. Just absolute seeks at or beyond the limit are affected, and a
    // negative limit turns the refusal off.
    int64_t Seek(uint16_t origin, int64_t offset) override {
        const int64_t position = TLargeMemoryStream::Seek(origin, offset);
        return origin == kFromBeginning && refuseSeeksFrom >= 0 && offset >= refuseSeeksFrom
                   ? position - 1
                   : position;
    }
    int reads = 0;
    int writes = 0;
    int64_t refuseSeeksFrom = -1;
};

TEST(TLargeCacheRandomAccessStream, SmallTransfersBecomeWholeBlocks) {
    CountingStream source;
    const auto data = Pattern(40000, 21);
    source.Write(data.data(), 40000);
    source.writes = 0;
    {
        TLargeCacheRandomAccessStream cache(source, 4096);
        EXPECT_EQ(cache.GetSize(), 40000);
        std::vector<uint8_t> read(40000);
        for (int32_t i = 0; i < 40000; i += 100) cache.ReadBuffer(read.data() + i, 100);
        EXPECT_EQ(read, data);
        // 40,000 bytes span 9 full blocks of 4096 and a partial tenth, so 400 small reads need 10
        // from the source.
        EXPECT_EQ(source.reads, 10) << "one source read per block";

        cache.SetPosition(40000);
        const auto more = Pattern(5000, 22);
        for (int32_t i = 0; i < 5000; i += 50) cache.WriteBuffer(more.data() + i, 50);
        EXPECT_EQ(cache.GetSize(), 45000);
        // Bytes 40,000 to 44,999 touch only blocks 9 and 10, so the 100 small writes must not
        // reach the source one by one.
        EXPECT_LE(source.writes, 3);
    }
    EXPECT_EQ(source.GetSize(), 45000) << "the destructor writes back";
}

TEST(TLargeCacheRandomAccessStream, RandomOperationsMatchTheModel) {
    // The sizes cover many small blocks (31 for 30,001 bytes), a handful of 4096, and one block
    // larger than the initial content.
    for (const int32_t blockSize : {1000, 4096, 65536}) {
        SCOPED_TRACE(blockSize);
        TLargeMemoryStream source;
        const auto data = Pattern(30001, 23);
        source.Write(data.data(), 30001);
        // Declared outside the inner block because the source can be compared with it only after
        // the cache's destructor has written everything back.
        std::vector<uint8_t> content;
        {
            TLargeCacheRandomAccessStream cache(source, blockSize);
            stream_test::RunModelCheck(cache, 24 + blockSize, 300, 9000, true, &content);
        }
        EXPECT_EQ(stream_test::ReadAll(source), content);
    }
}

TEST(TLargeCacheRandomAccessStream, SourceThatCannotBePositionedRaises) {
    CountingStream source;
    const auto data = Pattern(20000, 25);
    source.Write(data.data(), 20000);
    TLargeCacheRandomAccessStream cache(source, 4096);
    // The limit is the start of block 2, so blocks 0 and 1 remain usable. Position 10,000 lies in
    // block 2 and 17,000 in block 4.
    source.refuseSeeksFrom = 8192;
    uint8_t buffer[100];
    cache.ReadBuffer(buffer, 100);
    cache.SetPosition(10000);  // block 2: the source must be moved there
    try {
        cache.Read(buffer, 100);
        FAIL() << "a read that stops short without a word would look like the end";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream reading error");
    }
    cache.SetPosition(100);
    cache.WriteBuffer(buffer, 10);  // block 0 is still reachable
    cache.SetPosition(17000);
    // Here the refused positioning surfaces during a write, so the exception is EWriteError
    // instead of EReadError.
    EXPECT_THROW(cache.Write(buffer, 10), EWriteError);
}

// Records where each write to the source lands.
class RecordingStream : public TLargeMemoryStream {
public:
    int32_t Write(const void* buffer, int32_t count) override {
        // The position must be taken before the base call, which moves it past the written bytes.
        offsets.push_back(GetPosition());
        return TLargeMemoryStream::Write(buffer, count);
    }
    std::vector<int64_t> offsets;
};

TEST(TLargeCacheRandomAccessStream, DirtyBlocksGoBackInAscendingOrder) {
    RecordingStream source;
    const auto data = Pattern(10 * 1000, 27);
    source.Write(data.data(), 10 * 1000);
    source.offsets.clear();
    TLargeCacheRandomAccessStream cache(source, 1000);
    const uint8_t mark = 0x5A;
    // Descending, so that no fetch finds a dirty block below it to write back early.
    for (const int64_t block : {3, 2, 1, 0}) {
        // One byte in the middle of a block makes the block dirty. The recorded offsets are block
        // starts, such as 3000 rather than 3010, so the write-back begins at the block's first
        // byte.
        cache.SetPosition(block * 1000 + 10);
        cache.WriteBuffer(&mark, 1);
    }
    EXPECT_TRUE(source.offsets.empty()) << "four dirty blocks fit in the cache";
    cache.SetPosition(7000);
    uint8_t byte;
    cache.ReadBuffer(&byte, 1);  // needs a fifth block
    // All four dirty blocks are written, not just the one that makes room, and in ascending order
    // although they were changed in descending order.
    EXPECT_EQ(source.offsets, std::vector<int64_t>({0, 1000, 2000, 3000}));
}

TEST(TLargeCacheRandomAccessStream, SetSizeDropsCachedBytesPastTheEnd) {
    TLargeMemoryStream source;
    const auto data = Pattern(10000, 26);
    source.Write(data.data(), 10000);
    TLargeCacheRandomAccessStream cache(source, 4096);
    std::vector<uint8_t> read(10000);
    cache.ReadBuffer(read.data(), 10000);
    // The new end falls inside block 1, which covers 4096 to 8191 and has been cached. If its old
    // length survived, the read at 4000 would return more than the 1000 bytes that are left.
    cache.SetSize(5000);
    EXPECT_EQ(cache.GetSize(), 5000);
    EXPECT_EQ(source.GetSize(), 5000);
    cache.SetPosition(4000);
    EXPECT_EQ(cache.Read(read.data(), 5000), 1000);
}

}  // namespace
