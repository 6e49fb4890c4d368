// AVX2 vertical pass of the resizer: the SSE2 arithmetic on 32 bytes at a time. Every step
// works inside 128-bit lanes, so each lane gives what the SSE2 pass gives for its 16 bytes.
#include <immintrin.h>

#include "Library/filter/ResizerPasses.h"

namespace filter::avx2 {
namespace {

// The low word holds a and the high word b, matching samples interleaved with ra first. Without
// the 0xFFFF mask the sign bits of a negative a would overwrite b. Both weights must fit a signed
// 16-bit word.
inline __m256i WeightPair(int32_t a, int32_t b) {
    return _mm256_set1_epi32(int32_t((uint32_t(a) & 0xFFFF) | (uint32_t(b) << 16)));
}

// acc[0] takes bytes 0-3 of each 128-bit lane, acc[1] 4-7, acc[2] 8-11 and acc[3] 12-15. The packs
// in Vertical rely on this order.
inline void AddPair(__m256i* acc, __m256i ra, __m256i rb, __m256i wp) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi8(ra, rb);
    const __m256i hi = _mm256_unpackhi_epi8(ra, rb);
    acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wp));
    acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wp));
    acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wp));
    acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wp));
}

void Vertical(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch, const int32_t* w, int32_t taps,
              int32_t bytes, uint8_t format) {
    const __m256i zero = _mm256_setzero_si256();
    // For format 1 this marks the fourth byte of each pixel, which keeps the value already in dst.
    const __m256i keep = format == 1 ? _mm256_set1_epi32(int32_t(0xFF000000u)) : zero;
    int32_t i = 0;
    // The step is a multiple of four, so the remainder handed to the SSE2 pass starts on a pixel
    // boundary and its test for the fourth byte still holds.
    for (; i + 32 <= bytes; i += 32) {
        __m256i acc[4] = {zero, zero, zero, zero};
        int32_t t = 0;
        for (; t + 1 < taps; t += 2) {
            const __m256i ra =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t * pitch + i));
            const __m256i rb =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (t + 1) * pitch + i));
            AddPair(acc, ra, rb, WeightPair(w[t], w[t + 1]));
        }
        if (t < taps) {
            const __m256i ra =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t * pitch + i));
            AddPair(acc, ra, zero, WeightPair(w[t], 0));
        }
        // The packs undo the unpacks within each lane, so no permute is needed. A sum of 5000000
        // shifts to 305 and saturates to 255; a negative sum ends as 0.
        const __m256i lo =
            _mm256_packs_epi32(_mm256_srai_epi32(acc[0], 14), _mm256_srai_epi32(acc[1], 14));
        const __m256i hi =
            _mm256_packs_epi32(_mm256_srai_epi32(acc[2], 14), _mm256_srai_epi32(acc[3], 14));
        __m256i out = _mm256_packus_epi16(lo, hi);
        __m256i* d = reinterpret_cast<__m256i*>(dst + i);
        // dst is read here, so for format 1 it must hold valid fourth bytes before the call.
        if (format == 1) {
            out = _mm256_or_si256(_mm256_andnot_si256(keep, out),
                                  _mm256_and_si256(keep, _mm256_loadu_si256(d)));
        }
        _mm256_storeu_si256(d, out);
    }
    // The rest (fewer than 32 bytes) as the SSE2 pass does it.
    if (i < bytes) sse2::kResizePasses.Vertical(dst + i, src + i, pitch, w, taps, bytes - i, format);
}

}  // namespace

bool Available() {
    // Fills in the processor data first, so the query also works when called from a static
    // initialiser.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Just the vertical pass has a 32-byte form; the horizontal entry is taken over from the SSE2
// table.
const TResizePasses kResizePasses = {sse2::kResizePasses.Horizontal, Vertical};

}  // namespace filter::avx2
