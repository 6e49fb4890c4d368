// SSSE3 helpers of the RGB to YUV conversions, used when the processor has SSSE3 (checked at
// start-up); results equal those of the SSE2 code they replace.
#pragma once

#include <cstdint>

namespace dsp::ssse3 {

// Splits N 24-bit pixels (blue, green, red) into 16-bit planes; reads exactly 3 N bytes.
void SplitRGB24(const uint8_t* src, int32_t n, int16_t* b, int16_t* g, int16_t* r);

}  // namespace dsp::ssse3
