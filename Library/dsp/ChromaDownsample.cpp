// 2:1 chroma filters of the plain set: 4:4:4 to 4:2:2 along rows, 4:2:2 to 4:2:0 down columns.
// Every filter's taps sum to 512; (sum + 256) / 512 truncates toward zero and is then clamped.
#include "Library/dsp/ColorConvert.h"
#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {
namespace {

inline uint8_t Finish(int32_t sum) {
    const int32_t v = (sum + 256) / 512;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int32_t ClampIndex(int32_t i, int32_t lo, int32_t hi) {
    return i < lo ? lo : (i > hi ? hi : i);
}

// Chroma sited between samples 2k and 2k+1; at(i) reads sample i with edge repetition.
template <typename At>
int32_t MidSitedSum(At at, int32_t k) {
    return 228 * (at(2 * k) + at(2 * k + 1)) + 70 * (at(2 * k - 1) + at(2 * k + 2)) -
           37 * (at(2 * k - 2) + at(2 * k + 3)) - 21 * (at(2 * k - 3) + at(2 * k + 4)) +
           11 * (at(2 * k - 4) + at(2 * k + 5)) + 5 * (at(2 * k - 5) + at(2 * k + 6));
}

// Chroma sited on sample 2k.
template <typename At>
int32_t CoSitedSum(At at, int32_t k) {
    return 21 * (at(2 * k - 5) + at(2 * k + 5)) - 52 * (at(2 * k - 3) + at(2 * k + 3)) +
           159 * (at(2 * k - 1) + at(2 * k + 1)) + 256 * at(2 * k);
}

constexpr int kFieldTaps = 12;
// Taps of the interlaced filter on field rows c-10, c-8 .. c+12 (top) and c-9 .. c+13
// (bottom), in steps of two picture rows.
constexpr int32_t kTopTaps[kFieldTaps] = {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2};
constexpr int32_t kBottomTaps[kFieldTaps] = {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8};

}  // namespace

void ChromaDownsampleH(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                       bool coSited) {
    for (int32_t r = 0; r < rows; ++r, src += width, dst += width / 2) {
        auto at = [&](int32_t i) { return int32_t{src[ClampIndex(i, 0, width - 1)]}; };
        for (int32_t k = 0; k < width / 2; ++k) {
            dst[k] = Finish(coSited ? CoSitedSum(at, k) : MidSitedSum(at, k));
        }
    }
}

void ChromaDownsampleV(uint8_t* dst, const uint8_t* src, int32_t pitch, int32_t height,
                       bool interlaced) {
    for (int32_t x = 0; x < pitch; ++x) {
        auto row = [&](int32_t i) { return int32_t{src[static_cast<intptr_t>(i) * pitch + x]}; };
        if (!interlaced) {
            auto at = [&](int32_t i) { return row(ClampIndex(i, 0, height - 1)); };
            for (int32_t i = 0; i < height / 2; ++i) {
                dst[static_cast<intptr_t>(i) * pitch + x] = Finish(MidSitedSum(at, i));
            }
            continue;
        }
        for (int32_t i = 0; i < height / 4; ++i) {
            const int32_t c = 4 * i;
            int32_t top = 0;
            int32_t bottom = 0;
            for (int t = 0; t < kFieldTaps; ++t) {
                top += kTopTaps[t] * row(ClampIndex(c - 10 + 2 * t, 0, height - 2));
                bottom += kBottomTaps[t] * row(ClampIndex(c - 9 + 2 * t, 1, height - 1));
            }
            dst[static_cast<intptr_t>(2 * i) * pitch + x] = Finish(top);
            dst[static_cast<intptr_t>(2 * i + 1) * pitch + x] = Finish(bottom);
        }
    }
}

}  // namespace dsp::ref
