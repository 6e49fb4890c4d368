/*
 * Converts float samples to 16-bit PCM four at a time, and sends the last one to three through the
 * same arithmetic singly, so a sample's result does not depend on its position.
 */
#include <emmintrin.h>

#include "Library/encoders/FloatToPCM16.h"

namespace pcm16::sse2 {

namespace {

inline __m128i Convert4(__m128 v) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    // The limit comes before scaling, so the conversion to 32 bits cannot overflow.
    v = _mm_max_ps(_mm_min_ps(v, one), minusOne);
    v = _mm_mul_ps(v, _mm_set1_ps(32768.0f));
    // +0.5 for products >= 0, -0.5 for negative ones: half away from zero after truncation.
    const __m128 negative = _mm_cmplt_ps(v, _mm_setzero_ps());
    const __m128 signedHalf = _mm_or_ps(_mm_set1_ps(0.5f), _mm_and_ps(negative, _mm_set1_ps(-0.0f)));
    return _mm_cvttps_epi32(_mm_add_ps(v, signedHalf));
}

}  // namespace

void ConvertFloatToPCM16(int16_t* dest, const float* source, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i r = Convert4(_mm_loadu_ps(source + i));
        // Signed saturation to 16 bits: 32768 (from +1.0) becomes 32767.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + i), _mm_packs_epi32(r, r));
    }
    for (; i < count; ++i) {
        // The upper three lanes are zero and only the lowest is stored.
        const __m128i r = Convert4(_mm_set_ss(source[i]));
        dest[i] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_packs_epi32(r, r)));
    }
}

}  // namespace pcm16::sse2
