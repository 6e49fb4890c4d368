/*
 * Converts interleaved 8- or 16-bit mono or stereo samples between rates, widths and channel
 * counts. Init checks the format, makes the engines and starts those in use when the rates differ.
 * Flow widens the input to 16 bits where needed, has Run pass each input channel through its own
 * engine, and lets ConvertOut narrow or remix the result; at equal rates it skips the engines.
 * Drain follows the same path without input to fetch what the engines still hold. Init must
 * succeed before either yields samples, and both share the staging buffers, so calls on one object
 * must not overlap.
 */
#include "resample/ResampleFilter.h"

#include <algorithm>
#include <cstring>

#include "resample/ResampleEngineBasic.h"
#include "resample/ResampleEngineSinc.h"
#include "resample/ResampleEngineStaged.h"

namespace resample {

namespace {

// 16-bit sample to unsigned 8-bit: 0 becomes 127 and 1 becomes 128.
inline uint8_t To8Bit(int32_t s) {
    const int32_t v = s > 0 ? s + 127 : s - 127;
    // The clamp matters at both ends: 32767 gives 128 + 128 = 256, held at 255, and -32768 gives
    // -129 + 128 = -1, held at 0.
    return static_cast<uint8_t>(std::clamp((v >> 8) + 128, 0, 255));
}

// Stereo pair to one 16-bit sample, rounding half away from zero.
inline int16_t MixTo16(int32_t u) { return static_cast<int16_t>((u > 0 ? u + 1 : u - 1) / 2); }

// Takes the sum of a stereo pair and goes to 8 bits in one step, without rounding to 16 bits
// first. A sum of 600 gives 728 / 2 = 364, then 1 + 128 = 129; a sum of 0 gives 127, as in To8Bit.
inline uint8_t MixTo8(int32_t u) {
    const int32_t v = (u > 0 ? u + 128 : u - 128) / 2;
    return static_cast<uint8_t>(std::clamp((v >> 8) + 128, 0, 255));
}

}  // namespace

// Only the pointer is kept, so the variable must outlive this object.
ResampleFilter::ResampleFilter(const volatile int32_t* cpuMode) : cpuMode_(cpuMode) {}

ResampleFilter::~ResampleFilter() = default;

int32_t ResampleFilter::Init(const ResampleFormatParams& p, const void* tuning, uint32_t seed) {
    format_.inputRate = p.inputRate;
    format_.inputBits = p.inputBits;
    format_.inputChannels = p.inputChannels;
    format_.outputRate = p.outputRate;
    format_.outputBits = p.outputBits;
    format_.outputChannels = p.outputChannels;
    format_.mode = p.mode;
    if (format_.inputChannels > 2) return -1;
    // Refused here as well: formats the conversion below cannot express would otherwise divide by
    // zero or index outside the staging buffers.
    if (format_.inputChannels < 1 || format_.outputChannels < 1 || format_.outputChannels > 2 ||
        (format_.inputBits != 8 && format_.inputBits != 16) ||
        (format_.outputBits != 8 && format_.outputBits != 16) || format_.inputRate <= 0 ||
        format_.outputRate <= 0) {
        return -1;
    }
    // Both slots are filled even for mono input; the loops below check and start only the channels
    // in use.
    for (auto& engine : engines_) {
        switch (format_.mode) {
            case 0:
                engine = std::make_unique<ResampleEngineBasic>(
                    format_, static_cast<const ResampleTuningBasic*>(tuning));
                break;
            case 1:
                engine = std::make_unique<ResampleEngineStaged>(
                    format_, static_cast<const ResampleTuningStaged*>(tuning), seed);
                break;
            case 2:
                engine = std::make_unique<ResampleEngineSinc>(format_, cpuMode_);
                break;
            default:
                return -1;
        }
    }
    const int channels = format_.inputChannels;
    for (int c = 0; c < channels; ++c) {
        if (engines_[c]->Check() != 0) return -1;
    }
    // Both buffers are interleaved by input channel count, because engines run before any channel
    // change. Flow and Drain cap every call at kBlockFrames, which is what keeps their indices
    // inside.
    widened_.assign(static_cast<size_t>(channels) * kBlockFrames, 0);
    staged_.assign(static_cast<size_t>(channels) * kBlockFrames, 0);
    // A conversion whose engine cannot start is refused here rather than at the first Flow.
    if (format_.inputRate != format_.outputRate) {
        for (int c = 0; c < channels; ++c) {
            if (engines_[c]->Start() != 0) return -1;
        }
    }
    // Set last, so that when a first Init fails partway, Flow refuses to run and Drain yields
    // nothing.
    initialised_ = true;
    return 0;
}

// A null input selects Flush instead of Process. The frame counts are written only on success.
int32_t ResampleFilter::Run(const int16_t* input, int32_t inFrames, int32_t outFrames,
                            int16_t* engineOut, int32_t* consumedFrames, int32_t* producedFrames) {
    const int channels = format_.inputChannels;
    int32_t consumed[2] = {0, 0};
    int32_t produced[2] = {0, 0};
    for (int c = 0; c < channels; ++c) {
        consumed[c] = inFrames;
        produced[c] = outFrames;
        // Each engine gets the interleaved data offset to its own channel, so it must step over
        // the other channel itself. The counts go in as limits and come back as the frames really
        // used and made.
        const int32_t rc = input != nullptr ? engines_[c]->Process(input + c, &consumed[c],
                                                                   engineOut + c, &produced[c])
                                            : engines_[c]->Flush(engineOut + c, &produced[c]);
        if (rc != 0) return -1;
    }
    // Both channels run the same engine on the same counts, so they always agree; a mismatch would
    // shift one channel against the other.
    if (channels == 2 && (consumed[0] != consumed[1] || produced[0] != produced[1])) return -1;
    *consumedFrames = consumed[0];
    *producedFrames = produced[0];
    return 0;
}

void ResampleFilter::ConvertOut(const int16_t* s, int32_t frames, void* output) const {
    const int inCh = format_.inputChannels;
    const int outCh = format_.outputChannels;
    const bool eight = format_.outputBits == 8;
    auto* out8 = static_cast<uint8_t*>(output);
    int16_t out16Sample;
    auto store16 = [&](int32_t index, int16_t v) {
        // The output may sit at an odd address, so samples are copied as bytes and never stored
        // through an int16_t pointer.
        out16Sample = v;
        std::memcpy(out8 + 2 * static_cast<size_t>(index), &out16Sample, 2);
    };
    if (inCh == outCh) {
        const int32_t n = frames * inCh;
        if (eight) {
            for (int32_t i = 0; i < n; ++i) out8[i] = To8Bit(s[i]);
        } else {
            // Reached only for an output at an odd address, since Flow and Drain bypass this
            // method when layouts match and the address is even.
            std::memcpy(output, s, static_cast<size_t>(n) * 2);
        }
    } else if (inCh == 2) {
        for (int32_t f = 0; f < frames; ++f) {
            const int32_t u = s[2 * f] + s[2 * f + 1];
            if (eight) {
                out8[f] = MixTo8(u);
            } else {
                store16(f, MixTo16(u));
            }
        }
    } else {
        for (int32_t f = 0; f < frames; ++f) {
            if (eight) {
                out8[2 * f] = out8[2 * f + 1] = To8Bit(s[f]);
            } else {
                store16(2 * f, s[f]);
                store16(2 * f + 1, s[f]);
            }
        }
    }
}

int32_t ResampleFilter::Flow(const void* input, int32_t* inputBytes, void* output,
                             int32_t* outputBytes) {
    if (!initialised_) return -1;
    const int inCh = format_.inputChannels;
    const int32_t inFrameBytes = format_.inputBits / 8 * inCh;
    const int32_t outFrameBytes = format_.outputBits / 8 * format_.outputChannels;
    // Partial frames are dropped and the block limit applied, so a caller must offer the
    // unreported rest again. With 16-bit stereo, 40000 bytes are 10000 frames, cut to 8192, and at
    // most 32768 bytes are reported as consumed.
    const int32_t inFrames = std::min(std::max(*inputBytes, 0) / inFrameBytes, kBlockFrames);
    const int32_t outFrames = std::min(std::max(*outputBytes, 0) / outFrameBytes, kBlockFrames);

    const int16_t* samples = static_cast<const int16_t*>(input);
    if (format_.inputBits == 8) {
        const auto* bytes = static_cast<const uint8_t*>(input);
        for (int32_t i = 0; i < inFrames * inCh; ++i) {
            // Flipping the top bit turns unsigned samples into signed high bytes: 0x80 becomes 0,
            // 0x00 becomes -32768 and 0xFF becomes 32512.
            widened_[static_cast<size_t>(i)] = static_cast<int16_t>((bytes[i] ^ 0x80) << 8);
        }
        samples = widened_.data();
    } else if ((reinterpret_cast<uintptr_t>(input) & 1) != 0) {
        // Input at an odd address is copied to aligned storage before being read as 16-bit
        // samples.
        std::memcpy(widened_.data(), input, static_cast<size_t>(inFrames) * inCh * 2);
        samples = widened_.data();
    }

    // With matching layout and an even address, samples can go straight into the caller's memory;
    // otherwise they pass through ConvertOut.
    const bool direct = format_.outputBits == 16 && format_.outputChannels == inCh &&
                        (reinterpret_cast<uintptr_t>(output) & 1) == 0;
    int32_t consumedFrames = 0;
    int32_t producedFrames = 0;
    if (format_.inputRate == format_.outputRate) {
        // Whole frames, so that a change of channel count never writes past the output given.
        consumedFrames = producedFrames = std::min(inFrames, outFrames);
        if (direct) {
            std::memcpy(output, samples, static_cast<size_t>(consumedFrames) * inCh * 2);
        } else {
            ConvertOut(samples, producedFrames, output);
        }
    } else {
        int16_t* engineOut = direct ? static_cast<int16_t*>(output) : staged_.data();
        if (Run(samples, inFrames, outFrames, engineOut, &consumedFrames, &producedFrames) != 0) {
            // The caller's byte counts are left as they were on failure.
            return -1;
        }
        if (!direct) ConvertOut(staged_.data(), producedFrames, output);
    }
    *inputBytes = consumedFrames * inFrameBytes;
    *outputBytes = producedFrames * outFrameBytes;
    return 0;
}

int32_t ResampleFilter::Drain(void* output, int32_t* outputBytes) {
    const int inCh = format_.inputChannels;
    const int32_t outFrameBytes = format_.outputBits / 8 * format_.outputChannels;
    // At equal rates Flow holds nothing back. This test must also precede the division below,
    // because a refused format can leave a frame size of 0.
    if (!initialised_ || format_.inputRate == format_.outputRate) {
        *outputBytes = 0;
        return 0;
    }
    const int32_t outFrames = std::min(std::max(*outputBytes, 0) / outFrameBytes, kBlockFrames);
    const bool direct = format_.outputBits == 16 && format_.outputChannels == inCh &&
                        (reinterpret_cast<uintptr_t>(output) & 1) == 0;
    int16_t* engineOut = direct ? static_cast<int16_t*>(output) : staged_.data();
    int32_t consumedFrames = 0;
    int32_t producedFrames = 0;
    // An engine failure is reported as zero bytes, the same as the end of the data.
    if (Run(nullptr, 0, outFrames, engineOut, &consumedFrames, &producedFrames) != 0) {
        *outputBytes = 0;
        return 0;
    }
    if (!direct) ConvertOut(staged_.data(), producedFrames, output);
    *outputBytes = producedFrames * outFrameBytes;
    return 0;
}

int32_t ResampleFilter::Stop() {
    // Clamped because a refused Init may have stored any channel count, while there are only two
    // engine slots.
    const int channels = std::min(std::max(format_.inputChannels, 1), 2);
    // Engines are never started at equal rates, yet modes 0 and 2 still get Finish here, so those
    // engines must accept it without Start.
    if (!(format_.inputRate == format_.outputRate && format_.mode == 1)) {
        for (int c = 0; c < channels; ++c) {
            if (engines_[c]) engines_[c]->Finish();
        }
    }
    return initialised_ ? 0 : -1;
}

}  // namespace resample
