// Mode 0: band-limited interpolation with a windowed-sinc table. Ratios up/down with
// down <= up <= 511 run as an exact polyphase filter; any other ratio reads a 128-phase table with
// interpolation between entries, stretched when the rate is lowered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resample/Resample.h"
#include "resample/ResampleEngine.h"

namespace resample {

class ResampleEngineBasic final : public ResampleEngine {
  public:
    // tuning may be null (defaults); stride is 1 for mono input, 2 for stereo.
    ResampleEngineBasic(const FormatValues& format, const ResampleTuningBasic* tuning);

    int32_t Check() override;
    int32_t Process(const int16_t* input, int32_t* inputCount, int16_t* output,
                    int32_t* outputCount) override;
    int32_t Flush(int16_t* output, int32_t* outputCount) override;
    int32_t Start() override;
    int32_t Finish() override;

    // Derived values, exposed for tests.
    bool ExactMode() const { return exactMode_; }
    int32_t Phases() const { return phases_; }
    int32_t TableStep() const { return tableStep_; }
    int32_t HalfWidth() const { return halfWidth_; }

  private:
    bool DesignTable(int32_t entries);
    double Coefficient(double distance) const;
    double TableAt(int32_t index) const { return table_[static_cast<size_t>(index) + 1]; }

    int32_t inputRate_;
    int32_t outputRate_;
    int32_t stride_;
    int32_t interpolation_ = 0;
    int32_t zeroCrossings_ = 45;
    double rolloff_ = 0.8;
    double beta_ = 16.0;

    bool started_ = false;
    bool exactMode_ = false;
    double ratio_ = 1.0;
    int32_t up_ = 1;
    int32_t down_ = 1;
    int32_t phases_ = 128;
    int32_t tableStep_ = 0;  // 16.16 table step per input sample (table mode)
    int32_t halfWidth_ = 0;  // W: taps per side, in input samples
    int32_t margin_ = 0;     // M = W + 10
    int32_t xSize_ = 0;
    int32_t ySize_ = 0;
    int32_t xp_ = 0;             // first input position still to be used
    int32_t xRead_ = 0;          // samples held in x_
    double time_ = 0.0;          // table mode: output position in input samples
    int64_t accumulator_ = 0;    // exact mode: output position in 1/up input samples
    int32_t tail_ = 0;           // zero samples still to push through at the end
    std::vector<double> table_;  // entry -1 (repeats entry 1), entries 0 .. N, then padding
    std::vector<double> x_;
};

}  // namespace resample
