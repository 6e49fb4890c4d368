/*
 * Checks that TLargeCDXAExtractDataStream presents only the user data of raw sectors, as one
 * continuous read-only stream. RawImage builds a source in memory and hands back the user data
 * separately, so each read can be compared with the same range of that plain copy. The view is
 * created after the source is filled, and its size follows from the number of complete sectors.
 */
#include <gtest/gtest.h>

#include "Library/stream/LargeCDXAExtractDataStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "StreamTestUtil.h"

using stream_test::Pattern;

namespace {

// Each raw sector has 24 bytes before the 2324 bytes of user data and 4 bytes after them.
constexpr int kRaw = 2352;
constexpr int kUser = 2324;

// A raw image whose user-data bytes count up from `first` and whose other bytes are 0xEE.
std::vector<uint8_t> RawImage(int sectors, size_t extra, std::vector<uint8_t>* userData) {
    std::vector<uint8_t> image(static_cast<size_t>(sectors) * kRaw + extra, 0xEE);
    const auto data = Pattern(static_cast<size_t>(sectors) * kUser, 71);
    for (int s = 0; s < sectors; ++s)
        std::copy_n(data.begin() + s * kUser, kUser, image.begin() + s * kRaw + 24);
    *userData = data;
    return image;
}

TEST(TLargeCDXAExtractDataStream, PartialLastSectorIsIgnored) {
    std::vector<uint8_t> user;
    TLargeMemoryStream source;
    const auto image = RawImage(1, 1, &user);
    source.WriteBuffer(image.data(), static_cast<int32_t>(image.size()));
    TLargeCDXAExtractDataStream view(source);
    EXPECT_EQ(view.GetSize(), 2324);
    // Four bytes remain from here to the end at 2324, so a request for 10 is cut to 4 and the
    // stray raw byte stays out of reach.
    view.SetPosition(2320);
    uint8_t buffer[10];
    EXPECT_EQ(view.Read(buffer, 10), 4);
    EXPECT_TRUE(std::equal(buffer, buffer + 4, user.begin() + 2320));
}

TEST(TLargeCDXAExtractDataStream, ReadsSkipSectorFramingAcrossBoundaries) {
    std::vector<uint8_t> user;
    TLargeMemoryStream source;
    const auto image = RawImage(5, 0, &user);
    source.WriteBuffer(image.data(), static_cast<int32_t>(image.size()));
    TLargeCDXAExtractDataStream view(source);
    ASSERT_EQ(view.GetSize(), 5 * kUser);
    // Starting at 2321, a count of 10 takes 3 bytes from the first sector and 7 from the second.
    // The third case takes the last byte of one sector, two whole sectors and the first byte of
    // another. Positions outside the view are clamped: -7 reads from 0, and anything past 11,620
    // lands on the end and reads nothing.
    struct Case {
        int64_t position;
        int32_t count;
        int32_t expected;
    } const cases[] = {
        {0, 5 * kUser, 5 * kUser},
        {kUser - 3, 10, 10},
        {kUser * 2 - 1, kUser * 2 + 2, kUser * 2 + 2},
        {5 * kUser - 1, 100, 1},
        {-7, 1, 1},
        {5 * kUser + 9, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.position << " count " << c.count);
        const int64_t position = view.Seek(TLargeStream::kFromBeginning, c.position);
        EXPECT_EQ(position, std::clamp<int64_t>(c.position, 0, 5 * kUser));
        std::vector<uint8_t> buffer(static_cast<size_t>(c.count));
        ASSERT_EQ(view.Read(buffer.data(), c.count), c.expected);
        EXPECT_TRUE(
            std::equal(buffer.begin(), buffer.begin() + c.expected, user.begin() + position));
    }
    // The two refusals differ: Write reports 0 bytes taken, whereas SetSize raises.
    EXPECT_EQ(view.Write(user.data(), 10), 0) << "the view is read-only";
    EXPECT_THROW(view.SetSize(0), ELargeStreamError);
}

}  // namespace
