/*
 * Checks the colour matrices and the 16.16 fixed-point lookup tables built from them, in both
 * directions between RGB and YCbCr. The helpers below apply the tables by adding entries and
 * dropping the low 16 bits; offsets and rounding are already inside the entries. The tests go from
 * end points, greys and primaries to the coefficients themselves, and then compare the global
 * tables byte for byte with freshly built ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Library/core/ColorTables.h"

namespace {

struct YCbCr {
    int y, cb, cr;
};
struct RGB {
    int r, g, b;
};

int Clamp(int v) { return std::clamp(v, 0, 255); }

// The lookups as the colour-conversion primitives use them.
YCbCr ToYCbCr(const TYUVColorConvertTables& t, int r, int g, int b) {
    // Luma is shifted and not clamped, while chroma is divided, which truncates toward zero, and
    // then clamped. For a grey the chroma coefficients cancel and leave about 128 x 65536 + 32767,
    // which divides down to 128.
    return {(t.YR[r] + t.YG[g] + t.YB[b]) >> 16, Clamp((t.CbR[r] + t.CbG[g] + t.CbB[b]) / 65536),
            Clamp((t.CrR[r] + t.CrG[g] + t.CrB[b]) / 65536)};
}

RGB ToRGB(const TYUVColorConvertTables& t, int y, int cb, int cr) {
    // The luma entry already has the black level removed and the scale applied. Saturated or
    // out-of-range input can push a sum below 0 or above 255, so each channel is clamped.
    const int yy = t.Y[y];
    return {Clamp((yy + t.RCr[cr]) / 65536), Clamp((yy + t.GCb[cb] + t.GCr[cr]) / 65536),
            Clamp((yy + t.BCb[cb]) / 65536)};
}

struct NamedMatrix {
    const char* name;
    const TYUVColorMatrix* matrix;
    // True when luma runs from 16 to 235, false when it uses the full 0 to 255.
    bool studio;
};

const NamedMatrix kMatrices[] = {
    {"FullRange601", &ColorMatrixFullRange601, false},
    {"601", &ColorMatrix601, true},
    {"709", &ColorMatrix709, true},
    {"FCC", &ColorMatrixFCC, true},
    {"470BG", &ColorMatrix470BG, true},
    {"170M", &ColorMatrix170M, true},
    {"240M", &ColorMatrix240M, true},
};

}  // namespace

TEST(ColorTablesTest, WhiteAndBlackOfEveryMatrix) {
    for (const NamedMatrix& m : kMatrices) {
        SCOPED_TRACE(m.name);
        TYUVColorConvertTables t;
        BuildColorConvertTables(*m.matrix, t);
        const int black = m.studio ? 16 : 0;
        const int white = m.studio ? 235 : 255;

        // White has no colour difference, so both chroma values must land on 128. Entries are
        // truncated one by one, and the rounding term absorbs the small error left when they are
        // added.
        const YCbCr w = ToYCbCr(t, 255, 255, 255);
        EXPECT_EQ(w.y, white);
        EXPECT_EQ(w.cb, 128);
        EXPECT_EQ(w.cr, 128);
        const YCbCr k = ToYCbCr(t, 0, 0, 0);
        EXPECT_EQ(k.y, black);
        EXPECT_EQ(k.cb, 128);
        EXPECT_EQ(k.cr, 128);

        const RGB wr = ToRGB(t, white, 128, 128);
        EXPECT_EQ(wr.r, 255);
        EXPECT_EQ(wr.g, 255);
        EXPECT_EQ(wr.b, 255);
        const RGB kr = ToRGB(t, black, 128, 128);
        EXPECT_EQ(kr.r, 0);
        EXPECT_EQ(kr.g, 0);
        EXPECT_EQ(kr.b, 0);
    }
}

// Studio range has 220 luma levels for 256 greys, so some neighbouring greys must share a level
// and an exact round trip is impossible. The channels must still agree with each other, or greys
// would pick up a tint.
TEST(ColorTablesTest, GreyRoundTripsWithinOneLevel) {
    for (const TYUVColorConvertTables* t : {&ColorTables601, &ColorTablesFullRange601}) {
        for (int g = 0; g < 256; ++g) {
            SCOPED_TRACE(g);
            const YCbCr c = ToYCbCr(*t, g, g, g);
            EXPECT_EQ(c.cb, 128);
            EXPECT_EQ(c.cr, 128);
            const RGB back = ToRGB(*t, c.y, c.cb, c.cr);
            EXPECT_LE(std::abs(back.r - g), 1);
            EXPECT_EQ(back.r, back.g);
            EXPECT_EQ(back.g, back.b);
        }
    }
}

TEST(ColorTablesTest, StudioPrimaries601) {
    // 16 + 219 x luma and 128 + 224 x colour difference, rounded to nearest.
    struct Case {
        RGB rgb;
        YCbCr expected;
    } cases[] = {
        {{255, 0, 0}, {81, 90, 240}},
        {{0, 255, 0}, {145, 54, 34}},
        {{0, 0, 255}, {41, 240, 110}},
        {{255, 255, 0}, {210, 16, 146}},
    };
    // Red by hand: luma is 16 + 219 x 0.299 = 81.5, kept as 81 since it is just below the half; Cb
    // is 128 - 224 x 0.1687 = 90.2, giving 90; Cr is 128 + 112 = 240.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b);
        const YCbCr got = ToYCbCr(ColorTables601, c.rgb.r, c.rgb.g, c.rgb.b);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.cb, c.expected.cb);
        EXPECT_EQ(got.cr, c.expected.cr);
    }
}

TEST(ColorTablesTest, MatrixCoefficients) {
    const TYUVColorMatrix& f = ColorMatrixFullRange601;
    EXPECT_EQ(f.YOffset, 0);
    EXPECT_DOUBLE_EQ(f.YR, 0.299);
    EXPECT_DOUBLE_EQ(f.CbB, 0.5);
    EXPECT_DOUBLE_EQ(f.CrR, 0.5);
    // The coefficients follow from the luma weights: CbR is -0.299 / 1.772 and CrG is -0.587 /
    // 1.402, where 1.772 is 2 x (1 - 0.114) and 1.402 is 2 x (1 - 0.299).
    EXPECT_NEAR(f.CbR, -0.168736, 1e-6);
    EXPECT_NEAR(f.CrG, -0.418688, 1e-6);
    EXPECT_EQ(f.YScale, 1);
    EXPECT_NEAR(f.RCr, 1.402, 1e-9);
    EXPECT_NEAR(f.GCb, -0.344136, 1e-6);
    EXPECT_NEAR(f.GCr, -0.714136, 1e-6);
    EXPECT_NEAR(f.BCb, 1.772, 1e-9);

    const TYUVColorMatrix& s = ColorMatrix601;
    EXPECT_EQ(s.YOffset, 16);
    // Studio range squeezes 255 RGB steps into 219 for luma and 224 for chroma. The reverse
    // coefficients are stretched by the inverse ratios.
    EXPECT_NEAR(s.YR + s.YG + s.YB, 219.0 / 255.0, 1e-12);
    EXPECT_NEAR(s.CbB, 112.0 / 255.0, 1e-12);
    EXPECT_NEAR(s.YScale, 255.0 / 219.0, 1e-12);
    EXPECT_NEAR(s.RCr, 1.402 * 255.0 / 224.0, 1e-9);
    EXPECT_NEAR(s.BCb, 1.772 * 255.0 / 224.0, 1e-9);

    const TYUVColorMatrix& h = ColorMatrix709;
    // The weights here are 0.2125 for red and 0.0721 for blue. With a tolerance of 1e-9, the also
    // common 0.2126 and 0.0722 would fail.
    EXPECT_NEAR(h.RCr, 2 * (1 - 0.2125) * 255.0 / 224.0, 1e-9);
    EXPECT_NEAR(h.BCb, 2 * (1 - 0.0721) * 255.0 / 224.0, 1e-9);
}

TEST(ColorTablesTest, GlobalsEqualWhatTheBuildersGive) {
    TYUVColorMatrix m;
    BuildColorMatrix(true, m, 0.299, 0.587, 0.114);
    // 601, 470BG and 170M share one set of weights, so a single built matrix must match all three.
    // Comparing bytes allows no tolerance, so any change to the builder's arithmetic shows up
    // here.
    EXPECT_EQ(std::memcmp(&m, &ColorMatrix601, sizeof(m)), 0);
    EXPECT_EQ(std::memcmp(&m, &ColorMatrix470BG, sizeof(m)), 0);
    EXPECT_EQ(std::memcmp(&m, &ColorMatrix170M, sizeof(m)), 0);
    BuildColorMatrix(true, m, 0.212, 0.701, 0.087);
    EXPECT_EQ(std::memcmp(&m, &ColorMatrix240M, sizeof(m)), 0);
    BuildColorMatrix(false, m, 0.299, 0.587, 0.114);
    EXPECT_EQ(std::memcmp(&m, &ColorMatrixFullRange601, sizeof(m)), 0);

    TYUVColorConvertTables t;
    BuildColorConvertTables(ColorMatrix601, t);
    EXPECT_EQ(std::memcmp(&t, &ColorTables601, sizeof(t)), 0);
    BuildColorConvertTables(ColorMatrixFullRange601, t);
    EXPECT_EQ(std::memcmp(&t, &ColorTablesFullRange601, sizeof(t)), 0);
}

TEST(ColorTablesTest, OffsetsAndRoundingSitInTheirEntries) {
    const TYUVColorConvertTables& t = ColorTables601;
    EXPECT_EQ(std::memcmp(&t.Matrix, &ColorMatrix601, sizeof(TYUVColorMatrix)), 0);
    EXPECT_EQ(t.YR[0], 0);
    EXPECT_EQ(t.YG[0], 0);
    // The offset and the rounding sit in the blue entries alone, so adding three lookups applies
    // each exactly once. Putting them in a second table as well would count them twice.
    EXPECT_EQ(t.YB[0], 16 * 65536 + 32767);
    EXPECT_EQ(t.CbB[0], 128 * 65536 + 32767);
    EXPECT_EQ(t.CrB[0], 128 * 65536 + 32767);
    EXPECT_EQ(t.Y[16], 0);
    EXPECT_LT(t.Y[0], 0);
    // Each output channel gets its rounding half once. Green adds two chroma entries, so GCr
    // carries the half and GCb carries none.
    EXPECT_EQ(t.RCr[128], 32768);
    EXPECT_EQ(t.GCb[128], 0);
    EXPECT_EQ(t.GCr[128], 32768);
    EXPECT_EQ(t.BCb[128], 32768);
    // Truncation toward zero: negative products round up.
    EXPECT_EQ(t.CbR[1], static_cast<int32_t>(ColorMatrix601.CbR * 65536));
    EXPECT_EQ(t.RCr[0], static_cast<int32_t>(-128 * ColorMatrix601.RCr * 65536 + 32768));
    // Strict order shows that no two inputs share an entry and that nothing wraps around. Cb falls
    // as red rises because its red coefficient is negative.
    for (int i = 1; i < 256; ++i) {
        ASSERT_GT(t.YR[i], t.YR[i - 1]);
        ASSERT_LT(t.CbR[i], t.CbR[i - 1]);
        ASSERT_GT(t.Y[i], t.Y[i - 1]);
    }
}
