// The channel engine interface shared by the three rate converters. One engine converts one
// channel of interleaved 16-bit samples (stride 1 for mono, 2 for stereo). Counts are in samples of
// that one channel; every operation returns 0 or a negative code.
#pragma once

#include <cstdint>

namespace resample {

struct FormatValues {
    int32_t inputRate = 0;
    int32_t inputBits = 16;
    int32_t inputChannels = 1;
    int32_t outputRate = 0;
    int32_t outputBits = 16;
    int32_t outputChannels = 1;
    int32_t mode = 0;
};

class ResampleEngine {
  public:
    virtual ~ResampleEngine() = default;

    // Validates the settings; called once after construction.
    virtual int32_t Check() = 0;
    // Converts up to *inputCount samples (input may be null: zeros) into at most *outputCount
    // samples. On return *inputCount is the count taken and *outputCount the count produced; the
    // output is never written past the capacity given.
    virtual int32_t Process(const int16_t* input, int32_t* inputCount, int16_t* output,
                            int32_t* outputCount) = 0;
    // After the input has ended: delivers what the engine still holds, at most *outputCount.
    virtual int32_t Flush(int16_t* output, int32_t* outputCount) = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Finish() = 0;
};

// Clamps a double to the engines' symmetric 16-bit range and truncates toward zero. A value that
// is not a number (only from absurd tuning records) becomes silence.
inline int16_t ClampTruncate16(double v) {
    if (v != v) return 0;
    if (v > 32767.0) return 32767;
    if (v < -32767.0) return -32767;
    return static_cast<int16_t>(v);
}

inline int32_t GreatestCommonDivisor(int32_t a, int32_t b) {
    while (b != 0) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace resample
