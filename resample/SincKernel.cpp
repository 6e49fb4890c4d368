/*
 * Computes weighted sums of 128 ring samples around fractional positions, interpolating the
 * weights linearly between table entries. RunSincKernel chooses the AVX2, SSE2 or scalar batch on
 * each call from the process-wide level and the processor. The scalar code reads the plain table
 * and the vector code the copy rearranged by PairSincTable, so both must come from the same table.
 */
#include "resample/SincKernel.h"

#include <emmintrin.h>

#include <atomic>

namespace resample {

namespace {

constexpr int32_t kZ = 64;
constexpr uint32_t kMask = 16384 - 1;
// Starts at 1, so vector kernels are allowed by default. Relaxed order is enough because no other
// data is published through it.
std::atomic<int> gKernelLevel{1};

}  // namespace

void SetKernelLevel(int level) { gKernelLevel.store(level, std::memory_order_relaxed); }
int KernelLevel() { return gKernelLevel.load(std::memory_order_relaxed); }

namespace ref {

// The position splits into 16 bits of index, 7 of phase and 9 of fraction: 361217 gives i = 5,
// phase = 65 and t = 257, so the weights are 255 and 257. They add up to 512, a factor left in the
// result.
double SincKernel(const double* ring, const double* table, uint32_t position) {
    const uint32_t i = position >> 16;
    const int32_t phase = static_cast<int32_t>((position >> 9) & 127);
    const int32_t t = static_cast<int32_t>(position & 511);
    const double wa = 512 - t;
    const double wb = t;
    double left = 0.0;
    for (int32_t k = 0; k < kZ; ++k) {
        // The highest index is 128 x 63 + 127 + 1 = 8192, the table's last entry.
        const double c = wa * table[128 * k + phase] + wb * table[128 * k + phase + 1];
        // Unsigned wrap and the mask carry the index round the ring: i = 0 with k = 1 reads entry
        // 16383.
        left += c * ring[(i - static_cast<uint32_t>(k)) & kMask];
    }
    double right = 0.0;
    for (int32_t k = 1; k <= kZ; ++k) {
        // The right side walks the same table mirrored, so the phase is subtracted; the lowest
        // index is 128 - 127 - 1 = 0.
        const double c = wa * table[128 * k - phase] + wb * table[128 * k - phase - 1];
        right += c * ring[(i + static_cast<uint32_t>(k)) & kMask];
    }
    return left + right;
}

}  // namespace ref

namespace sse2 {

namespace {

struct Taps {
    __m128d wa, wb;
    const double* a;  // pairs at the phase: (table[128k + phase], table[128(k + 1) - phase])
    const double* b;  // pairs at the next phase
    uint32_t i;
};

// Each phase fills 128 doubles, so phase 3 starts at 384 and its neighbour at 512. Phase 127 needs
// row 128 as its neighbour.
inline Taps TapsAt(const double* pairs, uint32_t position) {
    const int32_t phase = static_cast<int32_t>((position >> 9) & 127);
    const int32_t t = static_cast<int32_t>(position & 511);
    return {_mm_set1_pd(512 - t), _mm_set1_pd(t), pairs + 2 * kZ * phase,
            pairs + 2 * kZ * (phase + 1), position >> 16};
}

// Lane 0 carries the left sum at k, lane 1 the right sum at k + 1; each in the reference's order.
// kWrap: the window may cross the end of the ring, so every index is masked; otherwise the
// samples are read straight from around position i.
template <bool kWrap>
inline __m128d Step(const Taps& q, const double* ring, int32_t k, __m128d acc) {
    const __m128d a = _mm_loadu_pd(q.a + 2 * k);
    const __m128d b = _mm_loadu_pd(q.b + 2 * k);
    // Multiplications and additions stay separate, as a fused operation would round differently
    // from the reference.
    const __m128d c = _mm_add_pd(_mm_mul_pd(q.wa, a), _mm_mul_pd(q.wb, b));
    __m128d x;
    if (kWrap) {
        x = _mm_loadh_pd(_mm_load_sd(ring + ((q.i - static_cast<uint32_t>(k)) & kMask)),
                         ring + ((q.i + static_cast<uint32_t>(k) + 1) & kMask));
    } else {
        const double* centre = ring + q.i;
        x = _mm_loadh_pd(_mm_load_sd(centre - k), centre + k + 1);
    }
    return _mm_add_pd(acc, _mm_mul_pd(c, x));
}

// True when samples i - (kZ - 1) .. i + kZ all lie inside the ring without wrapping.
inline bool Inside(const Taps& q) { return q.i >= kZ - 1 && q.i + kZ <= kMask; }

inline double Sum(__m128d acc) {
    return _mm_cvtsd_f64(acc) + _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc));
}

}  // namespace

void SincKernelBatch(const double* ring, const double* pairs, const uint32_t* positions,
                     int32_t count, double* out) {
    int32_t j = 0;
    // Two outputs at a time so that neither waits on the other's additions.
    for (; j + 2 <= count; j += 2) {
        const Taps q0 = TapsAt(pairs, positions[j]);
        const Taps q1 = TapsAt(pairs, positions[j + 1]);
        __m128d acc0 = _mm_setzero_pd();
        __m128d acc1 = _mm_setzero_pd();
        // Two outputs share one loop, so both must fit, each with i from 63 to 16319; otherwise
        // both take the masked path, which gives the same values.
        if (Inside(q0) && Inside(q1)) {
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
        out[j] = Sum(acc0);
        out[j + 1] = Sum(acc1);
    }
    for (; j < count; ++j) {
        const Taps q = TapsAt(pairs, positions[j]);
        __m128d acc = _mm_setzero_pd();
        // The masked step is right at any position, so the odd last output needs no Inside test.
        for (int32_t k = 0; k < kZ; ++k) acc = Step<true>(q, ring, k, acc);
        out[j] = Sum(acc);
    }
}

}  // namespace sse2

namespace ref {

void SincKernelBatch(const double* ring, const double* table, const uint32_t* positions,
                     int32_t count, double* out) {
    for (int32_t j = 0; j < count; ++j) out[j] = SincKernel(ring, table, positions[j]);
}

}  // namespace ref

std::vector<double> PairSincTable(const double* table) {
    // Holds 129 phases of 64 pairs. For p = 1 and k = 0, entries 128 and 129 are table[1] and
    // table[127].
    std::vector<double> pairs(static_cast<size_t>(2 * kZ * 129));
    for (int32_t p = 0; p <= 128; ++p) {
        for (int32_t k = 0; k < kZ; ++k) {
            pairs[static_cast<size_t>(2 * (kZ * p + k))] = table[128 * k + p];
            pairs[static_cast<size_t>(2 * (kZ * p + k) + 1)] = table[128 * (k + 1) - p];
        }
    }
    return pairs;
}

void RunSincKernel(const double* ring, const double* table, const double* pairs,
                   const uint32_t* positions, int32_t count, double* out) {
    // The processor is asked once, while the level is read again on every call, so SetKernelLevel
    // affects the next batch.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (KernelLevel() >= 1 && hasAvx2) {
        avx2::SincKernelBatch(ring, pairs, positions, count, out);
    } else if (KernelLevel() >= 1) {
        sse2::SincKernelBatch(ring, pairs, positions, count, out);
    } else {
        ref::SincKernelBatch(ring, table, positions, count, out);
    }
}

}  // namespace resample
