// The vector row interleavers against the reference ones, on random and extreme samples, at
// widths around the vector step and a full picture row, into canary-padded rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/dshow/MediaDecoderInterleave.h"

namespace {

using dshow::TInterleaveRow;

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kPad = 64;

// The row interleaved by `row`, with kPad canary bytes on both sides checked.
std::vector<uint8_t> Interleave(TInterleaveRow row, const std::vector<uint8_t>& g,
                                const std::vector<uint8_t>& b, const std::vector<uint8_t>& r,
                                int32_t width, int pixelBytes) {
    std::vector<uint8_t> out(kPad + size_t(width) * size_t(pixelBytes) + kPad, kCanary);
    row(g.data(), b.data(), r.data(), out.data() + kPad, width);
    for (size_t i = 0; i < kPad; ++i) {
        EXPECT_EQ(out[i], kCanary) << "before the row, byte " << i;
        EXPECT_EQ(out[out.size() - 1 - i], kCanary) << "after the row, byte " << i;
    }
    return {out.begin() + kPad, out.end() - kPad};
}

TEST(InterleaveRows, VectorRoutinesEqualTheReference) {
    const dshow::TInterleaveKernels ref = dshow::InterleaveKernels(false);
    const dshow::TInterleaveKernels fast = dshow::InterleaveKernels(true);
    if (fast.Bgr24 == ref.Bgr24 && fast.Bgr32 == ref.Bgr32)
        GTEST_SKIP() << "no vector routines on this processor";
    const struct {
        const char* name;
        TInterleaveRow ref, fast;
        int pixelBytes;
    } kinds[] = {{"BGR24", ref.Bgr24, fast.Bgr24, 3}, {"BGR32", ref.Bgr32, fast.Bgr32, 4}};
    std::mt19937 random(7);
    for (const auto& kind : kinds) {
        for (const int32_t width : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 63, 67, 1920}) {
            for (const char* fill : {"random", "extremes"}) {
                SCOPED_TRACE(std::string(kind.name) + " width " + std::to_string(width) + " " +
                             fill);
                // The planes end where the row ends, so a read past the width shows under ASan.
                const size_t n = size_t(width);
                std::vector<uint8_t> g(n), b(n), r(n);
                for (int32_t x = 0; x < width; ++x) {
                    if (fill[0] == 'r') {
                        g[size_t(x)] = uint8_t(random()), b[size_t(x)] = uint8_t(random()),
                        r[size_t(x)] = uint8_t(random());
                    } else {
                        g[size_t(x)] = x % 2 ? 0 : 255, b[size_t(x)] = x % 3 ? 255 : 0,
                        r[size_t(x)] = uint8_t(x % 5 ? 0 : 255);
                    }
                }
                const auto expected = Interleave(kind.ref, g, b, r, width, kind.pixelBytes);
                const auto got = Interleave(kind.fast, g, b, r, width, kind.pixelBytes);
                EXPECT_TRUE(got == expected);
                if (width > 0) {
                    // The reference's own order: blue, green, red (then opaque).
                    EXPECT_EQ(expected[0], b[0]);
                    EXPECT_EQ(expected[1], g[0]);
                    EXPECT_EQ(expected[2], r[0]);
                    if (kind.pixelBytes == 4) {
                        EXPECT_EQ(expected[3], 255);
                    }
                }
            }
        }
    }
}

}  // namespace
