/*
 * Checks the variable-length code tables and the functions that write them by round trip. Each
 * reading test has a callback write codes into a memory stream, then parses the bytes with a bit
 * reader in the same order and compares the values. The codes carry no separators, so one wrong
 * length shifts everything read after it. The shape test needs no stream: it counts the used
 * entries and sums the code space. The last test compares exact bit patterns, which a round trip
 * alone would not pin down.
 */
#include "Library/video/VideoVLC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/video/VideoBitReader.h"

namespace {

// The writer must be flushed before the stream's memory is copied, or its last bits would be
// missing from the returned bytes.
std::vector<uint8_t> Written(const std::function<void(TLargeBitStreamWriter&)>& write) {
    TLargeMemoryStream stream;
    TLargeBitStreamWriter w(&stream);
    write(w);
    w.WriteBits(0xFFFFFFFFu, 32);  // trailing ones so that no code is read from padding
    w.Flush();
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

// Sum of 2^-length over a table: 1 for a complete prefix code, below 1 when codes are left.
double KraftSum(const vlc::TCode* codes, int count) {
    // Each term is a power of two, so the sum is exact in a double for codes this short and can be
    // compared with 1.0 directly.
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        if (codes[i].Length != 0) sum += std::ldexp(1.0, -codes[i].Length);
    }
    return sum;
}

// A Length of 0 marks an index that has no code, which lets tables be indexed directly by value or
// flag set and still have gaps.
int CountEntries(const vlc::TCode* codes, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += codes[i].Length != 0;
    return n;
}

TEST(VideoVLCTest, TablesHaveTheStandardShape) {
    EXPECT_EQ(CountEntries(vlc::kAddressIncrement, 34), 33);
    EXPECT_EQ(CountEntries(vlc::kCodedBlockPattern, 64), 64);
    EXPECT_EQ(CountEntries(vlc::kMotionCode, 17), 17);
    // The DC size codes fill their code space; the pattern codes leave the one reserved code.
    EXPECT_DOUBLE_EQ(KraftSum(vlc::kDCSizeLuma, 12), 1.0);
    EXPECT_DOUBLE_EQ(KraftSum(vlc::kDCSizeChroma, 12), 1.0);
    EXPECT_DOUBLE_EQ(KraftSum(vlc::kCodedBlockPattern, 64), 1.0 - std::ldexp(1.0, -9));
    // Levels start at 1 because the tables hold magnitudes; the sign is written separately as one
    // more bit. Both coefficient tables code the same number of pairs.
    for (int table = 0; table < 2; ++table) {
        SCOPED_TRACE(table);
        int pairs = 0;
        for (int run = 0; run <= vlc::kMaxRun; ++run)
            for (int level = 1; level <= vlc::kMaxLevel; ++level)
                pairs += vlc::kCoefTables[table].Pair[run][level].Length != 0;
        EXPECT_EQ(pairs, 111);
    }
    // The index is a set of macroblock flags, and most of the 32 combinations have no code. The
    // three rows are the I, P and B pictures, with 2, 7 and 11 legal types.
    int types[3] = {};
    for (int p = 0; p < 3; ++p) types[p] = CountEntries(vlc::kMacroblockType[p], 32);
    EXPECT_EQ(types[0], 2);
    EXPECT_EQ(types[1], 7);
    EXPECT_EQ(types[2], 11);
}

TEST(VideoVLCTest, EveryFixedTableEntryReadsBack) {
    const auto bytes = Written([](TLargeBitStreamWriter& w) {
        // The table has codes for increments up to 33, so longer runs go through the escape, which
        // stands for 33 each time: 100 is three escapes followed by the code for 1.
        for (int run = 1; run <= 100; ++run) vlc::PutAddressIncrement(w, run);
        for (int p = 0; p < 64; ++p) vlc::Put(w, vlc::kCodedBlockPattern[p]);
        for (int p = 0; p < 3; ++p)
            for (int f = 0; f < 32; ++f)
                if (vlc::kMacroblockType[p][f].Length != 0) vlc::Put(w, vlc::kMacroblockType[p][f]);
        // Steps from -2047 to 2041, which reaches the largest size class of 11 bits (2047 = 2^11 -
        // 1). Luma and chroma get opposite signs, so a mix-up of the two tables or of the sign
        // shows up.
        for (int diff = -2047; diff <= 2047; diff += 7) {
            vlc::PutDCDiff(w, diff, false);
            vlc::PutDCDiff(w, -diff, true);
        }
    });
    TVideoBitReader r(bytes);
    for (int run = 1; run <= 100; ++run) ASSERT_EQ(r.ReadAddressIncrement(), run);
    for (int p = 0; p < 64; ++p) ASSERT_EQ(r.ReadCode(vlc::kCodedBlockPattern, 64), p);
    for (int p = 0; p < 3; ++p)
        for (int f = 0; f < 32; ++f)
            if (vlc::kMacroblockType[p][f].Length != 0) {
                // ASSERT rather than EXPECT: after one mismatch the reader is no longer on a code
                // boundary and later results mean nothing.
                ASSERT_EQ(r.ReadCode(vlc::kMacroblockType[p], 32), f) << p;
            }
    for (int diff = -2047; diff <= 2047; diff += 7) {
        ASSERT_EQ(r.ReadDCDiff(false), diff);
        ASSERT_EQ(r.ReadDCDiff(true), -diff);
    }
}

TEST(VideoVLCTest, MotionDeltasWrapAndReadBack) {
    for (int fCode = 1; fCode <= 9; ++fCode) {
        SCOPED_TRACE(fCode);
        // A delta for this fCode lies in -16f..16f-1. For fCode 3, f is 4 and the range is
        // -64..63.
        const int32_t f = 1 << (fCode - 1);
        std::vector<int32_t> deltas;
        for (int32_t d = -16 * f; d < 16 * f; d += std::max(1, f / 3)) deltas.push_back(d);
        // For larger f the stride can step over the top of the range, so the largest delta is
        // added by hand.
        deltas.push_back(16 * f - 1);
        const auto bytes = Written([&](TLargeBitStreamWriter& w) {
            for (int32_t d : deltas) vlc::PutMotionDelta(w, d, fCode);
            // The range has 32f values and wrapping adds or subtracts that much. With f = 1, 19
            // becomes 19 - 32 = -13, and -18 becomes 14.
            vlc::PutMotionDelta(w, 16 * f + 3, fCode);   // wraps to -16f + 3
            vlc::PutMotionDelta(w, -16 * f - 2, fCode);  // wraps to 16f - 2
        });
        TVideoBitReader r(bytes);
        for (int32_t d : deltas) ASSERT_EQ(r.ReadMotionDelta(fCode), d);
        EXPECT_EQ(r.ReadMotionDelta(fCode), -16 * f + 3);
        EXPECT_EQ(r.ReadMotionDelta(fCode), 16 * f - 2);
    }
}

// Every (run, level) pair of both tables, both signs, and the escapes of both standards.
TEST(VideoVLCTest, EveryCoefficientCodeAndEscapeReadsBack) {
    struct TCase {
        const char* name;
        bool mpeg1;
        int table;
    };
    for (const TCase c : {TCase{"mpeg1", true, 0}, TCase{"mpeg2 table 0", false, 0},
                          TCase{"mpeg2 table 1", false, 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int run = 0; run <= 63; ++run) {
            // The levels straddle the limits of the coded forms: 127 and 128 lie on either side of
            // the MPEG-1 short escape, and 255 is the largest magnitude its long form carries.
            for (int level : {1, 2, 3, 5, 6, 17, 18, 19, 40, 41, 127, 128, 200, 255}) {
                pairs.push_back({run, level});
                pairs.push_back({run, -level});
            }
        }
        // Larger levels are tried for MPEG-2 alone, whose escape holds a 12-bit signed level and
        // so reaches 2047.
        if (!c.mpeg1) {
            for (int level : {256, 1000, 2047}) {
                pairs.push_back({0, level});
                pairs.push_back({5, -level});
            }
        }
        const vlc::TCoefTable& table = vlc::kCoefTables[c.table];
        int64_t escapes = 0;
        const auto bytes = Written([&](TLargeBitStreamWriter& w) {
            for (auto [run, level] : pairs) {
                const int64_t before = w.GetBitPosition();
                vlc::PutCoef(w, table, run, level, c.mpeg1);
                const int64_t length = w.GetBitPosition() - before;
                // The longest table code is 16 bits plus a sign, 17 in all, while the shortest
                // escape takes 6 + 6 + 8 = 20, so 18 separates the two.
                if (length >= 18) ++escapes;
                // Each pair is closed as a block of its own. Table 1 has a different end-of-block
                // code, so writer and reader must agree on the table here too.
                vlc::Put(w, c.table == 1 ? vlc::kEndOfBlockIntra1 : vlc::kEndOfBlock);
            }
        });
        EXPECT_GT(escapes, 0);
        TVideoBitReader r(bytes);
        for (auto [run, level] : pairs) {
            const auto got = r.ReadPair(c.mpeg1, c.table == 1, false);
            ASSERT_FALSE(got.End);
            ASSERT_EQ(got.Run, run) << level;
            ASSERT_EQ(got.Level, level) << run;
            ASSERT_TRUE(r.ReadPair(c.mpeg1, c.table == 1, false).End);
        }
    }
}

// The expected bits are built from the right: for run 3, level 200 the escape sits above 6 run
// bits and 16 level bits, hence 1 << 22. Level -200 is 0x80 followed by 256 - 200 = 56. Level -127
// still fits the short form as 0x81, while -128 needs the long one.
TEST(VideoVLCTest, Mpeg1EscapeForms) {
    struct TCase {
        int32_t run, level;
        uint32_t bits;
        int length;
    };
    // escape 000001, run, then 8 bits for -127..127 or 16 bits (0x00 or 0x80 then the byte).
    const TCase cases[] = {
        {3, 200, (1u << 22) | (3u << 16) | 200u, 28},
        {3, -200, (1u << 22) | (3u << 16) | 0x8000u | 56u, 28},
        {40, 1, (1u << 14) | (40u << 8) | 1u, 20},
        {0, -127, (1u << 14) | 0x81u, 20},
        {0, -128, (1u << 22) | 0x8080u, 28},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.level);
        TLargeMemoryStream stream;
        TLargeBitStreamWriter w(&stream);
        vlc::PutCoef(w, vlc::kCoefTables[0], c.run, c.level, true);
        EXPECT_EQ(w.GetBitPosition(), c.length);
        // Lengths of 20 and 28 bits end inside a byte, so the last one is filled up before
        // flushing; the position is checked first because alignment moves it.
        w.ByteAlign();
        w.Flush();
        TVideoBitReader r(std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize()));
        EXPECT_EQ(r.Read(c.length), c.bits);
    }
}

}  // namespace
