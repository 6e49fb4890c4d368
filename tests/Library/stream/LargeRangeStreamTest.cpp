/*
 * Checks a stream that exposes 200 bytes of a larger memory stream, starting at offset 300. Seeks,
 * reads and writes on the window are compared with the pattern held in the source, so a wrong
 * offset shows up as a byte mismatch.
 */
#include <gtest/gtest.h>

#include "Library/stream/LargeMemoryStream.h"
#include "Library/stream/LargeRangeStream.h"
#include "StreamTestUtil.h"

using stream_test::Pattern;

namespace {

TEST(TLargeRangeStream, ReadsAndWritesStayInsideTheWindow) {
    TLargeMemoryStream source;
    auto data = Pattern(1000, 41);
    source.Write(data.data(), 1000);
    TLargeRangeStream range(source, 300, 200);
    EXPECT_EQ(range.GetSize(), 200);

    struct Case {
        int64_t seekTo;
        int64_t expectedPosition;
        int32_t count;
        int32_t expectedCount;
    } const cases[] = {
        {-5, 0, 50, 50},
        {150, 150, 100, 50},
        {500, 200, 10, 0},
        {199, 199, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.seekTo << " count " << c.count);
        EXPECT_EQ(range.Seek(TLargeStream::kFromBeginning, c.seekTo), c.expectedPosition);
        // One spare byte keeps data() a valid pointer when the count is zero or negative.
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(c.count, 0)) + 1);
        EXPECT_EQ(range.Read(buffer.data(), c.count), c.expectedCount);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.expectedCount,
                               data.begin() + 300 + c.expectedPosition));
        EXPECT_EQ(range.GetPosition(), c.expectedPosition + c.expectedCount);
    }

    range.SetPosition(190);
    const uint8_t patch[20] = {};
    // From 190 only 10 of the 20 bytes fit; they land at 300 + 190 = 490 in the source.
    EXPECT_EQ(range.Write(patch, 20), 10) << "a write is cut at the window's end";
    std::fill(data.begin() + 490, data.begin() + 500, 0);
    EXPECT_EQ(stream_test::ReadAll(source), data);
    EXPECT_THROW(range.SetSize(5), ELargeStreamError);
}

}  // namespace
