// The stream writer thread: the other stream gets the same bytes in the same pieces and order,
// also when the writer has to wait for room; a failed write is raised on the writing thread and
// nothing after it is written; positioning and sizes wait until everything is written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/StreamWriterThread.h"

namespace {

// A memory stream that keeps the size of every write, fails the write numbered FailAt (from 0)
// and, while Gate is closed, holds the first write until it opens.
class TRecordingStream final : public TLargeMemoryStream {
  public:
    int32_t Write(const void* buffer, int32_t count) override {
        entered = true;
        while (!gate.load()) std::this_thread::yield();
        if (static_cast<int>(pieces.size()) == failAt) throw EWriteError("disk full");
        pieces.push_back(count);
        return TLargeMemoryStream::Write(buffer, count);
    }
    std::vector<int32_t> pieces;
    int failAt = -1;
    std::atomic<bool> gate{true}, entered{false};
};

std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

TEST(StreamWriterThreadTest, SameBytesInTheSamePieces) {
    // A bound below most pieces makes every write wait for the one before it.
    for (size_t bound : {size_t{16}, TStreamWriterThread::kDefaultBound}) {
        SCOPED_TRACE(bound);
        TRecordingStream target;
        std::vector<uint8_t> expected;
        std::vector<int32_t> sizes;
        {
            TStreamWriterThread writer(target, bound);
            const size_t pieces[] = {1, 3, 32784, 0, 2, 17, 32784, 100000, 5};
            uint8_t seed = 1;
            for (int round = 0; round < 20; ++round) {
                for (size_t n : pieces) {
                    const std::vector<uint8_t> bytes = Pattern(n, seed++);
                    writer.WriteBuffer(bytes.data(), static_cast<int32_t>(n));
                    expected.insert(expected.end(), bytes.begin(), bytes.end());
                    if (n > 0) sizes.push_back(static_cast<int32_t>(n));
                }
            }
            writer.Drain();
            ASSERT_EQ(target.GetSize(), static_cast<int64_t>(expected.size()));
        }
        EXPECT_EQ(target.pieces, sizes);
        const uint8_t* bytes = target.Memory();
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + target.GetSize()), expected);
    }
}

TEST(StreamWriterThreadTest, FailedWriteIsRaisedAndEndsTheStream) {
    TRecordingStream target;
    target.failAt = 2;
    const std::vector<uint8_t> bytes = Pattern(1000, 3);
    TStreamWriterThread writer(target);
    bool raised = false;
    try {
        // The failure shows on a write after the failing one or, at the latest, on Drain.
        for (int i = 0; i < 50; ++i) writer.WriteBuffer(bytes.data(), 1000);
        writer.Drain();
    } catch (const Exception& e) {
        raised = true;
        EXPECT_EQ(e.Message(), "disk full");
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(target.pieces.size(), 2u);
    EXPECT_EQ(target.GetSize(), 2000);
    // Every later call raises it again.
    EXPECT_THROW(writer.WriteBuffer(bytes.data(), 10), Exception);
    EXPECT_THROW(writer.Drain(), Exception);
}

TEST(StreamWriterThreadTest, PositionAndSizeWaitForTheWrites) {
    TRecordingStream target;
    target.gate = false;
    TStreamWriterThread writer(target);
    const std::vector<uint8_t> bytes = Pattern(3000, 9);
    for (int i = 0; i < 3; ++i) writer.WriteBuffer(bytes.data() + i * 1000, 1000);
    // The first write is held inside the stream until this thread sees it there.
    std::thread opener([&] {
        while (!target.entered.load()) std::this_thread::yield();
        target.gate = true;
    });
    EXPECT_EQ(writer.GetSize(), 3000);
    EXPECT_EQ(writer.Seek(TLargeStream::kFromCurrent, 0), 3000);
    opener.join();
    writer.Seek(TLargeStream::kFromBeginning, 1000);
    std::vector<uint8_t> back(1000);
    EXPECT_EQ(writer.Read(back.data(), 1000), 1000);
    EXPECT_EQ(back, std::vector<uint8_t>(bytes.begin() + 1000, bytes.begin() + 2000));
}

}  // namespace
