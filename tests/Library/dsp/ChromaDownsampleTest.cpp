// The 2:1 chroma filters.
#include <gtest/gtest.h>

#include "DspTestUtil.h"

using dsptest::Plain;

namespace {

// Generic FIR: taps at the given offsets from the centre sample, edge samples repeated.
int Filter(const std::vector<int>& samples, int centre,
           const std::vector<std::pair<int, int>>& taps, int lo, int hi) {
    int sum = 0;
    for (const auto& [offset, tap] : taps)
        sum += tap * samples[std::clamp(centre + offset, lo, hi)];
    // Each tap set sums to 512, so adding 256 rounds to nearest. Negative taps can push the result
    // outside a byte: with kMidSited, 255 under the positive taps and 0 elsewhere gives 313, which
    // clamps to 255.
    return std::clamp((sum + 256) / 512, 0, 255);
}

// Taps mirror around offset 0.5, placing the output midway between samples 2k and 2k + 1.
const std::vector<std::pair<int, int>> kMidSited = {{0, 228},  {1, 228}, {-1, 70},  {2, 70},
                                                    {-2, -37}, {3, -37}, {-3, -21}, {4, -21},
                                                    {-4, 11},  {5, 11},  {-5, 5},   {6, 5}};
// Taps mirror around offset 0, so the output sits on sample 2k itself.
const std::vector<std::pair<int, int>> kCoSited = {{0, 256}, {-1, 159}, {1, 159}, {-3, -52},
                                                   {3, -52}, {-5, 21},  {5, 21}};

TEST(ChromaDownsampleTest, ConstantRowsStayConstant) {
    for (const bool coSited : {false, true}) {
        std::vector<uint8_t> src(32, 100), dst(16, 0);
        Plain().ChromaDownsampleH(dst.data(), src.data(), 16, 2, coSited);
        // As the taps sum to 512, a constant 100 gives (51200 + 256) / 512 = 100, even where edge
        // samples repeat.
        for (uint8_t v : dst) EXPECT_EQ(v, 100);
    }
    for (const bool interlaced : {false, true}) {
        std::vector<uint8_t> src(8 * 12, 100), dst(8 * 12, 0);
        Plain().ChromaDownsampleV(dst.data(), src.data(), 8, 12, interlaced);
        // Twelve rows give six outputs in both modes: 12 / 2 progressive, or 2 * (12 / 4)
        // interlaced.
        for (int i = 0; i < 8 * 6; ++i) EXPECT_EQ(dst[i], 100);
    }
}

TEST(ChromaDownsampleTest, HorizontalFiltersMatchTheirTaps) {
    std::mt19937 rng(3);
    for (const bool coSited : {false, true}) {
        SCOPED_TRACE(coSited);
        for (int trial = 0; trial < 20; ++trial) {
            // Widths run from 6 to 21. An odd width such as 7 yields three outputs, centred on 0,
            // 2 and 4; column 6 serves only as a neighbour.
            const int width = 6 + 2 * (trial % 8) + (trial % 3 == 0);  // odd widths too
            const int rows = 3;
            std::vector<uint8_t> src(width * rows);
            for (auto& v : src)
                v = static_cast<uint8_t>(trial % 4 == 0 ? (rng() % 2) * 255 : rng());
            // Output rows are packed width / 2 apart, and the spare bytes at the end reveal a
            // write past the last row.
            std::vector<uint8_t> dst(width / 2 * rows + 8, 0xC3);
            Plain().ChromaDownsampleH(dst.data(), src.data(), width, rows, coSited);
            for (int r = 0; r < rows; ++r) {
                const std::vector<int> row(src.begin() + r * width, src.begin() + (r + 1) * width);
                for (int k = 0; k < width / 2; ++k) {
                    const int centre = 2 * k;
                    ASSERT_EQ(dst[r * (width / 2) + k],
                              Filter(row, centre, coSited ? kCoSited : kMidSited, 0, width - 1))
                        << "width " << width << " k " << k;
                }
            }
            EXPECT_EQ(dst[rows * (width / 2)], 0xC3);
        }
    }
}

TEST(ChromaDownsampleTest, VerticalFiltersMatchTheirTaps) {
    // Offsets are even from the group's first row, so with a centre of 4 * group this filter stays
    // on even rows until the edge clamp applies.
    const std::vector<std::pair<int, int>> top = {{-10, 8},  {-8, 5},  {-6, -30}, {-4, -18},
                                                  {-2, 113}, {0, 242}, {2, 192},  {4, 35},
                                                  {6, -38},  {8, -10}, {10, 11},  {12, 2}};
    // The top taps reversed, with offset o becoming 3 - o: the heaviest tap, 242, moves from row 0
    // of the group to row 3.
    const std::vector<std::pair<int, int>> bottom = {{-9, 2},  {-7, 11}, {-5, -10}, {-3, -38},
                                                     {-1, 35}, {1, 192}, {3, 242},  {5, 113},
                                                     {7, -18}, {9, -30}, {11, 5},   {13, 8}};
    std::mt19937 rng(4);
    for (const int height : {6, 8, 13, 24}) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "height " << height << (interlaced ? " interlaced" : ""));
            const int pitch = 3;
            std::vector<uint8_t> src(pitch * height);
            // Full-white spikes over dark values make the negative taps matter and drive sums past
            // both clamps.
            for (auto& v : src) v = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng() % 64);
            std::vector<uint8_t> dst(pitch * height, 0xC3);
            Plain().ChromaDownsampleV(dst.data(), src.data(), pitch, height, interlaced);
            // Interlaced input is consumed in groups of four rows, each giving one top and one
            // bottom output. Height 6 therefore gives two rows interlaced but three progressive.
            const int outputs = interlaced ? 2 * (height / 4) : height / 2;
            for (int x = 0; x < pitch; ++x) {
                std::vector<int> column(height);
                for (int r = 0; r < height; ++r) column[r] = src[r * pitch + x];
                for (int i = 0; i < outputs; ++i) {
                    int expected;
                    if (!interlaced) {
                        expected = Filter(column, 2 * i, kMidSited, 0, height - 1);
                    } else if (i % 2 == 0) {
                        // Output rows alternate between fields, so rows 2 and 3 both use group 1,
                        // centred on input row 4. For height 8 the top field clamps to rows 0 to 6
                        // and the bottom to 1 to 7.
                        expected = Filter(column, 4 * (i / 2), top, 0, height - 2);
                    } else {
                        expected = Filter(column, 4 * (i / 2), bottom, 1, height - 1);
                    }
                    ASSERT_EQ(dst[i * pitch + x], expected) << "row " << i;
                }
                EXPECT_EQ(dst[outputs * pitch + x], 0xC3);  // rows beyond the last group: none
            }
        }
    }
}

}  // namespace
