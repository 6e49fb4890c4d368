// Built with -mavx2 alone; chosen at run time only on processors that have AVX2. Two outputs share
// one vector: lanes 0 and 1 carry the first output's left and right sums, lanes 2 and 3 the
// second's, each in the reference's order (SincKernel.h).
#include <immintrin.h>

#include "resample/SincKernel.h"

namespace resample::avx2 {

namespace {

constexpr int32_t kZ = 64;
constexpr uint32_t kMask = 16384 - 1;

struct PairTaps {
    __m256d wa, wb;
    const double* a0;  // pairs at the first output's phase, then at its next phase
    const double* b0;
    const double* a1;  // the same for the second output
    const double* b1;
    uint32_t i0, i1;
};

inline PairTaps TapsAt(const double* pairs, uint32_t p0, uint32_t p1) {
    const int32_t phase0 = static_cast<int32_t>((p0 >> 9) & 127);
    const int32_t phase1 = static_cast<int32_t>((p1 >> 9) & 127);
    const double t0 = static_cast<double>(p0 & 511);
    const double t1 = static_cast<double>(p1 & 511);
    return {_mm256_set_pd(512 - t1, 512 - t1, 512 - t0, 512 - t0),
            _mm256_set_pd(t1, t1, t0, t0),
            pairs + 2 * kZ * phase0,
            pairs + 2 * kZ * (phase0 + 1),
            pairs + 2 * kZ * phase1,
            pairs + 2 * kZ * (phase1 + 1),
            p0 >> 16,
            p1 >> 16};
}

inline __m128d RingPair(const double* ring, uint32_t i, int32_t k, bool wrap) {
    if (wrap) {
        return _mm_loadh_pd(_mm_load_sd(ring + ((i - static_cast<uint32_t>(k)) & kMask)),
                            ring + ((i + static_cast<uint32_t>(k) + 1) & kMask));
    }
    const double* centre = ring + i;
    return _mm_loadh_pd(_mm_load_sd(centre - k), centre + k + 1);
}

template <bool kWrap>
inline __m256d Step(const PairTaps& q, const double* ring, int32_t k, __m256d acc) {
    const __m256d a = _mm256_set_m128d(_mm_loadu_pd(q.a1 + 2 * k), _mm_loadu_pd(q.a0 + 2 * k));
    const __m256d b = _mm256_set_m128d(_mm_loadu_pd(q.b1 + 2 * k), _mm_loadu_pd(q.b0 + 2 * k));
    const __m256d c = _mm256_add_pd(_mm256_mul_pd(q.wa, a), _mm256_mul_pd(q.wb, b));
    const __m256d x =
        _mm256_set_m128d(RingPair(ring, q.i1, k, kWrap), RingPair(ring, q.i0, k, kWrap));
    return _mm256_add_pd(acc, _mm256_mul_pd(c, x));
}

inline bool Inside(uint32_t i) { return i >= kZ - 1 && i + kZ <= kMask; }

inline void Store(__m256d acc, double* out) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, acc);
    out[0] = lanes[0] + lanes[1];
    out[1] = lanes[2] + lanes[3];
}

}  // namespace

void SincKernelBatch(const double* ring, const double* pairs, const uint32_t* positions,
                     int32_t count, double* out) {
    int32_t j = 0;
    // Four outputs at a time so that no sum waits on its own previous addition.
    for (; j + 4 <= count; j += 4) {
        const PairTaps q0 = TapsAt(pairs, positions[j], positions[j + 1]);
        const PairTaps q1 = TapsAt(pairs, positions[j + 2], positions[j + 3]);
        __m256d acc0 = _mm256_setzero_pd();
        __m256d acc1 = _mm256_setzero_pd();
        if (Inside(q0.i0) && Inside(q0.i1) && Inside(q1.i0) && Inside(q1.i1)) {
            for (int32_t k = 0; k < kZ; ++k) {
                acc0 = Step<false>(q0, ring, k, acc0);
                acc1 = Step<false>(q1, ring, k, acc1);
            }
        } else {
            for (int32_t k = 0; k < kZ; ++k) {
                acc0 = Step<true>(q0, ring, k, acc0);
                acc1 = Step<true>(q1, ring, k, acc1);
            }
        }
        Store(acc0, out + j);
        Store(acc1, out + j + 2);
    }
    for (; j < count; ++j) {
        // A lone output runs in both halves; only the first is kept.
        const PairTaps q = TapsAt(pairs, positions[j], positions[j]);
        __m256d acc = _mm256_setzero_pd();
        for (int32_t k = 0; k < kZ; ++k) acc = Step<true>(q, ring, k, acc);
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, acc);
        out[j] = lanes[0] + lanes[1];
    }
}

}  // namespace resample::avx2
