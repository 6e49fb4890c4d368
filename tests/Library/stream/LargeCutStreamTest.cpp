/*
 * Builds streams out of literal bytes and ranges of two source streams, then checks what they read
 * back and how they are recorded. The tests make their WriteBuffer and AddSourceRange calls first,
 * because the first read ends writing. Most compare the result with expected bytes built from the
 * same patterns; three also look at the journal's size, bytes or file. The cut stream is a local
 * of the test body, so it is gone before the fixture's sources and folder are destroyed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "Library/stream/LargeCutStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "StreamTestUtil.h"

using stream_test::Exists;
using stream_test::Pattern;
using stream_test::ScratchDir;

namespace {

// 1 + 2 bytes, followed by the literal itself, so "xy" takes 5 bytes of journal.
constexpr int64_t kLiteralHeader = 3;  // kind byte, UInt16 length
// 1 + 8 + 4 + 8 bytes: the length starts at byte 1, the source index at byte 9 and the offset at
// byte 13.
constexpr int64_t kRangeRecord = 21;   // kind byte, Int64 length, UInt32 source, Int64 offset

class CutStreamTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        a_ = Pattern(5000, 51);
        b_ = Pattern(5000, 52);
        // Writing leaves both sources positioned at 5000, their end, so a range reads correctly
        // only if the cut stream goes to the range's own offset.
        sourceA_.Write(a_.data(), 5000);
        sourceB_.Write(b_.data(), 5000);
    }
    WideString Dir() const { return Utf8ToWide(dir_.Path()); }
    // Copies bytes from to from + count - 1, so Slice(a_, 100, 80) gives bytes 100 to 179. The
    // caller must keep from + count within v, as nothing here checks it.
    std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t count) {
        return {v.begin() + static_cast<ptrdiff_t>(from),
                v.begin() + static_cast<ptrdiff_t>(from + count)};
    }
    static void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    ScratchDir dir_;
    std::vector<uint8_t> a_, b_;
    TLargeMemoryStream sourceA_, sourceB_;
};

// The arguments are source, count, offset. 50 bytes at 100 end just before 150, where the next 30
// begin, so both fit one record of 80 bytes. The size is 20000 + 80 = 20080.
TEST_F(CutStreamTest, AdjacentRangesMergeIntoOneRecord) {
    TLargeCutStream cut(Dir());
    const auto literal = Pattern(20000, 53);
    cut.WriteBuffer(literal.data(), 20000);
    cut.AddSourceRange(sourceA_, 50, 100);
    cut.AddSourceRange(sourceA_, 30, 150);
    EXPECT_EQ(cut.GetSize(), 20080);
    EXPECT_EQ(cut.GetPosition(), 20080);

    auto expected = literal;
    Append(expected, Slice(a_, 100, 80));
    // The journal is measured after this read, when writing has ended, so the total includes the
    // one-byte end mark: 6 + 20000 + 21 + 1 = 20028.
    EXPECT_EQ(stream_test::ReadAll(cut), expected);
    // Two literal records (16,384 + 3,616 bytes), one range, the end mark.
    EXPECT_EQ(cut.JournalSize(), 2 * kLiteralHeader + 20000 + kRangeRecord + 1);
}

// A range extends the previous record only if it has the same source, starts where that record
// stops and has no literal in between. Here that leaves four range records and one literal, 4 * 21
// + 3 + 2 + 1 = 90 bytes; the empty range adds no record.
TEST_F(CutStreamTest, GapsAndOtherSourcesStartNewRecords) {
    TLargeCutStream cut(Dir());
    cut.AddSourceRange(sourceA_, 50, 100);
    cut.AddSourceRange(sourceA_, 30, 400);
    cut.AddSourceRange(sourceB_, 10, 430);  // continues the offsets, but another source
    cut.AddSourceRange(sourceB_, 0, 0);     // nothing
    cut.WriteBuffer("xy", 2);
    cut.AddSourceRange(sourceB_, 5, 440);  // after a literal: a new record
    std::vector<uint8_t> expected = Slice(a_, 100, 50);
    Append(expected, Slice(a_, 400, 30));
    Append(expected, Slice(b_, 430, 10));
    Append(expected, {'x', 'y'});
    Append(expected, Slice(b_, 440, 5));
    EXPECT_EQ(stream_test::ReadAll(cut), expected);
    EXPECT_EQ(cut.JournalSize(), 4 * kRangeRecord + kLiteralHeader + 2 + 1);
}

TEST_F(CutStreamTest, JournalNamesSourcesByIndexNotAddress) {
    TLargeCutStream cut(Dir());
    // Enough records to overflow the journal's 64 KB buffer, so the first ones reach the file.
    constexpr int kRecords = 3200;
    // Switching the source on every step keeps neighbouring ranges from merging, so record r sits
    // at byte r * 21. 3200 records make 67,200 bytes, more than the 65,536 the buffer holds.
    for (int r = 0; r < kRecords; ++r)
        cut.AddSourceRange(r % 2 == 0 ? sourceB_ : sourceA_, 1 + r % 7, r % 4000);
    std::ifstream in(WideToUtf8(cut.JournalFileName()), std::ios::binary);
    std::vector<uint8_t> journal((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // Has to be an ASSERT: the loop below indexes 21,000 bytes of the vector without further
    // checks.
    ASSERT_GE(journal.size(), static_cast<size_t>(1000 * kRangeRecord));
    for (int r = 0; r < 1000; ++r) {
        SCOPED_TRACE(r);
        const uint8_t* record = journal.data() + r * kRangeRecord;
        ASSERT_EQ(record[0], 2);
        // Lengths run from 1 to 7, so the lowest byte holds the whole value.
        EXPECT_EQ(record[1], 1 + r % 7) << "length, little-endian";
        // The top byte is cast before the shift because a uint8_t is promoted to int, where a
        // value of 128 or more shifted by 24 would not fit.
        const uint32_t index = record[9] | record[10] << 8 | record[11] << 16 |
                               static_cast<uint32_t>(record[12]) << 24;
        // Record 0 uses sourceB_, which therefore gets index 0, and sourceA_ gets 1.
        EXPECT_EQ(index, static_cast<uint32_t>(r % 2)) << "sources in order of first use";
        // Offsets stay below 1000 in this loop, so two bytes are enough: for r = 300 they are 0x2C
        // and 0x01.
        EXPECT_EQ(record[13] | record[14] << 8, r % 4000) << "offset, little-endian";
    }
}

TEST_F(CutStreamTest, WritingEndsWithTheFirstRead) {
    TLargeCutStream cut(Dir());
    cut.WriteBuffer("abc", 3);
    EXPECT_EQ(cut.Seek(TLargeStream::kFromCurrent, 0), 3) << "asking the position needs no data";
    cut.WriteBuffer("def", 3);
    cut.SetPosition(1);
    // Five zeroed bytes for a read of four leave the terminator that EXPECT_STREQ needs.
    char text[5] = {};
    EXPECT_EQ(cut.Read(text, 4), 4);
    EXPECT_STREQ(text, "bcde");
    try {
        cut.Write("g", 1);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream writing error");
    }
    // Ranges are refused as well as literals once reading has begun, and the size below stays at
    // 6.
    EXPECT_THROW(cut.AddSourceRange(sourceA_, 10, 0), EWriteError);
    EXPECT_EQ(cut.GetSize(), 6);
}

TEST_F(CutStreamTest, ReadWithoutSeekAfterWritingIsAtTheEnd) {
    TLargeCutStream cut(Dir());
    cut.WriteBuffer("abc", 3);
    char c;
    // The position is still 3, behind the last byte written, so there is nothing to read; going
    // back to 2 then finds the 'c'.
    EXPECT_EQ(cut.Read(&c, 1), 0);
    cut.SetPosition(2);
    EXPECT_EQ(cut.Read(&c, 1), 1);
    EXPECT_EQ(c, 'c');
}

TEST_F(CutStreamTest, SeeksForwardAndBackAnywhere) {
    TLargeCutStream cut(Dir());
    std::vector<uint8_t> expected;
    // The fixed seed gives the same random numbers on every run.
    std::mt19937 random(54);
    for (int chunk = 0; chunk < 40; ++chunk) {
        const int kind = static_cast<int>(random() % 3);
        if (kind == 0) {
            const auto literal = Pattern(random() % 20000, random());
            cut.WriteBuffer(literal.data(), static_cast<int32_t>(literal.size()));
            Append(expected, literal);
        } else {
            const auto& data = kind == 1 ? a_ : b_;
            const size_t offset = random() % 4000;
            // The furthest range ends at 3999 + 999 = 4998, inside the 5000 bytes of either
            // source. Empty ranges and empty literals can occur too.
            const size_t count = random() % 1000;
            cut.AddSourceRange(kind == 1 ? sourceA_ : sourceB_, static_cast<int64_t>(count),
                               static_cast<int64_t>(offset));
            Append(expected, Slice(data, offset, count));
        }
    }
    ASSERT_EQ(cut.GetSize(), static_cast<int64_t>(expected.size()));
    const auto size = static_cast<int64_t>(expected.size());
    for (int step = 0; step < 200; ++step) {
        // Targets run from -50 to size + 49, so both ends get clamped. The cast comes before the
        // subtraction because the remainder is unsigned and would wrap below zero.
        const int64_t target = static_cast<int64_t>(random() % (size + 100)) - 50;
        const int64_t position = std::clamp<int64_t>(target, 0, size);
        SCOPED_TRACE(target);
        ASSERT_EQ(cut.Seek(TLargeStream::kFromBeginning, target), position);
        std::vector<uint8_t> buffer(random() % 30000);
        const int32_t got = cut.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
        ASSERT_EQ(got, std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - position));
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, expected.begin() + position));
    }
}

TEST_F(CutStreamTest, UnreadableRangeRaisesInsteadOfZeros) {
    TLargeCutStream cut(Dir());
    // The range is accepted when added; the error comes from the read that needs bytes 5000 to
    // 5049.
    cut.AddSourceRange(sourceA_, 100, 4950);  // 50 bytes past the source's end
    std::vector<uint8_t> buffer(100);
    cut.SetPosition(0);
    EXPECT_EQ(cut.Read(buffer.data(), 50), 50);
    try {
        cut.Read(buffer.data(), 50);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream reading error");
    }
}

TEST_F(CutStreamTest, JournalIsAPrivateScratchFileRemovedWithTheStream) {
    std::string journal;
    {
        TLargeCutStream cut(Dir());
        journal = WideToUtf8(cut.JournalFileName());
        // rfind with start 0 can match only at the beginning, which makes this a test for the
        // prefix.
        EXPECT_EQ(journal.rfind(dir_.File("cutstrm_"), 0), 0u) << journal;
        EXPECT_EQ(journal.substr(journal.size() - 4), ".dat");
        EXPECT_TRUE(Exists(journal));
    }
    EXPECT_FALSE(Exists(journal));
}

}  // namespace
