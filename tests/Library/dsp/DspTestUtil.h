// Shared helpers of the pixel-primitive tests: a filled plain table, random pictures with a
// guard band, and naive models written straight from the entries' definitions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "Library/dsp/PixelDispatch.h"

namespace dsptest {

inline const TPixelPrimitives& Plain() {
    static const TPixelPrimitives table = [] {
        TPixelPrimitives t;
        FillPlainPrimitives(t);
        return t;
    }();
    return table;
}

// A picture of Rows x Stride bytes with a margin on every side, so that half-pel variants may
// read one column and one row beyond the block.
struct TPicture {
    static constexpr int kMargin = 64;
    int stride;
    int rows;
    std::vector<uint8_t> bytes;

    TPicture(int strideBytes, int rowCount, uint8_t fill = 0)
        : stride(strideBytes),
          rows(rowCount),
          bytes(static_cast<size_t>(strideBytes) * (rowCount + 2) + 2 * kMargin, fill) {}
    uint8_t* At(int x, int y) { return bytes.data() + kMargin + (y + 1) * stride + x; }
    uint8_t* Origin() { return At(0, 0); }
    void Randomize(std::mt19937& rng, int lo = 0, int hi = 255) {
        std::uniform_int_distribution<int> d(lo, hi);
        for (auto& b : bytes) b = static_cast<uint8_t>(d(rng));
    }
};

// p of the half-pel rules: variant index = 2 x horizontal + vertical.
inline int NaiveInterp(const uint8_t* r, int stride, int variant) {
    switch (variant) {
        case 0:
            return r[0];
        case 1:
            return (r[0] + r[stride] + 1) / 2;
        case 2:
            return (r[0] + r[1] + 1) / 2;
        default:
            return (r[0] + r[1] + r[stride] + r[stride + 1] + 2) / 4;
    }
}

}  // namespace dsptest
