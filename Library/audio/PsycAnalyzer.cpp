#include "Library/audio/PsycAnalyzer.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Library/audio/RealFFT.h"

namespace mpeg_audio {
namespace {

constexpr double kBandEdges[27] = {0,    100,  200,  300,  400,  510,   630,   770,   920,
                                   1080, 1270, 1480, 1720, 2000, 2320,  2700,  3150,  3700,
                                   4400, 5300, 6400, 7700, 9500, 12000, 15500, 25000, 30000};
// Lower limit of the required SNR (dB) by Bark index 0..26.
constexpr float kMinimumMaskingDb[27] = {
    20.0f, 20.0f, 20.0f, 20.0f, 20.0f, 17.0f, 15.0f, 10.0f, 7.0f, 4.4f, 4.5f, 4.5f, 4.5f, 4.5f,
    4.5f,  4.5f,  4.5f,  4.5f,  4.5f,  4.5f,  4.5f,  4.5f,  4.5f, 4.5f, 3.5f, 3.5f, 3.5f};
constexpr double kPartitionWidthBark = 0.33;
constexpr float kNoiseMaskingTone = 5.5f;
constexpr float kPreEchoFactor = 32.0f;
constexpr float kPreEchoFloor = 0.00316f;
constexpr float kEnergyFloor = 0.0005f;
constexpr float kDbPerNeper = 4.342944819f;  // 10 / ln 10

float HorizontalSum(__m128 v) {
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
}

}  // namespace

TPsycAnalyzer_Layer12::TPsycAnalyzer_Layer12(int layer, int32_t sampleRate) : layer_(layer) {
    if (layer == 1) {
        flush_ = 384;
        syncFlush_ = 576;
        freshSamples_ = 448;
    } else {
        // Layer II keeps 480 + 576 = 1056 samples, of which the FFT reads the first 1024; the
        // other 32 wait for the next run.
        flush_ = 576;
        syncFlush_ = 480;
        freshSamples_ = 576;
    }
    const int code = SampleRateCode(sampleRate);
    absThreshold_ = AudioTables().AbsThreshold[code < 0 ? 0 : code];

    for (int ch = 0; ch < 2; ++ch) {
        std::fill(std::begin(preEcho_[ch]), std::end(preEcho_[ch]), kInitialThreshold);
    }
    // With a zero history the predicted magnitude is 0, so in a channel's first run each line with
    // energy gets unpredictability 1 and counts as noise.
    std::memset(mag_, 0, sizeof(mag_));
    std::memset(phaseCos_, 0, sizeof(phaseCos_));
    std::memset(phaseSin_, 0, sizeof(phaseSin_));
    // Column 63 is padding that the loops of four read; it must stay 0.
    std::memset(spreading_, 0, sizeof(spreading_));
    // The vector loops read the padding lines 513..515 too.
    std::memset(re_, 0, sizeof(re_));
    std::memset(im_, 0, sizeof(im_));
    std::memset(energy_, 0, sizeof(energy_));

    for (int i = 0; i < 1024; ++i) {
        window_[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * (i - 0.5) / 1024.0)));
    }

    // Bark value of each line, then partitions of about a third of a critical band.
    double bark[kFFTLines];
    for (int j = 0; j < kFFTLines; ++j) {
        const double f = j * (sampleRate / 1024.0);
        int k = 1;
        while (k < 26 && f > kBandEdges[k]) ++k;
        bark[j] = (k - 1) + (f - kBandEdges[k - 1]) / (kBandEdges[k] - kBandEdges[k - 1]);
    }
    double barkSum[kPartitions] = {};
    int p = 0;
    double lower = bark[0];
    partitionStart_[0] = 0;
    for (int j = 0; j < kFFTLines; ++j) {
        // At low frequencies one line can already span more than 0.33: at 48000 Hz the first lines
        // lie 0.47 apart and each forms its own partition. If the partitions ran out, the
        // remaining lines would join the last one.
        if (j > 0 && bark[j] - lower > kPartitionWidthBark && p + 1 < kPartitions) {
            ++p;
            lower = bark[j];
            partitionStart_[p] = static_cast<int16_t>(j);
        }
        partitionOfLine_[j] = static_cast<int16_t>(p);
        barkSum[p] += bark[j];
        ++n_[p];
    }
    partitionCount_ = p + 1;
    // Runs up to and including kPartitions: the extra element ends the last partition, and unused
    // partitions become empty ranges.
    for (int i = partitionCount_; i <= kPartitions; ++i) {
        partitionStart_[i] = static_cast<int16_t>(kFFTLines);
    }
    for (int i = 0; i < partitionCount_; ++i) z_[i] = static_cast<float>(barkSum[i] / n_[i]);

    // Spreading function over all 63 partitions; unused ones have centre 0 and still count in
    // the row sums.
    for (int i = 0; i < kPartitions; ++i) {
        double rowSum = 0.0;
        for (int j = 0; j < kPartitions; ++j) {
            // Row i receives and column j spreads. The curve is about 0 dB at x = 0; far out it
            // falls by about 10 dB per unit where i lies above j but 25 dB where it lies below, so
            // masking reaches further upward.
            double x = 1.05 * (static_cast<double>(z_[i]) - z_[j]);
            double t = 0.0;
            if (x >= 0.5 && x <= 2.5) t = 8.0 * ((x - 0.5) * (x - 0.5) - 2.0 * (x - 0.5));
            x += 0.474;
            const double u = 15.811389 + 7.5 * x - 17.5 * std::sqrt(1.0 + x * x);
            const float s = u <= -100.0 ? 0.0f : static_cast<float>(std::pow(10.0, (t + u) / 10.0));
            spreading_[i][j] = s;
            rowSum += s;
        }
        rnorm_[i] = static_cast<float>(rowSum);
        tmn_[i] = std::max(15.5f + z_[i], 24.5f);
        const int bandIndex = std::min(26, static_cast<int>(z_[i] + 0.5f));
        minMaskingLinear_[i] =
            static_cast<float>(std::pow(10.0, -kMinimumMaskingDb[bandIndex] / 10.0));
    }
}

void TPsycAnalyzer_Layer12::Analyze(const int32_t* newSamples, int32_t* saveBuffer, float* smr,
                                    int channel) {
    const int fresh = freshSamples_;
    const int analyses = layer_ == 1 ? 1 : 2;
    float first[kSubbands];
    for (int a = 0; a < analyses; ++a) {
        std::memmove(saveBuffer, saveBuffer + flush_, syncFlush_ * sizeof(int32_t));
        std::memcpy(saveBuffer + syncFlush_, newSamples + a * fresh, fresh * sizeof(int32_t));
        if (layer_ == 2 || channel == 0) std::swap(newIndex_, oldIndex_);
        RunAnalysis(saveBuffer, a == 0 ? smr : first, channel);
        if (a == 1) {
            // Here first holds the second run; the larger ratio keeps the stricter demand of the
            // two.
            for (int k = 0; k < kSubbands; ++k) smr[k] = std::max(smr[k], first[k]);
        }
    }
}

void TPsycAnalyzer_Layer12::RunAnalysis(const int32_t* block, float* smr, int channel) {
    for (int i = 0; i < kFFTSize; ++i) windowed_[i] = window_[i] * static_cast<float>(block[i]);
    TRealFFT1024::Forward(windowed_, re_, im_);

    float* rOld = mag_[channel][oldIndex_];
    float* rNew = mag_[channel][newIndex_];
    float* cOld = phaseCos_[channel][oldIndex_];
    float* cNew = phaseCos_[channel][newIndex_];
    float* sOld = phaseSin_[channel][oldIndex_];
    float* sNew = phaseSin_[channel][newIndex_];
    // Lines 1..511 are floored, so their magnitude is never 0 and the loop has no branches.
    const float sqrtFloor = std::sqrt(kEnergyFloor);
    for (int j = 1; j < kFFTLines - 1; ++j) {
        const float e0 = re_[j] * re_[j] + im_[j] * im_[j];
        const bool low = e0 < kEnergyFloor;
        re_[j] = low ? sqrtFloor : re_[j];
        im_[j] = low ? 0.0f : im_[j];
        energy_[j] = low ? kEnergyFloor : e0;
    }
    energy_[0] = re_[0] * re_[0] + im_[0] * im_[0];
    energy_[kFFTLines - 1] =
        re_[kFFTLines - 1] * re_[kFFTLines - 1] + im_[kFFTLines - 1] * im_[kFFTLines - 1];
    // Phases are kept as unit vectors: the predicted phase 2 phi_old - phi_new is the square of
    // the old vector times the conjugate of the older one, with no angle ever computed. Four lines
    // at a time; the arrays are padded to 516 entries, and the padding lines hold zeros.
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int j = 0; j < kFFTLines + 3; j += 4) {
        const __m128 re = _mm_load_ps(re_ + j);
        const __m128 im = _mm_load_ps(im_ + j);
        const __m128 r = _mm_sqrt_ps(_mm_load_ps(energy_ + j));
        // A line of zero energy (only 0 and 512 can be one) has phase 0.
        const __m128 nonZero = _mm_cmpgt_ps(r, zero);
        const __m128 inv = _mm_and_ps(nonZero, _mm_div_ps(one, _mm_max_ps(r, _mm_set1_ps(1e-30f))));
        const __m128 uc =
            _mm_or_ps(_mm_and_ps(nonZero, _mm_mul_ps(re, inv)), _mm_andnot_ps(nonZero, one));
        const __m128 us = _mm_mul_ps(im, inv);

        const __m128 ro = _mm_load_ps(rOld + j);
        const __m128 co = _mm_load_ps(cOld + j);
        const __m128 so = _mm_load_ps(sOld + j);
        const __m128 cn = _mm_load_ps(cNew + j);
        const __m128 sn = _mm_load_ps(sNew + j);
        // rNew, cNew and sNew hold the spectrum before rOld until the stores below, so they must
        // be loaded first. The magnitude is extrapolated in a straight line: 3 followed by 5
        // predicts 7.
        const __m128 rPred = _mm_sub_ps(_mm_mul_ps(two, ro), _mm_load_ps(rNew + j));
        const __m128 c2 = _mm_sub_ps(_mm_mul_ps(co, co), _mm_mul_ps(so, so));
        const __m128 s2 = _mm_mul_ps(two, _mm_mul_ps(co, so));
        const __m128 pc = _mm_add_ps(_mm_mul_ps(c2, cn), _mm_mul_ps(s2, sn));
        const __m128 ps = _mm_sub_ps(_mm_mul_ps(s2, cn), _mm_mul_ps(c2, sn));
        _mm_store_ps(rNew + j, r);
        _mm_store_ps(cNew + j, uc);
        _mm_store_ps(sNew + j, us);

        // The distance between the actual and predicted vectors is divided by the sum of their
        // lengths: 0 for a perfectly predicted line and, by the triangle inequality, at most 1
        // apart from rounding.
        const __m128 dr = _mm_sub_ps(re, _mm_mul_ps(rPred, pc));
        const __m128 di = _mm_sub_ps(im, _mm_mul_ps(rPred, ps));
        const __m128 a = _mm_add_ps(r, _mm_and_ps(rPred, absMask));
        const __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(di, di)));
        const __m128 aNonZero = _mm_cmpneq_ps(a, zero);
        _mm_store_ps(unpredict_ + j,
                     _mm_and_ps(aNonZero, _mm_div_ps(dist, _mm_max_ps(a, _mm_set1_ps(1e-30f)))));
    }

    for (int p = 0; p < kPartitions; ++p) {
        float eSum = 0.0f;
        float cSum = 0.0f;
        for (int j = partitionStart_[p]; j < partitionStart_[p + 1]; ++j) {
            eSum += energy_[j];
            cSum += energy_[j] * unpredict_[j];
        }
        groupEnergy_[p] = eSum;
        groupUnpredict_[p] = cSum;
    }
    groupEnergy_[63] = 0.0f;
    groupUnpredict_[63] = 0.0f;

    float permittedNoise[kPartitions];
    for (int i = 0; i < partitionCount_; ++i) {
        // Four partial sums (j mod 4), added as (0 + 2) + (1 + 3).
        const float* row = spreading_[i];
        __m128 ecbSum = _mm_setzero_ps();
        __m128 csSum = _mm_setzero_ps();
        for (int j = 0; j < 64; j += 4) {
            const __m128 sv = _mm_load_ps(row + j);
            ecbSum = _mm_add_ps(ecbSum, _mm_mul_ps(sv, _mm_load_ps(groupEnergy_ + j)));
            csSum = _mm_add_ps(csSum, _mm_mul_ps(sv, _mm_load_ps(groupUnpredict_ + j)));
        }
        const float ecb = HorizontalSum(ecbSum);
        const float cs = HorizontalSum(csSum);
        float snr = tmn_[i];
        if (ecb != 0.0f) {
            const float q = std::min(cs / ecb, 0.5f);
            if (q > 0.05f) {
                // b is -log10(2 q), which runs from 1 at q = 0.05 to 0 at q = 0.5, so snr blends
                // from tmn_ down to 5.5 dB. With tmn_ at 24.5 and q = 0.158, b is about 0.5 and
                // snr about 15 dB.
                const float b = -0.434294482f * std::log(q) - 0.301029996f;
                snr = tmn_[i] * b + kNoiseMaskingTone * (1.0f - b);
            }
        }
        // 10^(-snr / 10)
        const float ratio = std::min(std::exp(snr * -0.230258509f), minMaskingLinear_[i]);
        // The row sum undoes the gain of the spreading, and n_ shares the partition's noise out
        // among its lines.
        const float norm = rnorm_[i] * static_cast<float>(n_[i]);
        permittedNoise[i] = norm != 0.0f ? ecb * ratio / norm : 0.0f;
    }

    float* memory = preEcho_[channel];
    for (int p = 0; p < partitionCount_; ++p) {
        const float nb = permittedNoise[p];
        for (int j = partitionStart_[p]; j < partitionStart_[p + 1]; ++j) {
            const float v = std::max(nb, absThreshold_[j]);
            float t = v;
            // Limits the threshold to 32 times the previous run's value, yet not below 0.00316 of
            // the present one. After 1, a value of 100 gives 32, while 20000 gives max(32, 63.2) =
            // 63.2.
            if (layer_ == 1) t = std::max(std::min(v, memory[j]), kPreEchoFloor * v);
            threshold_[j] = t;
            // Stores the value before limiting, so a limited run does not hold down the next.
            memory[j] = kPreEchoFactor * v;
        }
    }

    for (int k = 0; k < kSubbands; ++k) {
        // A subband covers 17 lines, 16 k to 16 k + 16, so neighbours share their border line.
        // Subbands 0 to 12 count each line at the lowest threshold found: energy 1700 over a
        // minimum of 1 gives 10 log10(1700 / 17) = 20 dB.
        const int first = 16 * k;
        float eSum = 0.0f;
        if (k <= 12) {
            float minimum = kInitialThreshold;
            for (int j = first; j <= first + 16; ++j) {
                eSum += energy_[j];
                minimum = std::min(minimum, threshold_[j]);
            }
            smr[k] = kDbPerNeper * std::log(eSum / (17.0f * minimum));
        } else {
            float tSum = 0.0f;
            for (int j = first; j <= first + 16; ++j) {
                eSum += energy_[j];
                tSum += threshold_[j];
            }
            smr[k] = kDbPerNeper * std::log(eSum / tSum);
        }
    }
}

}  // namespace mpeg_audio
