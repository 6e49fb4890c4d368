/*
 * Converts the rate of one 16-bit channel with a windowed-sinc filter whose right half is
 * precomputed in a table. Start reduces the rates to a fraction, chooses between exact mode, where
 * outputs fall on table entries, and table mode, which interpolates between them, and sizes the
 * history buffer. Process appends input to that buffer, computes the outputs that have enough
 * samples on both sides, and moves the remainder to the front for the next call. Flush pushes
 * zeros through Process to bring out the last samples. Check belongs before Start because it
 * normalises beta, and Process refuses to run until Start has succeeded.
 */
#include "resample/ResampleEngineBasic.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "resample/BasicKernel.h"
#include "resample/SincKernel.h"

namespace resample {

namespace {

constexpr int32_t kBlockDoubles = 8192;  // input and output buffers share one block
// Bounds the table that tuning values can ask for; Start and DesignTable both refuse more.
constexpr int32_t kMaxTableEntries = 10240;

// Zeroth-order modified Bessel function, summed until a term falls below 1e-21 of the sum.
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double half = x / 2.0;
    int n = 1;
    // Each term is the previous one times (half / n) squared. For x = 2 the terms run 1, 1, 0.25,
    // 0.0278, and so on. The finiteness test ends the loop if the sum overflows, since infinity
    // would keep passing the comparison.
    do {
        double t = half / n;
        ++n;
        t *= t;
        term *= t;
        sum += term;
    } while (term >= 1e-21 * sum && std::isfinite(sum));
    return sum;
}

}  // namespace

namespace sse2 {

void LinearPairSums(const double* h, double tableStep, const double* x, int32_t i0,
                           double phi0, int32_t i1, double phi1, int32_t w, __m128d& sums0,
                           __m128d& sums1) {
    const __m128d step = _mm_set1_pd(tableStep);
    // _mm_set_pd takes the high lane first, so lane 0 gets phi0, the distance to the left
    // neighbour, and lane 1 gets 1 - phi0, the distance to the right one.
    const __m128d base0 = _mm_set_pd(1.0 - phi0, phi0);
    const __m128d base1 = _mm_set_pd(1.0 - phi1, phi1);
    const __m128i fracMask = _mm_set1_epi32(0xFFFF);
    const __m128d fracScale = _mm_set1_pd(1.0 / 65536.0);
    __m128d acc0 = _mm_setzero_pd();
    __m128d acc1 = _mm_setzero_pd();
    alignas(16) int32_t index[4];
    for (int32_t k = 0; k < w; ++k) {
        const __m128d kv = _mm_set1_pd(static_cast<double>(k));
        // Four table positions with 16 fraction bits, in the order left 0, right 0, left 1, right
        // 1. The shift below leaves the entry index and the mask leaves the fraction.
        const __m128i q =
            _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(step, _mm_add_pd(base0, kv))),
                               _mm_cvttpd_epi32(_mm_mul_pd(step, _mm_add_pd(base1, kv))));
        _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_srai_epi32(q, 16));
        const __m128i frac = _mm_and_si128(q, fracMask);
        const __m128d d0 = _mm_mul_pd(_mm_cvtepi32_pd(frac), fracScale);
        // The shuffle swaps the 64-bit halves, because the conversion to double reads only the two
        // low integers and the second output's fractions sit in the high ones.
        const __m128d d1 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(frac, 0x4E)), fracScale);
        // Each lane's two neighbouring entries in one load, then regrouped by lane.
        const __m128d e0 = _mm_loadu_pd(h + index[0]);
        const __m128d e1 = _mm_loadu_pd(h + index[1]);
        const __m128d e2 = _mm_loadu_pd(h + index[2]);
        const __m128d e3 = _mm_loadu_pd(h + index[3]);
        const __m128d a0 = _mm_unpacklo_pd(e0, e1);
        const __m128d b0 = _mm_unpackhi_pd(e0, e1);
        const __m128d a1 = _mm_unpacklo_pd(e2, e3);
        const __m128d b1 = _mm_unpackhi_pd(e2, e3);
        // Subtract, multiply and add stay separate, as in Coefficient; a fused multiply-add would
        // round differently and break the bit-identical result.
        const __m128d c0 = _mm_add_pd(a0, _mm_mul_pd(_mm_sub_pd(b0, a0), d0));
        const __m128d c1 = _mm_add_pd(a1, _mm_mul_pd(_mm_sub_pd(b1, a1), d1));
        // The left lane walks back from x[i0] while the right lane walks forward from x[i0 + 1],
        // so x must hold w samples on each side.
        const __m128d x0 = _mm_loadh_pd(_mm_load_sd(x + i0 - k), x + i0 + 1 + k);
        const __m128d x1 = _mm_loadh_pd(_mm_load_sd(x + i1 - k), x + i1 + 1 + k);
        acc0 = _mm_add_pd(acc0, _mm_mul_pd(c0, x0));
        acc1 = _mm_add_pd(acc1, _mm_mul_pd(c1, x1));
    }
    sums0 = acc0;
    sums1 = acc1;
}

}  // namespace sse2

// The processor is queried once, on the first call, and the answer is kept for later calls.
BasicPairKernelFn SelectBasicPairKernel() {
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 ? avx2::LinearPairSums : sse2::LinearPairSums;
}

// A stride of 2 steps over the other channel of interleaved stereo. Tuning values are copied
// unchecked here; Check and Start do the refusing.
ResampleEngineBasic::ResampleEngineBasic(const FormatValues& format,
                                         const ResampleTuningBasic* tuning)
    : inputRate_(format.inputRate),
      outputRate_(format.outputRate),
      stride_(format.inputChannels >= 2 ? 2 : 1) {
    if (tuning != nullptr) {
        interpolation_ = tuning->interpolation;
        zeroCrossings_ = tuning->zeroCrossings;
        rolloff_ = tuning->rolloff;
        beta_ = tuning->beta;
    }
}

int32_t ResampleEngineBasic::Check() {
    // Written as a negated range so that a NaN, which fails each comparison, is refused as well.
    // The beta test below works the same way.
    if (!(rolloff_ > 0.01 && rolloff_ < 1.0)) return -1;
    // A Kaiser beta this large has no useful window; its Bessel series would not end.
    if (!(beta_ <= 1000.0)) return -1;
    if (beta_ <= 2.0) beta_ = 0.0;
    return 0;
}

bool ResampleEngineBasic::DesignTable(int32_t entries) {
    if (entries > kMaxTableEntries || entries <= 0) return false;
    if (rolloff_ <= 0.0 || rolloff_ > 1.0) return false;
    // Table entries between two zero crossings of the sinc. The window is cut to whole crossings:
    // with 128 phases, rolloff 0.8 and 2945 entries a crossing spans 160, 18 of them fit, and used
    // becomes 2880. The entries after that stay zero.
    const double phasesPerCrossing = phases_ / rolloff_;
    const int32_t used = static_cast<int32_t>(
        std::lround(phasesPerCrossing * std::floor(entries / phasesPerCrossing)));
    if (used <= 0) return false;

    // One entry in front (mirror of entry 1) and two zero entries behind, so that interpolation
    // at the far end of the window reads zeros.
    table_.assign(static_cast<size_t>(entries) + 3, 0.0);
    double* h = table_.data() + 1;
    const int32_t filled = std::min(used, entries);
    // The limit of sin(x * rolloff_) / x at x = 0, set by hand because the loop would divide by
    // zero there.
    h[0] = rolloff_;
    for (int32_t i = 1; i < filled; ++i) {
        const double x = std::numbers::pi * i / phases_;
        h[i] = std::sin(x * rolloff_) / x;
    }
    if (beta_ > 2.0) {
        const double denominator = BesselI0(beta_);
        for (int32_t i = 1; i < filled; ++i) {
            // i stays below used, so g is below 1 and the square root never sees a negative value.
            const double g = static_cast<double>(i) / used;
            h[i] *= BesselI0(beta_ * std::sqrt(1.0 - g * g)) / denominator;
        }
    } else {
        for (int32_t i = 1; i < filled; ++i) {
            const double a = std::numbers::pi * i / used;
            h[i] *= 0.36335819 + 0.4891775 * std::cos(a) + 0.1365995 * std::cos(2 * a) +
                    0.0106411 * std::cos(3 * a);
        }
    }
    // Sums the taps that an output lying exactly on an input sample would use, counting both
    // mirrored sides, and scales the table so that they add up to 1. A constant input then keeps
    // its level.
    double dc = 0.0;
    for (int32_t i = phases_; i < filled; i += phases_) dc += h[i];
    dc = h[0] + 2.0 * dc;
    for (int32_t i = 0; i < filled; ++i) h[i] /= dc;
    // Three-point interpolation at index 0 reads entry -1, and the filter is symmetric. This must
    // follow the scaling to match it.
    h[-1] = h[1];
    return true;
}

int32_t ResampleEngineBasic::Start() {
    started_ = false;
    if (inputRate_ <= 0 || outputRate_ <= 0 || inputRate_ == outputRate_) return -1;
    ratio_ = static_cast<double>(outputRate_) / inputRate_;
    const int32_t g = GreatestCommonDivisor(outputRate_, inputRate_);
    // 44100 to 48000 has the divisor 300, giving 160 / 147 and exact mode with 160 phases. The
    // reverse gives 147 / 160, where up_ is smaller, so it takes table mode with 128 phases.
    up_ = outputRate_ / g;
    down_ = inputRate_ / g;
    exactMode_ = up_ >= down_ && up_ <= 511;
    phases_ = exactMode_ ? up_ : 128;
    // Computed in 64 bits because zeroCrossings_ comes from the caller and could overflow 32. With
    // 45 crossings and 160 phases this is 23 * 160 + 1 = 3681.
    const int64_t wideEntries = (static_cast<int64_t>(zeroCrossings_) / 2 + 1) * phases_ + 1;
    if (wideEntries <= 0 || wideEntries > kMaxTableEntries) return -1;
    const int32_t entries = static_cast<int32_t>(wideEntries);
    if (!DesignTable(entries)) return -1;
    if (exactMode_) {
        tableStep_ = 0;
        halfWidth_ = entries / up_;
    } else {
        // Table entries per input sample with 16 fraction bits; 1 << 23 is 128 entries.
        // Downsampling takes smaller steps, which stretches the filter and lowers its cutoff to
        // suit the output rate.
        tableStep_ =
            ratio_ >= 1.0 ? (1 << 23) : static_cast<int32_t>(std::lround(ratio_ * (1 << 23)));
        // Rounding down keeps the farthest distance, halfWidth_, at or before entry number
        // entries, so its right neighbour is still inside the padding.
        halfWidth_ = static_cast<int32_t>(static_cast<int64_t>(entries) * 65536 / tableStep_);
    }
    margin_ = halfWidth_ + 10;
    if (2.0 * (4096 - margin_) < ratio_ + 1.0 / ratio_) return -1;
    // Splits the block so that input and output fill up at about the same time. For 44100 to 48000
    // with a margin of 33, xSize_ is 3956 and ySize_ 4236.
    xSize_ = static_cast<int32_t>(2.0 * (4096 - margin_) / (ratio_ + 1.0) + 2.0 * margin_);
    ySize_ = kBlockDoubles - xSize_;
    if (xSize_ <= 2 * margin_ || ySize_ <= 0) return -1;
    x_.assign(static_cast<size_t>(xSize_), 0.0);
    // The first margin_ zeros act as silence before the stream, so the first output sits on the
    // first input sample. tail_ is the number of zeros Flush must later supply behind the last
    // one.
    xp_ = margin_;
    xRead_ = margin_;
    time_ = margin_;
    accumulator_ = static_cast<int64_t>(margin_) * up_;
    tail_ = margin_;
    started_ = true;
    return 0;
}

double ResampleEngineBasic::Coefficient(double distance) const {
    // Distance is in input samples. At tableStep_ 1 << 22 and distance 0.3, q is 1258291, which
    // splits into index 19 and a fraction of about 0.2.
    const int64_t q = static_cast<int64_t>(tableStep_ * distance);
    const int32_t index = static_cast<int32_t>(q >> 16);
    const double d = static_cast<double>(q & 0xFFFF) / 65536.0;
    const double h0 = TableAt(index);
    const double h1 = TableAt(index + 1);
    if (interpolation_ == 0) return h0 + (h1 - h0) * d;
    const double hm = TableAt(index - 1);
    // The parabola through the three entries: it gives h0 at d = 0 and h1 at d = 1.
    return h0 + d * (d * (h1 - 2.0 * h0 + hm) + (h1 - hm)) / 2.0;
}

int32_t ResampleEngineBasic::Process(const int16_t* input, int32_t* inputCount, int16_t* output,
                                     int32_t* outputCount) {
    if (!started_) return -1;
    const int32_t capacity = std::min(ySize_, std::max(*outputCount, 0));
    // Limits the input so that its outputs fit the capacity. The capacity divided by ratio_ must
    // exceed the samples already buffered, or the call returns -1 with no state changed.
    const int32_t room =
        std::min(xSize_ - xp_, static_cast<int32_t>(std::floor(capacity / ratio_))) - xRead_;
    if (room <= 0) return -1;
    const int32_t taken = std::min(room, std::max(*inputCount, 0));
    double* x = x_.data();
    if (input != nullptr) {
        for (int32_t k = 0; k < taken; ++k) x[xRead_ + k] = input[k * stride_] / 65536.0;
    } else {
        std::fill(x + xRead_, x + xRead_ + taken, 0.0);
    }
    xRead_ += taken;

    // Counts the positions that already have margin_ samples behind them in the buffer. With none,
    // the input is kept and the call succeeds with no output.
    const int32_t nx = xRead_ - margin_ - xp_;
    if (nx <= 0) {
        *inputCount = taken;
        *outputCount = 0;
        return 0;
    }

    int32_t produced = 0;
    const int32_t w = halfWidth_;
    if (exactMode_) {
        // nx * up_ / down_ rounded up: 10 new positions at 160 / 147 give 11 outputs.
        produced = static_cast<int32_t>((static_cast<int64_t>(nx) * up_ + down_ - 1) / down_);
        const double* h = table_.data() + 1;
        // The left and right sums run side by side, each in its defined order.
        for (int32_t j = 0; j < produced; ++j) {
            // accumulator_ is the position in units of 1 / up_ input samples, so quotient and
            // remainder give the sample and the phase without rounding drift.
            const int32_t phase = static_cast<int32_t>(accumulator_ % up_);
            const int32_t i = static_cast<int32_t>(accumulator_ / up_);
            double left = 0.0;
            double right = 0.0;
            for (int32_t k = 0; k < w; ++k) {
                left += h[phase + k * up_] * x[i - k];
                right += h[(k + 1) * up_ - phase] * x[i + k + 1];
            }
            output[j * stride_] = ClampTruncate16((left + right) * 65536.0);
            accumulator_ += down_;
        }
        xp_ += nx;
        accumulator_ -= static_cast<int64_t>(nx) * up_;
        // Rounding up can carry the position past nx. The whole samples of that excess move to
        // xp_, and the fraction stays in accumulator_.
        const int32_t d = static_cast<int32_t>(accumulator_ / up_) - margin_;
        if (d != 0) {
            xp_ += d;
            accumulator_ -= static_cast<int64_t>(d) * up_;
        }
    } else {
        const double step = 1.0 / ratio_;
        produced = static_cast<int32_t>(std::ceil(nx / step));
        // Two outputs at a time, their left and right sums side by side, each in its defined order.
        auto finish = [&](int32_t j, double left, double right) {
            double y = left + right;
            // When downsampling, the stretched filter has more taps per side and its sum grows by
            // about 1 / ratio_; this restores the level.
            if (ratio_ < 1.0) y *= ratio_;
            output[j * stride_] = ClampTruncate16(y * 65536.0);
        };
        // Linear interpolation runs two lanes wide while the table position fits 32 bits.
        const bool vector = interpolation_ == 0 && KernelLevel() >= 1 &&
                            static_cast<double>(tableStep_) * (w + 2) < 2147483648.0;
        const BasicPairKernelFn pairKernel = SelectBasicPairKernel();
        int32_t j = 0;
        for (; j + 2 <= produced; j += 2) {
            // time_ advances one step at a time, as in the single-output loop below, so working in
            // pairs does not change the rounding.
            const double t0 = time_;
            time_ += step;
            const double t1 = time_;
            time_ += step;
            const int32_t i0 = static_cast<int32_t>(std::floor(t0));
            const int32_t i1 = static_cast<int32_t>(std::floor(t1));
            const double phi0 = t0 - i0;
            const double phi1 = t1 - i1;
            double left0 = 0.0, right0 = 0.0, left1 = 0.0, right1 = 0.0;
            if (vector) {
                __m128d sums0, sums1;
                pairKernel(table_.data() + 1, static_cast<double>(tableStep_), x, i0, phi0, i1,
                               phi1, w, sums0, sums1);
                left0 = _mm_cvtsd_f64(sums0);
                right0 = _mm_cvtsd_f64(_mm_unpackhi_pd(sums0, sums0));
                left1 = _mm_cvtsd_f64(sums1);
                right1 = _mm_cvtsd_f64(_mm_unpackhi_pd(sums1, sums1));
            }
            for (int32_t k = 0; !vector && k < w; ++k) {
                left0 += Coefficient(phi0 + k) * x[i0 - k];
                right0 += Coefficient(1.0 - phi0 + k) * x[i0 + 1 + k];
                left1 += Coefficient(phi1 + k) * x[i1 - k];
                right1 += Coefficient(1.0 - phi1 + k) * x[i1 + 1 + k];
            }
            finish(j, left0, right0);
            finish(j + 1, left1, right1);
        }
        // Handles the last output when produced is odd.
        for (; j < produced; ++j) {
            const double t = time_;
            const int32_t i = static_cast<int32_t>(std::floor(t));
            const double phi = t - i;
            double left = 0.0;
            double right = 0.0;
            for (int32_t k = 0; k < w; ++k) {
                left += Coefficient(phi + k) * x[i - k];
                right += Coefficient(1.0 - phi + k) * x[i + 1 + k];
            }
            finish(j, left, right);
            time_ += step;
        }
        time_ -= nx;
        xp_ += nx;
        // At ratio 0.5, 5 new positions give 3 outputs that advance 6 samples, so d is 1 and xp_
        // moves one further.
        const int32_t d = static_cast<int32_t>(time_ - margin_);
        if (d != 0) {
            xp_ += d;
            time_ -= d;
        }
    }

    // Keep M samples of history before the next position plus everything after it.
    const int32_t keepFrom = xp_ - margin_;
    // The ranges may overlap, which std::copy permits here because the destination starts before
    // the source.
    std::copy(x + keepFrom, x + xRead_, x);
    xRead_ -= keepFrom;
    xp_ = margin_;

    *inputCount = taken;
    *outputCount = produced;
    return 0;
}

int32_t ResampleEngineBasic::Flush(int16_t* output, int32_t* outputCount) {
    int32_t capacity = *outputCount;
    int32_t total = 0;
    while (tail_ > 0 && capacity > 0) {
        int32_t taken = tail_;
        int32_t produced = capacity;
        // taken and produced go in as limits and come back as actual counts. tail_ persists
        // between calls, so a Flush cut short by capacity resumes where it stopped.
        const int32_t rc = Process(nullptr, &taken, output + total * stride_, &produced);
        // Samples delivered by earlier rounds are still reported along with the error.
        if (rc != 0) {
            *outputCount = total;
            return rc;
        }
        tail_ -= taken;
        total += produced;
        capacity -= produced;
    }
    *outputCount = total;
    return 0;
}

int32_t ResampleEngineBasic::Finish() {
    table_.clear();
    table_.shrink_to_fit();
    x_.clear();
    x_.shrink_to_fit();
    // Process returns -1 from here until Start rebuilds the table and the buffer.
    started_ = false;
    return 0;
}

}  // namespace resample
