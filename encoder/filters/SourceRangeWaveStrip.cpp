/*
 * Keeps a strip of palette indices and plots one frame's sound into it as vertical bars centred on
 * the middle row. SetSize must come first, since it allocates the pixels that Clear and
 * DrawSamples write to. DrawSamples sets only wave pixels, so a new frame needs Clear before it or
 * the old bars remain. The two free functions give the position and length of the sound to read
 * for a video frame.
 */
#include "encoder/filters/SourceRangeWaveStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

void TSourceRangeWaveStrip::SetSize(int32_t width, int32_t height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    // One empty dimension empties both, so DrawSamples needs to test the width alone.
    if (width_ == 0 || height_ == 0) width_ = height_ = 0;
    pixels_.assign(size_t(width_) * size_t(height_), kWaveStripBackground);
}

uint32_t TSourceRangeWaveStrip::PaletteColor(uint8_t index) {
    if (index == kWaveStripWave) return 0x00FF00u;
    if (index == kWaveStripBackground) return 0x404040u;
    return 0;
}

void TSourceRangeWaveStrip::Clear() {
    std::fill(pixels_.begin(), pixels_.end(), kWaveStripBackground);
}

namespace {

int32_t SampleValue(const uint8_t* p, int32_t bitsPerSample) {
    switch (bitsPerSample) {
        // Unsigned 8-bit samples are centred on 128 and scaled to the 16-bit range: 255 becomes
        // 32512.
        case 8: return (int32_t(p[0]) - 128) * 256;
        case 16: {
            // Copied bytewise because the sample pointer need not be aligned.
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v / 32768;  // toward zero
        }
        default: return 0;
    }
}

}  // namespace

void TSourceRangeWaveStrip::DrawSamples(const uint8_t* samples, int64_t delivered, int64_t count,
                                        int32_t channels, int32_t bitsPerSample) {
    if (width_ == 0 || count <= 0 || channels <= 0) return;
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32) return;
    const int32_t bytes = bitsPerSample / 8;
    const size_t frameBytes = size_t(bytes) * size_t(channels);
    // Fixed point in 1/4096 of a sample; starting at 12 keeps the first column off the edge.
    int64_t p = 12;
    // With 1600 samples on 320 columns the step is 20480, five samples a column; the fixed point
    // keeps the fraction when the division is uneven.
    const auto step = static_cast<int64_t>(std::trunc(double(count) / width_ * 4096));
    for (int32_t x = 0; x < width_; ++x, p += step) {
        const int64_t i = p / 4096;
        // A short read leaves the remaining columns untouched.
        if (i >= delivered - 1) break;
        const uint8_t* frame = samples + size_t(i) * frameBytes;
        int32_t amplitude;
        // Stereo shows the magnitude of the two channels' mean, so opposite signals cancel out;
        // otherwise the first channel alone counts.
        if (channels == 2)
            amplitude = std::abs(SampleValue(frame, bitsPerSample) +
                                 SampleValue(frame + bytes, bitsPerSample)) / 2;
        else
            amplitude = std::abs(SampleValue(frame, bitsPerSample));
        // An amplitude of 16384 gives 16 rows each way, whatever the strip's height; the limits
        // below cut off the excess.
        const int32_t h = amplitude * 4 / 4096;
        const int32_t top = std::max(0, height_ / 2 - h);
        // The extra row makes silence a one-pixel line.
        const int32_t bottom = std::min(height_, height_ / 2 + h + 1);
        for (int32_t y = top; y < bottom; ++y) pixels_[size_t(y) * size_t(width_) + x] = kWaveStripWave;
    }
}

int64_t WaveStripStartSample(int32_t offsetMs, int64_t frame, long double frameRate,
                             uint32_t sampleRate) {
    // 500 ms and frame 30 at 30 fps and 48000 Hz give 1.5 s, sample 72000. A negative offset can
    // make the result negative.
    return static_cast<int64_t>(
        std::trunc((offsetMs / 1000.0L + frame / frameRate) * static_cast<long double>(sampleRate)));
}

int64_t WaveStripSampleCount(long double frameRate, uint32_t sampleRate) {
    return static_cast<int64_t>(std::trunc(sampleRate / frameRate));
}
