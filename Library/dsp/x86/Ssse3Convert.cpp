#include "Library/dsp/x86/Ssse3Convert.h"

#include <tmmintrin.h>

namespace dsp::ssse3 {

// Eight pixels per step: two byte shuffles widen 24 bytes into 32-bit pixels, whose bytes are
// then masked out into the planes. The last pixels (those whose 16-byte load would pass the end
// of the run) go one by one.
void SplitRGB24(const uint8_t* src, int32_t n, int16_t* b, int16_t* g, int16_t* r) {
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i low = _mm_set1_epi32(0xFF);
    int32_t i = 0;
    // Pixels i..i+7 read bytes 3i .. 3i+27; the load at 3i+12 reads up to 3i+27.
    for (; i + 8 <= n && 3 * i + 28 <= 3 * n; i += 8) {
        const __m128i p0 =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i)), widen);
        const __m128i p1 = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 12)), widen);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i),
                         _mm_packs_epi32(_mm_and_si128(p0, low), _mm_and_si128(p1, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i),
                         _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), low),
                                         _mm_and_si128(_mm_srli_epi32(p1, 8), low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i),
                         _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), low),
                                         _mm_and_si128(_mm_srli_epi32(p1, 16), low)));
    }
    for (; i < n; ++i) {
        b[i] = src[3 * i];
        g[i] = src[3 * i + 1];
        r[i] = src[3 * i + 2];
    }
}

}  // namespace dsp::ssse3
