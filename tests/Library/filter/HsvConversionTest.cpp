// The HSV conversions the generated routines call against the plain ones: every quotient the
// reciprocal table stands in for, and the conversions over grids, range ends and random values.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "Library/filter/ColorCorrection.h"
#include "Library/filter/x86/HsvConversion.h"

namespace {

using filter::x86::HsvQuotient;

// Saturation takes (k x 16383) / D with k <= D, hue (a x 5462) / D with a <= D: every pair.
TEST(HsvConversionTest, ReciprocalQuotientsEqualDivisionOverTheWholeDomain) {
    for (uint32_t d = 1; d <= 16383; ++d) {
        for (uint32_t k = 0; k <= d; ++k) {
            if (HsvQuotient(k * 16383, d) != k * 16383 / d) FAIL() << k << " x 16383 / " << d;
            if (HsvQuotient(k * 5462, d) != k * 5462 / d) FAIL() << k << " x 5462 / " << d;
        }
    }
}

void ExpectSameRgbToHsv(int32_t r, int32_t g, int32_t b) {
    int32_t a[3] = {r, g, b}, f[3] = {r, g, b};
    RGBToHSV(a[0], a[1], a[2]);
    filter::x86::RGBToHSVFast(f[0], f[1], f[2]);
    ASSERT_TRUE(a[0] == f[0] && a[1] == f[1] && a[2] == f[2]) << r << " " << g << " " << b;
}

void ExpectSameHsvToRgb(int32_t h, int32_t s, int32_t l) {
    int32_t a[3] = {h, s, l}, f[3] = {h, s, l};
    HSVToRGB(a[0], a[1], a[2]);
    filter::x86::HSVToRGBFast(f[0], f[1], f[2]);
    ASSERT_TRUE(a[0] == f[0] && a[1] == f[1] && a[2] == f[2]) << h << " " << s << " " << l;
}

// Values at both ends of the clamp, the lightness halves' border and beyond the range.
const std::vector<int32_t> kEdges = {INT_MIN, -70000, -1, 0, 1, 2, 8190, 8191, 8192, 8193,
                                     16381, 16382, 16383, 16384, 40000, INT_MAX};

TEST(HsvConversionTest, RgbToHsvEqualsThePlainForm) {
    std::vector<int32_t> values = kEdges;
    for (int32_t v = 0; v <= 16383; v += 113) values.push_back(v);
    for (int32_t r : values)
        for (int32_t g : values)
            for (int32_t b : values) ASSERT_NO_FATAL_FAILURE(ExpectSameRgbToHsv(r, g, b));
    std::mt19937 rng(41);
    std::uniform_int_distribution<int32_t> any(-2000, 18383);
    for (int i = 0; i < 2000000; ++i) ASSERT_NO_FATAL_FAILURE(ExpectSameRgbToHsv(any(rng), any(rng), any(rng)));
}

TEST(HsvConversionTest, HsvToRgbEqualsThePlainForm) {
    std::mt19937 rng(43);
    std::uniform_int_distribution<int32_t> component(-100, 16483);
    // Every hue over more than two turns either side of zero.
    for (int32_t h = -70000; h <= 70000; ++h)
        ASSERT_NO_FATAL_FAILURE(ExpectSameHsvToRgb(h, component(rng), component(rng)));
    std::uniform_int_distribution<int32_t> hue(INT_MIN, INT_MAX);
    std::vector<int32_t> values = kEdges;
    for (int32_t v = 0; v <= 16383; v += 61) values.push_back(v);
    for (int32_t s : values)
        for (int32_t l : values) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameHsvToRgb(hue(rng), s, l));
            for (int32_t h : kEdges) ASSERT_NO_FATAL_FAILURE(ExpectSameHsvToRgb(h, s, l));
        }
}

}  // namespace
