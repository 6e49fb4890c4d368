// The rate and bit-depth step of the ACM resampler: PCM of one channel layout at one rate and
// depth (8 or 16 bits) to another rate and depth, served by output position the way the
// system's conversion streams serve it. Reading straight on converts each source block once; a
// position behind the converted window or more than 0.1 s beyond it restarts conversion 0.4 s
// before the target, so the filter has settled when the wanted frames come. Past the end of
// the source the converter pads with silence up to TotalSamples.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Library/wave/WaveExtensibleTypes.h"

struct SwrContext;

class TPCMRateConverter {
  public:
    // Sets Done to the source frames put at Buffer (at most Count, from Position on).
    using ReadEvent = std::function<void(int32_t Count, int64_t Position, void* Buffer, int32_t& Done)>;

    // Raises EPCMAudioResamplerError "This audio format is not supported." unless both formats
    // are PCM with 8 or 16 bits and the same channel count (1 or 2).
    TPCMRateConverter(const WAVEFORMATEX& source, int64_t sourceFrames, const WAVEFORMATEX& dest);
    ~TPCMRateConverter();
    TPCMRateConverter(const TPCMRateConverter&) = delete;
    TPCMRateConverter& operator=(const TPCMRateConverter&) = delete;

    // round(source bytes / bytes per second x dest rate).
    int64_t TotalSamples() const { return totalSamples_; }
    // Up to count frames (and BufferBytes worth) at position into buffer; got is what was written.
    bool ReadSamples(void* buffer, int32_t bufferBytes, int32_t& got, int64_t count,
                     int64_t position);

    ReadEvent OnRead;

  private:
    void Reseek(int64_t position);
    void FillWindow();

    WAVEFORMATEX source_{};
    WAVEFORMATEX dest_{};
    int64_t sourceFrames_ = 0;
    int64_t totalSamples_ = 0;
    SwrContext* swr_ = nullptr;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> window_;
    int32_t windowCapacity_ = 0;  // frames
    int64_t windowStart_ = 0;
    int32_t windowCount_ = 0;
    int64_t sourcePosition_ = 0;  // frames
    bool flushed_ = false;
    bool converted_ = false;
};
