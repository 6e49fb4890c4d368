// The encoder's model of the decoder's video buffer (VBV): it gives every picture header its
// vbv_delay, puts zero stuffing before pictures that would leave the buffer too full, and bounds
// each picture's bit target so that the picture fits. Fullness is in bytes, time in 90 kHz ticks.
// Underflow and overflow are counted and reported through the log callback; nothing raises.
// One thread at a time; copyable (a trial encode works on a copy with Trial set).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/video/VideoEncodeConfig.h"

struct TVBVModelSettings {
    double MaxBitRate = 0;   // bit/s
    double MinBitRate = 0;   // bit/s; 0 = no minimum
    double BufferSize = 0;   // bytes (V)
    double InitialFullness = 0;  // bytes
    double StreamRate = 30;  // pictures per second of frame_rate_code (S)
    bool ConstantRate = false;   // CBR and realtime CBR
    bool EnablePadding = false;
};

// One picture header's view of the buffer, kept when tracing is on.
struct TVBVTraceEntry {
    double Clock;          // 90 kHz ticks after the picture's arrival period
    double FullnessBefore; // bytes, after the previous picture's bits left the buffer
    double Fullness;       // bytes, after this period's arrivals
    int64_t Bits;          // bits since the previous picture header
    int64_t StuffedBits;   // stuffing this picture added
    uint16_t VBVDelay;
};

class TVBVModel {
  public:
    explicit TVBVModel(const TVBVModelSettings& settings);

    // Restarts at the bit position Start (a pass start).
    void Reset(int64_t start);

    // Step at a picture header of a picture of Fields fields and PictType (0 I, 1 P, 2 B):
    // the previous bits leave the buffer, this period's arrive; returns vbv_delay.
    uint16_t PictureDelay(int64_t bitPosition, int32_t fields, uint8_t pictType);

    // Zero stuffing before a picture, written when the buffer would otherwise stay above
    // V - 512 bytes; returns the bits written.
    int64_t StuffBeforePicture(TLargeBitStreamWriter& w, int32_t fields, uint8_t pictType);

    // Bounds Target (and Secondary when above 0) so that the picture fits; may write stuffing.
    void BoundTargets(TLargeBitStreamWriter& w, int32_t fields, uint8_t pictType,
                      int32_t& target, int32_t& secondary);

    double Fullness() const { return fullness_; }
    double Clock() const { return clock_; }
    int32_t Violations() const { return violations_; }

    bool Trial = false;  // no counting or logging
    bool TraceEnabled = false;
    std::vector<TVBVTraceEntry> Trace;
    std::function<void(const std::string&)> Log;

  private:
    double Duration(int32_t fields, uint8_t pictType, bool store);
    double Arrivals(double duration, double rate) const;

    TVBVModelSettings s_;
    double clock_ = 0;
    double anchorDuration_ = 0;
    int64_t previousPosition_ = 0;
    double fullness_ = 0;
    int32_t violations_ = 0;
    int64_t stuffedSinceHeader_ = 0;
};

// The model's settings for a checked configuration (initial fullness from the derived one).
TVBVModelSettings VBVSettingsFor(const TMPEGVideoEncoder_DerivedConfig& d);
