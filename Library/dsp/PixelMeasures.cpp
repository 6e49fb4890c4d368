// Picture-difference measures of the plain set (scene-change and field-order analysis).
#include "Library/dsp/PixelTables.h"
#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {
namespace {

struct TBlockSums {
    uint32_t absDiff = 0;   // sum abs(a - b)
    uint32_t squaresA = 0;  // sum a squared
    uint32_t sumA = 0;      // sum a
};

TBlockSums SumBlock(const uint8_t* a, const uint8_t* b, int32_t stride) {
    TBlockSums s;
    for (int y = 0; y < 8; ++y, a += stride, b += stride) {
        for (int x = 0; x < 8; ++x) {
            s.absDiff += AbsOf(a[x] - b[x]);
            s.squaresA += SquareOf(a[x]);
            s.sumA += a[x];
        }
    }
    return s;
}

// Visits every whole 8x8 block of two pictures whose stride is their width; each block's term
// is formed in extended precision and added to a single-precision running sum.
template <typename Term>
float SumOverBlocks(int32_t width, int32_t height, const uint8_t* a, const uint8_t* b, Term term) {
    float sum = 0.0f;
    for (int32_t by = 0; by < height / 8; ++by) {
        for (int32_t bx = 0; bx < width / 8; ++bx) {
            const intptr_t offset = static_cast<intptr_t>(by) * 8 * width + bx * 8;
            const long double t = term(SumBlock(a + offset, b + offset, width));
            sum = static_cast<float>(static_cast<long double>(sum) + t);
        }
    }
    return sum;
}

}  // namespace

float PictureActivityRatio(int32_t width, int32_t height, const uint8_t* a, const uint8_t* b) {
    return SumOverBlocks(width, height, a, b, [](const TBlockSums& s) {
        const uint32_t s1 = 1 + s.squaresA;
        const uint32_t d1 = s.absDiff + 1;  // at most 16321, so its square fits 32 bits
        return static_cast<long double>(d1 * d1) / (static_cast<long double>(s1) + 1);
    });
}

float PictureVarianceRatio(int32_t width, int32_t height, const uint8_t* a, const uint8_t* b) {
    return SumOverBlocks(width, height, a, b, [](const TBlockSums& s) {
        const long double d = s.absDiff / 64.0L;
        const long double q = s.squaresA / 64.0L;
        const long double m = s.sumA / 64.0L;
        return d * d / (q - m * m + 1);
    });
}

uint32_t SquaredExcess(const uint8_t* a, const uint8_t* b, int32_t count, uint8_t threshold) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int d = static_cast<int>(AbsOf(a[i] - b[i])) - threshold;
        if (d > 0) sum += SquareOf(d);
    }
    return sum;
}

uint32_t SquaredExcess3(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t count,
                        uint8_t threshold) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        int spread = static_cast<int>(AbsOf(a[i] - b[i]) + AbsOf(a[i] - c[i]));
        if (spread > 255) spread = 255;
        const int d = spread - static_cast<int>(AbsOf(b[i] - c[i])) - threshold;
        if (d > 0) sum += SquareOf(d);
    }
    return sum;
}

}  // namespace dsp::ref
