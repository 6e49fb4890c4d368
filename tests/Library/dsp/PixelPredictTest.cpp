// Half-pel prediction: copies, averages into the destination, fetches into packed blocks.
#include <gtest/gtest.h>

#include "DspTestUtil.h"

using dsptest::NaiveInterp;
using dsptest::Plain;
using dsptest::TPicture;

namespace {

struct TPredictCase {
    const char* name;
    dsp::TPredictFunc func;
    int width;
    // When set, the prediction is averaged with what the destination already holds, so the old
    // contents of dst are an input and not merely overwritten.
    bool average;
    int variant;
};

std::vector<TPredictCase> PredictCases() {
    const TPixelPrimitives& t = Plain();
    return {
        {"Copy16", t.Copy16, 16, false, 0},
        {"Copy16_HalfV", t.Copy16_HalfV, 16, false, 1},
        {"Copy16_HalfH", t.Copy16_HalfH, 16, false, 2},
        {"Copy16_HalfHV", t.Copy16_HalfHV, 16, false, 3},
        {"Copy8", t.Copy8, 8, false, 0},
        {"Copy8_HalfV", t.Copy8_HalfV, 8, false, 1},
        {"Copy8_HalfH", t.Copy8_HalfH, 8, false, 2},
        {"Copy8_HalfHV", t.Copy8_HalfHV, 8, false, 3},
        {"Average16", t.Average16, 16, true, 0},
        {"Average16_HalfV", t.Average16_HalfV, 16, true, 1},
        {"Average16_HalfH", t.Average16_HalfH, 16, true, 2},
        {"Average16_HalfHV", t.Average16_HalfHV, 16, true, 3},
        {"Average8", t.Average8, 8, true, 0},
        {"Average8_HalfV", t.Average8_HalfV, 8, true, 1},
        {"Average8_HalfH", t.Average8_HalfH, 8, true, 2},
        {"Average8_HalfHV", t.Average8_HalfHV, 8, true, 3},
    };
}

TEST(PixelPredictTest, CopiesAndAveragesWriteExactlyTheirRowsAndColumns) {
    std::mt19937 rng(21);
    for (const TPredictCase& c : PredictCases()) {
        SCOPED_TRACE(c.name);
        for (int rows : {1, 2, 8, 16}) {  // the plain set accepts any positive row count
            SCOPED_TRACE(rows);
            TPicture src(40, 18), dst(40, 18);
            src.Randomize(rng);
            dst.Randomize(rng);
            // The expected picture starts as a copy of the random destination and receives the
            // predicted block alone. Comparing the whole buffers afterwards therefore catches a
            // stray write before, beside or below the block.
            TPicture expected = dst;
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const int p = NaiveInterp(src.At(x + 2, y), 40, c.variant);
                    uint8_t& e = *expected.At(x + 2, y);
                    // The average rounds halves up: an old value of 4 and a prediction of 7 give
                    // (4 + 7 + 1) / 2 = 6.
                    e = static_cast<uint8_t>(c.average ? (e + p + 1) / 2 : p);
                }
            }
            c.func(dst.At(2, 0), src.At(2, 0), 40, rows);
            EXPECT_EQ(dst.bytes, expected.bytes);  // nothing outside the block changes
        }
    }
}

TEST(PixelPredictTest, AverageRoundsTheInterpolatedValueFirst) {
    // Reference samples 1, 1 / 1, 0: p = (3 + 2) >> 2 = 1, then (0 + 1 + 1) >> 1 = 1. A single
    // five-sample mean would give 0.
    TPicture src(16, 3, 1), dst(16, 3, 0);
    for (int x = 0; x < 16; x += 2) *src.At(x + 1, 1) = 0;
    *src.At(1, 1) = 0;
    Plain().Average16_HalfHV(dst.Origin(), src.Origin(), 16, 2);
    EXPECT_EQ(*dst.At(0, 0), 1);
}

TEST(PixelPredictTest, FetchesFillPackedAndFieldBlocks) {
    std::mt19937 rng(4);
    TPicture src(40, 34);
    src.Randomize(rng);
    const TPixelPrimitives& t = Plain();
    const dsp::TFetchFunc frame[4] = {t.Fetch16x16, t.Fetch16x16_HalfV, t.Fetch16x16_HalfH,
                                      t.Fetch16x16_HalfHV};
    const dsp::TFetchFunc field[4] = {t.Fetch16x8_Field, t.Fetch16x8_Field_HalfV,
                                      t.Fetch16x8_Field_HalfH, t.Fetch16x8_Field_HalfHV};
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        // The 32 spare bytes hold the fill pattern behind the 256 of the block, and the byte right
        // after the block is checked to catch a fetch that runs past its last row.
        uint8_t block[256 + 32];
        std::fill(std::begin(block), std::end(block), 0xA5);
        frame[v](block, src.At(1, 0), 40);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(block[16 * y + x], NaiveInterp(src.At(x + 1, y), 40, v));
            }
        }
        EXPECT_EQ(block[256], 0xA5);
        // The second field goes to block + 16 with a doubled picture stride; rows of the first
        // field stay as they were.
        std::fill(std::begin(block), std::end(block), 0xA5);
        // The source starts at row 1 and steps two picture rows, so the vertical half-pel form
        // averages rows of the same field, such as 1 and 3, and not neighbouring picture rows. The
        // destination rows are 32 bytes apart: with the start at block + 16, the eight rows land
        // on rows 1, 3 and so on up to 15.
        field[v](block + 16, src.At(1, 1), 80);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int expected =
                    y % 2 ? NaiveInterp(src.At(x + 1, 1 + 2 * (y / 2)), 80, v) : 0xA5;
                ASSERT_EQ(block[16 * y + x], expected) << y << "," << x;
            }
        }
    }
}

TEST(PixelPredictTest, AverageBlocksRoundsUp) {
    uint8_t a[256], b[256], dst[256];
    for (int i = 0; i < 256; ++i) {
        a[i] = static_cast<uint8_t>(i);
        // The sums include odd ones, where rounding shows: 0 and 255 at i = 0 must give 128, not
        // 127. At i = 255 the sum is 255 + 128, which no longer fits in a byte, so the routine
        // must not average in 8-bit arithmetic that wraps.
        b[i] = static_cast<uint8_t>(255 - i / 2);
    }
    Plain().AverageBlocks16x16(dst, a, b);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dst[i], (a[i] + b[i] + 1) / 2);
}

}  // namespace
