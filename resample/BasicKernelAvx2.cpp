// Built with -mavx2 alone; chosen at run time only on processors that have AVX2. Lanes 0 and 1
// carry the first output's left and right sums, lanes 2 and 3 the second's (BasicKernel.h).
#include <immintrin.h>

#include "resample/BasicKernel.h"

namespace resample::avx2 {

void LinearPairSums(const double* h, double tableStep, const double* x, int32_t i0, double phi0,
                    int32_t i1, double phi1, int32_t w, __m128d& sums0, __m128d& sums1) {
    const __m256d step = _mm256_set1_pd(tableStep);
    const __m256d base = _mm256_set_pd(1.0 - phi1, phi1, 1.0 - phi0, phi0);
    const __m128i fracMask = _mm_set1_epi32(0xFFFF);
    const __m256d fracScale = _mm256_set1_pd(1.0 / 65536.0);
    __m256d acc = _mm256_setzero_pd();
    alignas(16) int32_t index[4];
    for (int32_t k = 0; k < w; ++k) {
        const __m256d kv = _mm256_set1_pd(static_cast<double>(k));
        const __m128i q = _mm256_cvttpd_epi32(_mm256_mul_pd(step, _mm256_add_pd(base, kv)));
        _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_srai_epi32(q, 16));
        const __m256d d = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(q, fracMask)), fracScale);
        // Each lane's two neighbouring entries in one load, then regrouped by lane.
        const __m256d e02 = _mm256_set_m128d(_mm_loadu_pd(h + index[2]), _mm_loadu_pd(h + index[0]));
        const __m256d e13 = _mm256_set_m128d(_mm_loadu_pd(h + index[3]), _mm_loadu_pd(h + index[1]));
        const __m256d a = _mm256_unpacklo_pd(e02, e13);
        const __m256d b = _mm256_unpackhi_pd(e02, e13);
        const __m256d c = _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(b, a), d));
        const __m256d xv =
            _mm256_set_m128d(_mm_loadh_pd(_mm_load_sd(x + i1 - k), x + i1 + 1 + k),
                             _mm_loadh_pd(_mm_load_sd(x + i0 - k), x + i0 + 1 + k));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(c, xv));
    }
    sums0 = _mm256_castpd256_pd128(acc);
    sums1 = _mm256_extractf128_pd(acc, 1);
}

}  // namespace resample::avx2
