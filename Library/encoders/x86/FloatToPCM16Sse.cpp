// Compiled with SSE only (and the MMX it implies): the truncation goes through an MMX register.
#include <mmintrin.h>
#include <xmmintrin.h>

#include "Library/encoders/FloatToPCM16.h"

namespace pcm16::sse {

void ConvertFloatToPCM16(int16_t* dest, const float* source, int32_t count) {
    if (count < 1) return;
    const __m128 one = _mm_set_ss(1.0f);
    const __m128 minusOne = _mm_set_ss(-1.0f);
    const __m128 scale = _mm_set_ss(32768.0f);
    const __m128 half = _mm_set_ss(0.5f);
    const __m128 zero = _mm_setzero_ps();
    for (int32_t i = 0; i < count; ++i) {
        __m128 v = _mm_load_ss(source + i);
        v = _mm_max_ss(_mm_min_ss(v, one), minusOne);
        v = _mm_mul_ss(v, scale);
        // +0.5 for products >= 0, -0.5 for negative ones: half away from zero after truncation.
        const __m128 negative = _mm_cmplt_ss(v, zero);
        const __m128 signedHalf = _mm_or_ps(half, _mm_and_ps(negative, _mm_set_ss(-0.0f)));
        v = _mm_add_ss(v, signedHalf);
        const __m64 t = _mm_cvtt_ps2pi(v);  // truncation toward zero, two lanes into MMX
        const int32_t r = _mm_cvtsi64_si32(t);
        dest[i] = static_cast<int16_t>(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
    }
    _mm_empty();
}

}  // namespace pcm16::sse
