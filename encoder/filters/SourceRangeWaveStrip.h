// The source range dialog's audio strip: the sound of the current frame's time drawn as a green
// envelope on dark grey, one 8-bit palette index per pixel (top row first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t kWaveStripBackground = 1;  // palette entry of the dark grey (64, 64, 64)
constexpr uint8_t kWaveStripWave = 128;      // palette entry of the pure green (0, 255, 0)

class TSourceRangeWaveStrip {
  public:
    // A width x height strip (sizes below 1 give an empty one), all background.
    void SetSize(int32_t width, int32_t height);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint8_t Pixel(int32_t x, int32_t y) const { return pixels_[size_t(y) * size_t(width_) + x]; }
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    // 0x00RRGGBB of a palette entry (the two above; black otherwise).
    static uint32_t PaletteColor(uint8_t index);

    void Clear();
    // Draws `delivered` sample frames read for a span of `count` (interleaved PCM of 8, 16 or 32
    // bits, one or two channels): each column shows the amplitude at its sample position.
    void DrawSamples(const uint8_t* samples, int64_t delivered, int64_t count, int32_t channels,
                     int32_t bitsPerSample);

  private:
    int32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
};

// The first sample frame of the current frame's sound, the audio taken offsetMs later.
int64_t WaveStripStartSample(int32_t offsetMs, int64_t frame, long double frameRate,
                             uint32_t sampleRate);
// Sample frames of one video frame.
int64_t WaveStripSampleCount(long double frameRate, uint32_t sampleRate);
