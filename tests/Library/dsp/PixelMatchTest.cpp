// Block matching, reduced-picture sums and block statistics of the plain table.
#include <gtest/gtest.h>

#include <cstring>

#include "DspTestUtil.h"

using dsptest::Plain;
using dsptest::TPicture;

namespace {

struct TMatchCase {
    const char* name;
    dsp::TBlockMatchFunc func;
    int rows;
    bool squared;
    // Passed on to NaiveInterp, so the numbering must agree with it: 0 is the full position, 1 is
    // half a sample down, 2 half a sample right and 3 both.
    int variant;
};

std::vector<TMatchCase> MatchCases() {
    const TPixelPrimitives& t = Plain();
    return {
        {"SAD16x16", t.SAD16x16, 16, false, 0},
        {"SAD16x16_HalfV", t.SAD16x16_HalfV, 16, false, 1},
        {"SAD16x16_HalfH", t.SAD16x16_HalfH, 16, false, 2},
        {"SAD16x16_HalfHV", t.SAD16x16_HalfHV, 16, false, 3},
        {"SAD16x8", t.SAD16x8, 8, false, 0},
        {"SAD16x8_HalfV", t.SAD16x8_HalfV, 8, false, 1},
        {"SAD16x8_HalfH", t.SAD16x8_HalfH, 8, false, 2},
        {"SAD16x8_HalfHV", t.SAD16x8_HalfHV, 8, false, 3},
        {"SSD16x16", t.SSD16x16, 16, true, 0},
        {"SSD16x16_HalfV", t.SSD16x16_HalfV, 16, true, 1},
        {"SSD16x16_HalfH", t.SSD16x16_HalfH, 16, true, 2},
        {"SSD16x16_HalfHV", t.SSD16x16_HalfHV, 16, true, 3},
        {"SSD16x8", t.SSD16x8, 8, true, 0},
        {"SSD16x8_HalfV", t.SSD16x8_HalfV, 8, true, 1},
        {"SSD16x8_HalfH", t.SSD16x8_HalfH, 8, true, 2},
        {"SSD16x8_HalfHV", t.SSD16x8_HalfHV, 8, true, 3},
    };
}

// The reference result is worked out sample by sample from the definition. The width is fixed at
// 16, and only the reference block is interpolated. The largest sum, 256 x 255 x 255 = 16646400,
// fits easily in 32 bits.
uint32_t NaiveMatch(const uint8_t* cur, const uint8_t* ref, int stride, int rows, bool squared,
                    int variant) {
    uint32_t sum = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int d =
                cur[y * stride + x] - dsptest::NaiveInterp(ref + y * stride + x, stride, variant);
            sum += squared ? d * d : std::abs(d);
        }
    }
    return sum;
}

TEST(PixelMatchTest, HalfPelFamiliesMatchTheirDefinitionOnRandomAndExtremePictures) {
    std::mt19937 rng(11);
    for (const TMatchCase& c : MatchCases()) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 40; ++trial) {
            const int stride = trial % 2 ? 48 : -48;  // the stride is signed
            TPicture cur(48, 18), ref(48, 18);
            cur.Randomize(rng);
            ref.Randomize(rng);
            if (trial % 4 == 3) {  // largest differences: 0 against 255
                std::fill(cur.bytes.begin(), cur.bytes.end(), 0);
                std::fill(ref.bytes.begin(), ref.bytes.end(), 255);
            }
            // With a negative stride the block starts at row 16 and runs up to row 1, so the extra
            // row that vertical interpolation needs is row 0. With a positive stride it covers
            // rows 0 to 15 and the extra row is 16. Columns 3 and 5 give the two blocks different,
            // odd offsets.
            uint8_t* curBlock = stride > 0 ? cur.At(3, 0) : cur.At(3, 16);
            uint8_t* refBlock = stride > 0 ? ref.At(5, 0) : ref.At(5, 16);
            EXPECT_EQ(c.func(curBlock, refBlock, stride),
                      NaiveMatch(curBlock, refBlock, stride, c.rows, c.squared, c.variant));
        }
    }
}

TEST(PixelMatchTest, ExtremeAndSelfMatchesGiveTheDocumentedSums) {
    const TPixelPrimitives& t = Plain();
    TPicture black(16, 17, 0), white(16, 17, 255);
    // 256 samples that differ by 255 give 256 x 255 = 65280, still within 16 bits, while the
    // squared sum of 256 x 65025 = 16646400 needs a wider accumulator.
    EXPECT_EQ(t.SAD16x16(black.Origin(), white.Origin(), 16), 65280u);
    EXPECT_EQ(t.SSD16x16(black.Origin(), white.Origin(), 16), 16646400u);
    std::mt19937 rng(5);
    TPicture pic(32, 18);
    pic.Randomize(rng);
    for (const TMatchCase& c : MatchCases()) {
        // The half-pel variants are left out because they compare the block with an interpolated
        // copy of itself, which generally differs from it.
        if (c.variant != 0) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.func(pic.Origin(), pic.Origin(), 32), 0u);
    }
}

TEST(PixelMatchTest, HalfHRoundsPairsUp) {
    TPicture cur(32, 17, 1), ref(32, 17);
    for (int y = -1; y <= 16; ++y) {
        // Columns alternate 0 and 1. Horizontal pairs give (0 + 1 + 1) >> 1 = 1 everywhere, equal
        // to the current picture, so the sum is 0; rounding down would give 256. Vertical pairs
        // hold equal values, so 8 of the 16 columns stay 0 and miss by 1 over 16 rows, which makes
        // 128.
        for (int x = 0; x < 32; ++x) *ref.At(x, y) = static_cast<uint8_t>(x & 1);
    }
    EXPECT_EQ(Plain().SAD16x16_HalfH(cur.Origin(), ref.Origin(), 32), 0u);
    EXPECT_EQ(Plain().SAD16x16_HalfV(cur.Origin(), ref.Origin(), 32), 128u);  // p = 0 or 1
}

TEST(PixelMatchTest, RGBAndPackedBlockMatches) {
    std::mt19937 rng(3);
    TPicture cur(64, 17), ref(64, 17);
    cur.Randomize(rng);
    ref.Randomize(rng);
    uint32_t sad = 0;
    for (int y = 0; y < 16; ++y) {
        // A row is 48 bytes, 16 pixels of three bytes, and the channels are summed without any
        // weighting.
        for (int x = 0; x < 48; ++x) sad += std::abs(*cur.At(x, y) - *ref.At(x, y));
    }
    EXPECT_EQ(Plain().SAD48x16_RGB(cur.Origin(), ref.Origin(), 64), sad);

    uint8_t block[256];
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    uint32_t blockSad = 0, blockSsd = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The packed block has 16 bytes per row whatever the picture stride is; the 64 passed
            // below applies to the picture alone.
            const int d = *cur.At(x, y) - block[16 * y + x];
            blockSad += std::abs(d);
            blockSsd += d * d;
        }
    }
    EXPECT_EQ(Plain().SAD16x16_Block(cur.Origin(), block, 64), blockSad);
    EXPECT_EQ(Plain().SSD16x16_Block(cur.Origin(), block, 64), blockSsd);
}

TEST(PixelMatchTest, WordSampleMatchesUseAByteStride) {
    std::mt19937 rng(7);
    // 4080 is 16 x 255, the largest value Sum4x4 can give. Even the 12x4 sum of such differences,
    // 48 x 4080 x 4080 = 799027200, stays within 32 bits.
    std::uniform_int_distribution<int> word(0, 4080);
    constexpr int kWordsPerRow = 20;
    std::vector<uint16_t> cur(kWordsPerRow * 4), a(kWordsPerRow * 4), b(kWordsPerRow * 4);
    for (int trial = 0; trial < 20; ++trial) {
        for (auto* v : {&cur, &a, &b}) {
            for (auto& w : *v)
                w = static_cast<uint16_t>(trial == 0 ? (v == &cur ? 0 : 4080) : word(rng));
        }
        auto ssd = [&](const std::vector<uint16_t>& ref, int width) {
            uint32_t s = 0;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < width; ++x) {
                    const int d = cur[y * kWordsPerRow + x] - ref[y * kWordsPerRow + x];
                    s += static_cast<uint32_t>(d * d);
                }
            }
            return s;
        };
        // The routines take the stride in bytes, 40 here, although the samples are 16-bit words.
        // The lambda above indexes by words and so uses 20. Mixing up the two would read the wrong
        // rows.
        const int stride = kWordsPerRow * 2;
        const TPixelPrimitives& t = Plain();
        // Called ahead of SSD4x4_Word and MinSSD4x4_Word with the same current block and stride
        // that they receive; keep this order.
        t.BeginSSD4x4_Word(cur.data(), stride);
        EXPECT_EQ(t.SSD4x4_Word(cur.data(), a.data(), stride), ssd(a, 4));
        EXPECT_EQ(t.MinSSD4x4_Word(cur.data(), a.data(), stride, b.data()),
                  std::min(ssd(a, 4), ssd(b, 4)));
        EXPECT_EQ(t.SSD12x4_Word(cur.data(), a.data(), stride), ssd(a, 12));
        EXPECT_EQ(t.Sum2x2_Word(a.data(), stride),
                  uint32_t{a[0]} + a[1] + a[kWordsPerRow] + a[kWordsPerRow + 1]);
    }
}

TEST(PixelMatchTest, PixelSumsCoverTheirBlocks) {
    TPicture pic(16, 8);
    for (int y = 0; y < 8; ++y) {
        // No two samples share a value, so a sum over a shifted block comes out different. The
        // expected sums are 408 for 4x4 and 76 for 4x2.
        for (int x = 0; x < 16; ++x) *pic.At(x, y) = static_cast<uint8_t>(y * 16 + x);
    }
    // Sum4x4: rows 0..3, columns 0..3; Sum4x2: rows 0..1.
    uint32_t s44 = 0, s42 = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            s44 += y * 16 + x;
            if (y < 2) s42 += y * 16 + x;
        }
    }
    EXPECT_EQ(Plain().Sum4x4(pic.Origin(), 16), s44);
    EXPECT_EQ(Plain().Sum4x2(pic.Origin(), 16), s42);
    TPicture white(16, 4, 255);
    EXPECT_EQ(Plain().Sum4x4(white.Origin(), 16), 4080u);
}

TEST(PixelMatchTest, SumRGB4x4PutsRedFirst) {
    TPicture pic(12, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            pic.At(3 * x, y)[0] = 10;  // blue
            pic.At(3 * x, y)[1] = 20;  // green
            pic.At(3 * x, y)[2] = 30;  // red
        }
    }
    // The pixels are stored blue first but the sums come out red first: 16 x 30 = 480, 16 x 20 =
    // 320 and 16 x 10 = 160. For white each is 4080, which fits the 16-bit output.
    int16_t out[3] = {};
    Plain().SumRGB4x4(pic.Origin(), 12, out);
    EXPECT_EQ(out[0], 480);
    EXPECT_EQ(out[1], 320);
    EXPECT_EQ(out[2], 160);
    TPicture white(12, 4, 255);
    Plain().SumRGB4x4(white.Origin(), 12, out);
    EXPECT_EQ(out[0], 4080);
}

TEST(PixelMatchTest, BlockStatisticsFollowTheirRowSpacing) {
    std::mt19937 rng(9);
    TPicture a(24, 8), b(32, 8);
    a.Randomize(rng);
    b.Randomize(rng);
    uint32_t out[2];
    Plain().SumAndSquares8x8(a.Origin(), 24, out);
    uint32_t sum = 0, squares = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            sum += *a.At(x, y);
            squares += *a.At(x, y) * *a.At(x, y);
        }
    }
    EXPECT_EQ(out[0], sum);
    EXPECT_EQ(out[1], squares);

    struct {
        const char* name;
        dsp::TDiffStatsFunc func;
        // Row spacing of the second block. The routines receive one stride, 24, which the first
        // picture uses in all three cases. DiffStats8x8 applies it to both blocks, while the
        // Block16 and Block32 forms step the second by a fixed 16 or 32 bytes. Picture b has 32 x
        // 8 samples, enough for the widest spacing.
        int strideB;
    } cases[] = {{"DiffStats8x8", Plain().DiffStats8x8, 24},
                 {"DiffStats8x8_Block16", Plain().DiffStats8x8_Block16, 16},
                 {"DiffStats8x8_Block32", Plain().DiffStats8x8_Block32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t sad = 0, ssd = 0;
        const uint8_t* bp = b.Origin();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int d = *a.At(x, y) - bp[y * c.strideB + x];
                sad += std::abs(d);
                ssd += d * d;
            }
        }
        c.func(a.Origin(), bp, 24, out);
        EXPECT_EQ(out[0], sad);
        EXPECT_EQ(out[1], ssd);
    }
}

}  // namespace
