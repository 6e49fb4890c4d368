// Mode 2: every output sample is a 128-tap Kaiser-windowed sinc interpolation (64 zero crossings
// per side) around its exact fractional input position, read from a 128-phase table with linear
// interpolation between entries. When the rate is not lowered a second-order low-pass follows.
// The first output is centred on input sample 0 (no delay compensation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resample/ResampleEngine.h"

namespace resample {

class ResampleEngineSinc final : public ResampleEngine {
  public:
    static constexpr int32_t kZeroCrossings = 64;
    static constexpr int32_t kPhases = 128;
    static constexpr int32_t kRingSize = 16384;
    static constexpr int32_t kMaxFill = 8192;

    ResampleEngineSinc(const FormatValues& format, const volatile int32_t* cpuMode);

    int32_t Check() override;
    int32_t Process(const int16_t* input, int32_t* inputCount, int16_t* output,
                    int32_t* outputCount) override;
    int32_t Flush(int16_t* output, int32_t* outputCount) override;
    int32_t Start() override;
    int32_t Finish() override;

    bool LowPassOn() const { return lowPassOn_; }
    int32_t CutoffHz() const { return cutoffHz_; }
    double TableEntry(int32_t i) const { return table_[static_cast<size_t>(i)]; }
    void LowPassCoefficients(double out[5]) const;

    // The 16-bit sample of an accumulated value (scaled by 512): rounded half away from zero.
    static int16_t RoundSample(double v);

  private:
    int32_t PushInput(const int16_t* input, int32_t count, bool commit);
    void Render(int16_t* output, int32_t count);
    void DesignTable();
    void DesignBiquadLowPass(int32_t f0);

    int32_t inputRate_;
    int32_t outputRate_;
    int32_t stride_;
    const volatile int32_t* cpuMode_;  // the library's CPU mode; not used in the computation

    bool lowPassOn_ = false;
    int32_t cutoffHz_ = 0;
    std::vector<double> table_;  // kZeroCrossings * kPhases + 1 entries
    std::vector<double> pairs_;  // table_ laid out for the vector kernel (PairSincTable)
    double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    std::vector<double> ring_;
    int32_t writePos_ = 0;
    int32_t readPos_ = 0;
    int32_t fill_ = 0;
    uint32_t position_ = 0;  // P: input samples in units of 1/outputRate
};

}  // namespace resample
