// Mode 1: the rate ratio up/down split into a chain of polyphase windowed-sinc stages, each
// multiplying the rate by up_j/down_j, run over fixed blocks. The chain is chosen by a random
// search seeded at start; the first outputs (half the chain's delay) are discarded so that the
// output starts aligned with the input.
#pragma once

#include <cstdint>
#include <vector>

#include "resample/Resample.h"
#include "resample/ResampleEngine.h"
#include "resample/StageKernel.h"
#include "resample/StagePlan.h"

namespace resample {

class ResampleEngineStaged final : public ResampleEngine {
  public:
    // tuning may be null (defaults). The plan search is seeded with seed; engines of one
    // conversion share a seed so that both channels get the same chain.
    ResampleEngineStaged(const FormatValues& format, const ResampleTuningStaged* tuning,
                         uint32_t seed);

    int32_t Check() override;
    int32_t Process(const int16_t* input, int32_t* inputCount, int16_t* output,
                    int32_t* outputCount) override;
    int32_t Flush(int16_t* output, int32_t* outputCount) override;
    int32_t Start() override;
    int32_t Finish() override;

    const StagePlan& Plan() const { return plan_; }
    int32_t Skip() const { return skip_; }
    double Expected() const { return expected_; }

  private:
    struct Stage {
        int32_t up = 1;
        int32_t down = 1;
        int32_t taps = 0;
        int32_t history = 0;  // H_j = taps / up
        int32_t block = 0;    // B_j input samples per block
        int32_t fill = 0;
        std::vector<double> polyphase;  // [phase][t] = coefficient[phase + t * up]
        std::vector<double> buffer;     // history, then the block
    };

    int32_t Hand(const int16_t* input, int32_t* inputCount, int16_t* output, int32_t* outputCount);
    void RunStage(Stage& stage, double* out);
    std::vector<double> DesignStageFilter(int32_t taps, double cutoff) const;

    int32_t inputRate_;
    int32_t outputRate_;
    int32_t stride_;
    int32_t window_ = 0;
    int32_t minTaps_ = 1024;
    double cutoff_ = 0.95;
    uint32_t seed_;

    bool started_ = false;
    StageKernelFn kernel_ = nullptr;
    double ratio_ = 1.0;
    StagePlan plan_;
    std::vector<Stage> stages_;
    std::vector<double> final_;
    int32_t finalFill_ = 0;
    int32_t finalRead_ = 0;
    int32_t skip_ = 0;
    double expected_ = 0.0;
};

}  // namespace resample
