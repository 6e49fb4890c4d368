// The HSV conversions that generated colour routines call. They equal RGBToHSV and HSVToRGB on
// every input: the two variable divisions of RGBToHSV become multiplications by a table of
// reciprocals that give the same truncated quotients, and HSVToRGB reduces the hue once.
#pragma once

#include <cstdint>

namespace filter::x86 {

// floor(N / D) for 0 <= N <= 16383 x D and 1 <= D <= 16383, the quotients RGBToHSV takes.
uint32_t HsvQuotient(uint32_t n, uint32_t d);

void RGBToHSVFast(int32_t& r, int32_t& g, int32_t& b);
void HSVToRGBFast(int32_t& h, int32_t& s, int32_t& l);

}  // namespace filter::x86
