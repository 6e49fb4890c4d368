// Every SIMD pass of the resizer against the plain one: whole resizes on random and extreme
// pictures for every filter kernel, format and a spread of geometries, into destinations with
// canary rows and canary bytes at each row's end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Library/filter/Resizer.h"
#include "Library/filter/ResizerPasses.h"
#include "tests/Library/filter/FilterTestUtil.h"

namespace {

using filter::TResizeSet;
using filtertest::kCanaryByte;

// Counted into the pitch, so a write up to 40 bytes past a row's last pixel lands in bytes the
// test inspects and not in the next row's pixels.
constexpr int32_t kPad = 40;  // canary bytes after each row

enum class TFill { Random, Extremes, Zero, Full };

// The storage holds h + 2 rows and desc starts at the second, which leaves one whole canary row
// before and one after the picture. At 3 bytes per pixel a width of 5 gives a pitch of 5 x 3 + 40
// = 55. desc points into bytes, so a member-wise copy would still point at the source's storage.
struct TPicture {
    TPicture(uint8_t format, int32_t w, int32_t h)
        : bpp(filter::ResizeBytesPerPixel(format)),
          pitch(ptrdiff_t(w) * bpp + kPad),
          bytes(size_t(pitch) * (h + 2), kCanaryByte) {
        desc = {format, w, h, bytes.data() + pitch, pitch};
    }
    // Writes Width x bpp bytes per row and no more, so the canaries set by the constructor
    // survive.
    void Fill(TFill fill, std::mt19937& rng) {
        for (int32_t y = 0; y < desc.Height; ++y) {
            uint8_t* row = desc.Bits + y * pitch;
            for (int32_t i = 0; i < desc.Width * bpp; ++i) {
                switch (fill) {
                    case TFill::Random: row[i] = uint8_t(rng()); break;
                    case TFill::Extremes: row[i] = (rng() & 1) ? 255 : 0; break;
                    case TFill::Zero: row[i] = 0; break;
                    case TFill::Full: row[i] = 255; break;
                }
            }
        }
    }
    int bpp;
    ptrdiff_t pitch;
    std::vector<uint8_t> bytes;
    filter::TResizeImageBuffer desc;
};

class CheckResizer : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, which leaves the test body with a set forced by SetResizeSet
    // still selected.
    void TearDown() override { filter::SetResizeSet(filter::ActiveResizeSet()); }
};

TEST_F(CheckResizer, SimdPassesEqualThePlainOnes) {
    const TResizeSet sets[] = {TResizeSet::SSE2, TResizeSet::AVX2};
    struct TGeometry {
        int32_t sw, sh, dw, dh;
    };
    // Growing and shrinking are mixed: 17x9 to 17x31 keeps the width, 61x13 to 5x13 keeps the
    // height, and 3x5 to 50x2 grows one way while it shrinks the other.
    const TGeometry geometries[] = {{192, 108, 72, 48}, {72, 48, 35, 24}, {35, 24, 72, 50},
                                    {17, 9, 17, 31},    {61, 13, 5, 13},  {3, 5, 50, 2},
                                    {100, 3, 33, 7}};
    const TFill fills[] = {TFill::Random, TFill::Extremes, TFill::Zero, TFill::Full};
    std::mt19937 rng(21);
    int checked = 0;
    for (TResizeSet set : sets) {
        if (!filter::ResizeSetAvailable(set)) continue;
        for (int k = filter::kResizeFilter; k < filter::kResizeFilterCount; ++k) {
            for (uint8_t format = 0; format < 4; ++format) {
                for (const auto& g : geometries) {
                    for (TFill fill : fills) {
                        SCOPED_TRACE(std::string("set ") + std::to_string(int(set)) + " " +
                                     filter::ResizeFilter(k).Name + " format " +
                                     std::to_string(format) + " " + std::to_string(g.sw) + "x" +
                                     std::to_string(g.sh) + "->" + std::to_string(g.dw) + "x" +
                                     std::to_string(g.dh) + " fill " + std::to_string(int(fill)));
                        TPicture src(format, g.sw, g.sh);
                        src.Fill(fill, rng);
                        TPicture want(format, g.dw, g.dh), got(format, g.dw, g.dh);
                        // Fourth bytes that format 1 keeps: the same random bytes in both.
                        want.Fill(TFill::Random, rng);
                        got.bytes = want.bytes;
                        // Derived again from got's own storage, because desc holds a raw pointer
                        // that a vector assignment does not update.
                        got.desc.Bits = got.bytes.data() + got.pitch;
                        filter::TResizeImage plain, simd;
                        filter::SetResizeSet(TResizeSet::Plain);
                        plain.Resize(want.desc, src.desc, filter::ResizeFilter(k));
                        filter::SetResizeSet(set);
                        simd.Resize(got.desc, src.desc, filter::ResizeFilter(k));
                        // Compares the whole buffers, canaries included. Equality alone would miss
                        // an overrun that both passes make alike, hence the loop below.
                        ASSERT_EQ(got.bytes, want.bytes);
                        for (int32_t y = -1; y <= g.dh; ++y) {
                            const uint8_t* row = got.bytes.data() + (y + 1) * got.pitch;
                            // Rows -1 and g.dh lie outside the picture and are canaries from byte
                            // 0; the rows between are checked from the byte after their last
                            // pixel.
                            const int32_t from = y < 0 || y == g.dh ? 0 : g.dw * got.bpp;
                            for (ptrdiff_t i = from; i < got.pitch; ++i)
                                ASSERT_EQ(row[i], kCanaryByte);
                        }
                        ++checked;
                    }
                }
            }
        }
    }
    if (checked == 0) GTEST_SKIP() << "no SIMD set on this processor";
}

}  // namespace
