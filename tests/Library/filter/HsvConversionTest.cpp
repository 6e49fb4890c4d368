// The HSV conversions the generated routines call against the plain ones: every quotient the
// reciprocal table stands in for, and the one-pixel and eight-pixel conversions over grids,
// range ends and random values.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <vector>

#include "Library/filter/ColorCorrection.h"
#include "Library/filter/x86/HsvConversion.h"
#include "Library/filter/x86/HsvConversionAvx2.h"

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

// Gathers triples and checks them eight at a time against the plain conversion; lanes of one
// block take different values, so a lane mix-up shows.
class TWideChecker {
public:
    explicit TWideChecker(bool toRgb) : toRgb_(toRgb) {}
    ~TWideChecker() { Flush(); }

    void Add(int32_t a, int32_t b, int32_t c) {
        in_[n_] = {a, b, c};
        if (++n_ == 8) Flush();
    }
    bool Failed() const { return failed_; }

private:
    bool toRgb_;
    std::array<std::array<int32_t, 3>, 8> in_{};
    int n_ = 0;
    bool failed_ = false;

    void Flush() {
        if (n_ == 0 || failed_) return;
        int32_t block[24];
        for (int i = 0; i < 8; ++i)
            for (int c = 0; c < 3; ++c) block[c * 8 + i] = in_[i % n_][c];
        toRgb_ ? filter::x86::HSVToRGB8(block) : filter::x86::RGBToHSV8(block);
        for (int i = 0; i < n_ && !failed_; ++i) {
            int32_t want[3] = {in_[i][0], in_[i][1], in_[i][2]};
            toRgb_ ? HSVToRGB(want[0], want[1], want[2]) : RGBToHSV(want[0], want[1], want[2]);
            for (int c = 0; c < 3; ++c) {
                if (block[c * 8 + i] == want[c]) continue;
                ADD_FAILURE() << (toRgb_ ? "HSV to RGB of " : "RGB to HSV of ") << in_[i][0] << " "
                              << in_[i][1] << " " << in_[i][2] << ", lane " << i << " channel " << c
                              << ": " << block[c * 8 + i] << " want " << want[c];
                failed_ = true;
                break;
            }
        }
        n_ = 0;
    }
};

TEST(HsvConversionTest, EightPixelRgbToHsvEqualsThePlainForm) {
    if (!filter::x86::WideColorAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    TWideChecker check(false);
    std::vector<int32_t> values = kEdges;
    for (int32_t v = 0; v <= 16383; v += 113) values.push_back(v);
    for (int32_t r : values)
        for (int32_t g : values)
            for (int32_t b : values) check.Add(r, g, b);
    std::mt19937 rng(47);
    std::uniform_int_distribution<int32_t> any(-2000, 18383);
    for (int i = 0; i < 2000000 && !check.Failed(); ++i) check.Add(any(rng), any(rng), any(rng));
    // Every colour a pixel can carry into the routine (bytes x 64).
    for (int32_t r = 0; r < 256 && !check.Failed(); ++r)
        for (int32_t g = 0; g < 256; ++g)
            for (int32_t b = 0; b < 256; ++b) check.Add(r * 64, g * 64, b * 64);
}

TEST(HsvConversionTest, EightPixelHsvToRgbEqualsThePlainForm) {
    if (!filter::x86::WideColorAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    TWideChecker check(true);
    std::mt19937 rng(53);
    std::uniform_int_distribution<int32_t> component(-100, 16483);
    for (int32_t h = -70000; h <= 70000; ++h) check.Add(h, component(rng), component(rng));
    std::uniform_int_distribution<int32_t> hue(INT_MIN, INT_MAX);
    std::vector<int32_t> values = kEdges;
    for (int32_t v = 0; v <= 16383; v += 61) values.push_back(v);
    for (int32_t s : values)
        for (int32_t l : values) {
            check.Add(hue(rng), s, l);
            for (int32_t h : kEdges) check.Add(h, s, l);
        }
}

}  // namespace
