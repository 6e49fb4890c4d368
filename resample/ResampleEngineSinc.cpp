/*
 * Resamples 16-bit audio by keeping recent input in a ring of doubles and computing each output
 * from the samples around its position in the input. Check picks the cutoff, builds the
 * coefficient table and sizes the ring, so it has to run before samples are processed. Process
 * stores input through PushInput and has Render produce only what the stored samples can support;
 * Flush renders the remainder against temporary zeros. position_ is the exact clock shared by
 * these calls: Render starts from it, advances it, and derives readPos_ and fill_ from it.
 */
#include "resample/ResampleEngineSinc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "resample/SincKernel.h"

namespace resample {

namespace {

constexpr double kBeta = 10.0;
constexpr int32_t kCutoffPercent = 90;
constexpr float kQuality = 0.70710677f;
// The largest modulus is then 262143 x 16384 = 4294950912, which still fits in 32 bits.
constexpr int32_t kMaxRate = 262143;

// Zeroth-order modified Bessel function, summed until a term's root is not above 1e-10.
double SincBesselI0(double x) {
    double sum = 1.0;
    double root = 1.0;  // (x/2)^k / k!
    for (int k = 1; k < 1000; ++k) {
        root *= (x / 2.0) / k;
        sum += root * root;
        // root can grow while k is below x/2, then falls quickly, so the loop stops after the
        // peak. The negated test also ends the loop when root is NaN.
        if (!(root > 1e-10)) break;
    }
    return sum;
}

}  // namespace

ResampleEngineSinc::ResampleEngineSinc(const FormatValues& format, const volatile int32_t* cpuMode)
    : inputRate_(format.inputRate),
      outputRate_(format.outputRate),
      stride_(format.inputChannels >= 2 ? 2 : 1),
      cpuMode_(cpuMode) {}

void ResampleEngineSinc::DesignTable() {
    const int32_t entries = kZeroCrossings * kPhases + 1;
    table_.assign(static_cast<size_t>(entries), 0.0);
    // The table is indexed in input samples, so the cutoff is taken relative to the higher of
    // the two rates: raising the rate gives F = 1 (the input's Nyquist frequency), lowering it
    // gives 0.9 x the output's Nyquist frequency in input terms. Scaling by the output rate alone
    // would leave the band between the two Nyquist frequencies unfiltered when lowering the rate,
    // and it would alias into the output.
    const double f = 2.0 * cutoffHz_ / std::max(inputRate_, outputRate_);
    const double denominator = SincBesselI0(kBeta);
    table_[0] = f;
    for (int32_t i = 1; i < entries; ++i) {
        const double a = f * i * std::numbers::pi / kPhases;
        const double s = std::sin(a) / a;
        const double g = static_cast<double>(i) / (kZeroCrossings * kPhases);
        const double w = SincBesselI0(kBeta * std::sqrt(1.0 - g * g)) / denominator;
        // Entry i lies i/128 input samples from the centre. The factor f offsets the wider sinc of
        // a lower cutoff, so the passband gain does not change with the rates.
        table_[static_cast<size_t>(i)] = f * w * s;
    }
    pairs_ = PairSincTable(table_.data());
}

void ResampleEngineSinc::DesignBiquadLowPass(int32_t f0) {
    const double omega = 2.0 * std::numbers::pi * f0 / outputRate_;
    const double alpha = std::sin(omega) / (2.0 * static_cast<double>(kQuality));
    const double c = std::cos(omega);
    // Everything is divided by 1 + alpha, so the recursion needs no coefficient for the current
    // output. With b1 = 2 x b0 the gain at zero frequency is exactly 1.
    b0_ = (1.0 - c) / (2.0 * (1.0 + alpha));
    b2_ = b0_;
    b1_ = (1.0 - c) / (1.0 + alpha);
    a1_ = -2.0 * c / (1.0 + alpha);
    a2_ = (1.0 - alpha) / (1.0 + alpha);
    x1_ = x2_ = y1_ = y2_ = 0.0;
}

void ResampleEngineSinc::LowPassCoefficients(double out[5]) const {
    out[0] = b0_;
    out[1] = b1_;
    out[2] = b2_;
    out[3] = a1_;
    out[4] = a2_;
}

int32_t ResampleEngineSinc::Check() {
    // The position accumulator counts input samples modulo outputRate x 16384 in 32 bits.
    if (inputRate_ <= 0 || outputRate_ <= 0 || outputRate_ > kMaxRate || inputRate_ > kMaxRate) {
        return -1;
    }
    // For 48000 to 16000 the cutoff is 7200 Hz, giving f = 0.3 in DesignTable. For 16000 to 48000
    // the table passes the whole input band and the biquad cuts at 7200 Hz instead. Equal rates
    // take the second branch.
    if (outputRate_ < inputRate_) {
        lowPassOn_ = false;
        cutoffHz_ = kCutoffPercent * outputRate_ / 200;
    } else {
        lowPassOn_ = true;
        DesignBiquadLowPass(
            static_cast<int32_t>(static_cast<int64_t>(inputRate_) * kCutoffPercent / 200));
        cutoffHz_ = outputRate_ / 2;
    }
    DesignTable();
    ring_.assign(kRingSize, 0.0);
    writePos_ = readPos_ = fill_ = 0;
    position_ = 0;
    x1_ = x2_ = y1_ = y2_ = 0.0;
    return 0;
}

int32_t ResampleEngineSinc::Start() {
    std::fill(ring_.begin(), ring_.end(), 0.0);
    readPos_ = 0;
    return 0;
}

// NaN becomes 0. Clamping comes before the cast because converting an out-of-range double to
// int16_t is undefined. 1280 gives 2.5 and so 3; -1280 gives -3.
int16_t ResampleEngineSinc::RoundSample(double v) {
    const double scaled = v / 512.0;
    if (scaled != scaled) return 0;
    const double rounded = scaled >= 0 ? std::floor(scaled + 0.5) : std::ceil(scaled - 0.5);
    if (rounded > 32767.0) return 32767;
    if (rounded < -32768.0) return -32768;
    return static_cast<int16_t>(rounded);
}

// Takes at most what brings fill_ to kMaxFill and returns that number, so the caller has to offer
// the rest again. Half the ring stays free of pending input, which preserves the older samples
// that the left-hand taps still read. A null input stores zeros.
int32_t ResampleEngineSinc::PushInput(const int16_t* input, int32_t count, bool commit) {
    if (fill_ >= kMaxFill + 1) return 0;
    const int32_t taken = std::min(std::max(count, 0), kMaxFill - fill_);
    int32_t w = writePos_;
    for (int32_t k = 0; k < taken; ++k) {
        ring_[static_cast<size_t>(w)] = input != nullptr ? input[k * stride_] : 0.0;
        w = (w + 1) & (kRingSize - 1);
    }
    if (commit) {
        writePos_ = w;
        fill_ += taken;
    }
    return taken;
}

void ResampleEngineSinc::Render(int16_t* output, int32_t count) {
    const int64_t rIn = inputRate_;
    const int64_t rOut = outputRate_;
    const int64_t scaledPosition = static_cast<int64_t>(position_) * 65536;
    // p is the ring position with 16 fraction bits: 14 + 16 = 30 bits, so the mask below wraps it
    // together with the ring.
    uint32_t p = static_cast<uint32_t>(scaledPosition / rOut);
    const uint32_t step = static_cast<uint32_t>(rIn * 65536 / rOut);
    const int64_t stepRemainder = rIn * 65536 % rOut;
    int64_t remainder = scaledPosition % rOut;
    position_ =
        static_cast<uint32_t>((position_ + static_cast<int64_t>(count) * rIn) % (rOut * kRingSize));

    constexpr int32_t kBatch = 256;
    uint32_t positions[kBatch];
    double values[kBatch];
    for (int32_t done = 0; done < count; done += kBatch) {
        const int32_t n = std::min(kBatch, count - done);
        for (int32_t j = 0; j < n; ++j) {
            positions[j] = p;
            p += step;
            // The division remainder is carried so that p does not drift. From 44100 to 48000 the
            // exact step is 60211.2: step is 60211, stepRemainder 9600, and one extra unit is
            // added in every five outputs.
            if (stepRemainder + remainder > rOut) {
                ++p;
                remainder += stepRemainder - rOut;
            } else {
                remainder += stepRemainder;
            }
            p &= (1u << 30) - 1;
        }
        RunSincKernel(ring_.data(), table_.data(), pairs_.data(), positions, n, values);
        for (int32_t j = 0; j < n; ++j) {
            double v = values[j];
            if (lowPassOn_) {
                const double y = b0_ * v + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
                x2_ = x1_;
                x1_ = v;
                y2_ = y1_;
                y1_ = y;
                v = y;
            }
            output[(done + j) * stride_] = RoundSample(v);
        }
    }
    readPos_ = static_cast<int32_t>(position_ / rOut);
    fill_ = (writePos_ - readPos_) & (kRingSize - 1);
}

int32_t ResampleEngineSinc::Process(const int16_t* input, int32_t* inputCount, int16_t* output,
                                    int32_t* outputCount) {
    const int32_t taken = PushInput(input, *inputCount, true);
    int32_t produced = 0;
    // An output needs 64 samples to its right, so that many are held back. With 1064 stored and
    // 16000 to 48000, up to 1000 x 3 = 3000 outputs are due; with fewer than 64 stored, none are.
    if (fill_ - kZeroCrossings >= 0) {
        produced = static_cast<int32_t>(std::min<int64_t>(
            std::max(*outputCount, 0),
            static_cast<int64_t>(fill_ - kZeroCrossings) * outputRate_ / inputRate_));
        Render(output, produced);
    }
    *inputCount = taken;
    *outputCount = produced;
    return 0;
}

int32_t ResampleEngineSinc::Flush(int16_t* output, int32_t* outputCount) {
    // Zeros behind the last sample, not committed: they only feed the right-hand taps.
    int32_t w = writePos_;
    for (int32_t k = 0; k < kZeroCrossings; ++k) {
        ring_[static_cast<size_t>(w)] = 0.0;
        w = (w + 1) & (kRingSize - 1);
    }
    // Here fill_ counts in full, since the zeros stand in for the right-hand samples. writePos_
    // has not moved, so later input overwrites them.
    const int32_t produced = static_cast<int32_t>(std::min<int64_t>(
        std::max(*outputCount, 0), static_cast<int64_t>(fill_) * outputRate_ / inputRate_));
    Render(output, produced);
    *outputCount = produced;
    return 0;
}

int32_t ResampleEngineSinc::Finish() { return 0; }

}  // namespace resample
