// The batch rate record: the rate-control settings every GOP batch carries from the input stage
// to the analysis (weight allocation) and coding stages (picture targets, quantisers).
//
// A record is always built from zero: fields a step does not set stay 0.
#pragma once

#include <cstdint>

#include "Library/core/EncoderTypes.h"

struct TMPEGVideoBatchRateParams {
    uint8_t Mode = 0;        // a TMPEGVideoEncoder_RateControlMode value
    int32_t MaxRate = 0;     // bit/s
    int32_t MinRate = 0;     // bit/s; 0 or less means none
    int32_t TargetRate = 0;  // average (target) bit/s
    double Quality = 0;      // 0..100 (quality-driven modes)
    double PFactor = 0;      // quality divisor of P pictures; 0 or less means none
    double BFactor = 0;      // quality divisor of B pictures; 0 or less means none
    uint8_t AdaptiveCQ = 0;  // flat macroblocks may lower the constant-quality quantiser
};

// Quality-driven modes (CQ and Realtime_CQ) plan by quality; every other mode by bit rate.
constexpr bool IsQualityRateMode(uint8_t mode) {
    return mode == MPEGVideoEncoder_RateControlMode_CQ ||
           mode == MPEGVideoEncoder_RateControlMode_Realtime_CQ;
}
constexpr bool IsBitRateMode(uint8_t mode) { return !IsQualityRateMode(mode); }
