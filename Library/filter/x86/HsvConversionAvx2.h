// Eight-pixel forms of the HSV conversions for the wide generic colour routine. A block holds
// three rows of eight 32-bit channel values (channel 0 in Block[0..7], 1 in [8..15], 2 in
// [16..23]); each lane is converted exactly as RGBToHSV and HSVToRGB convert one pixel.
//
// Quotients come from double-precision division, which is exact here: every numerator and
// denominator is below 2^31, so a quotient within a unit of an integer is still told apart from
// it, and truncation gives the integer quotient (toward zero, as 32-bit division does).
#pragma once

#include <cstdint>

namespace filter::x86 {

// Whether this processor runs the eight-pixel forms (and the wide routines that call them).
bool WideColorAvailable();

void RGBToHSV8(int32_t* block);
void HSVToRGB8(int32_t* block);

}  // namespace filter::x86
