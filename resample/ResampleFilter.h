// The conversion object behind a ResampleFilterHandle: sample-format and channel handling around
// one rate engine per input channel, block limits, and the equal-rate copy.
//
// Counts crossing this class are bytes. One call converts at most 8192 samples per input channel
// and writes at most the output bytes it was given (whole sample frames only).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "resample/Resample.h"
#include "resample/ResampleEngine.h"

namespace resample {

class ResampleFilter {
  public:
    static constexpr int32_t kBlockFrames = 8192;

    explicit ResampleFilter(const volatile int32_t* cpuMode);
    ~ResampleFilter();
    ResampleFilter(const ResampleFilter&) = delete;
    ResampleFilter& operator=(const ResampleFilter&) = delete;

    // Makes and starts the engines. seed drives the staged engine's plan search (both channels
    // share it). Returns 0 or -1.
    int32_t Init(const ResampleFormatParams& params, const void* tuning, uint32_t seed);
    // Returns 0, or -1 when not initialised or an engine fails.
    int32_t Flow(const void* input, int32_t* inputBytes, void* output, int32_t* outputBytes);
    // Returns 0; *outputBytes is 0 when nothing remains or an engine failed.
    int32_t Drain(void* output, int32_t* outputBytes);
    // Finishes the engines; -1 when the object was never initialised, else 0.
    int32_t Stop();

    const FormatValues& Format() const { return format_; }
    ResampleEngine* Engine(int channel) { return engines_[channel].get(); }

  private:
    int32_t Run(const int16_t* input, int32_t inFrames, int32_t outFrames, int16_t* engineOut,
                int32_t* consumedFrames, int32_t* producedFrames);
    void ConvertOut(const int16_t* samples, int32_t frames, void* output) const;

    const volatile int32_t* cpuMode_;
    FormatValues format_;
    std::unique_ptr<ResampleEngine> engines_[2];
    std::vector<int16_t> widened_;  // 8-bit (or misaligned) input as 16-bit samples
    std::vector<int16_t> staged_;   // engine output still to be converted
    bool initialised_ = false;
};

}  // namespace resample
