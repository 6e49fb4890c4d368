// The two picture measures inverse telecine decides by: how combed a woven picture is and how
// much one field moved between two pictures. Both work on the colour bytes of 24-bit pictures
// (three per pixel), rows counted from the top, with a noise threshold of 16, and return the
// sum of squared excesses divided by 128.
#pragma once

#include <cstdint>

#include "Library/dsp/PixelPrimitives.h"

class TDIB;

namespace ivtc {

inline constexpr uint8_t kMeasureThreshold = 16;

// The picture whose even rows are a's and odd rows are b's: for every inner row and byte x with
// u and d above and below it, max(min(|x-u| + |x-d|, 255) - |u-d| - 16, 0)^2, summed, div 128.
// a and b have the same size and 24 bits; a picture of fewer than 3 rows measures 0.
int64_t CalcInterlacePower(const TPixelPrimitives& table, const TDIB& a, const TDIB& b);

// Over the rows parity, parity + 2, ... (Height div 2 rows): max(|a-b| - 16, 0)^2 summed over
// the bytes, div 128.
int64_t FieldMotionPower(const TPixelPrimitives& table, const TDIB& a, const TDIB& b, int parity);

}  // namespace ivtc
