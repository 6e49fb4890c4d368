// Compiled with -mssse3 only; chosen when the processor has SSSE3.
#include <tmmintrin.h>

#include <array>

#include "platform/dshow/MediaDecoderInterleave.h"

namespace dshow::ssse3 {

namespace {

// Byte j of output vector k (of three per 16 pixels) is channel (16k + j) mod 3 of pixel
// (16k + j) / 3; each mask picks one channel's pixels and zeroes (0x80) the other bytes.
constexpr std::array<int8_t, 16> Mask(int k, int channel) {
    std::array<int8_t, 16> m{};
    for (int j = 0; j < 16; ++j) {
        const int p = 16 * k + j;
        m[size_t(j)] = p % 3 == channel ? int8_t(p / 3) : int8_t(0x80);
    }
    return m;
}

__m128i Load(const std::array<int8_t, 16>& m) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
}

}  // namespace

void InterleaveBgr24(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                     int32_t width) {
    static constexpr std::array<int8_t, 16> kMasks[3][3] = {{Mask(0, 0), Mask(0, 1), Mask(0, 2)},
                                                            {Mask(1, 0), Mask(1, 1), Mask(1, 2)},
                                                            {Mask(2, 0), Mask(2, 1), Mask(2, 2)}};
    __m128i masks[3][3];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) masks[k][c] = Load(kMasks[k][c]);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, out += 48) {
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        auto* o = reinterpret_cast<__m128i*>(out);
        for (int k = 0; k < 3; ++k) {
            const __m128i v = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(vb, masks[k][0]), _mm_shuffle_epi8(vg, masks[k][1])),
                _mm_shuffle_epi8(vr, masks[k][2]));
            _mm_storeu_si128(o + k, v);
        }
    }
    ref::InterleaveBgr24(g + x, b + x, r + x, out, width - x);
}

}  // namespace dshow::ssse3
