// Quantiser scale values (the divisor applied, 1..112) and the 5-bit quantiser_scale_code of
// slice and macroblock headers, for the linear scale (MPEG-1, and MPEG-2 with q_scale_type 0) and
// MPEG-2's non-linear scale; and the closed-form quality curves of the rate controller.
#pragma once

#include <cstdint>

// The scale of a code 1..31.
int32_t QuantiserScaleOfCode(int32_t code, bool nonLinear);
// The largest code whose scale is <= scale (1 when none is); scale clamped to 1..112.
int32_t QuantiserCodeFloor(int32_t scale, bool nonLinear);
// The smallest code whose scale is >= scale (31 above the largest); scale clamped to 1..112.
int32_t QuantiserCodeCeil(int32_t scale, bool nonLinear);
// 62 (linear) or 112 (non-linear).
int32_t MaxQuantiserScale(bool nonLinear);

// (100 - quality) / 15 + 1: 1 at quality 100, 7.6667 at quality 0.
double CQQualityScale(double quality);
// (x^2 - 1) * 0.62 + 1
double QuantiserCurve(double x);
// e^(0.052697 * quality) * 0.015488 + 0.186
double AutoVBRQualityFactor(double quality);
