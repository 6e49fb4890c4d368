// Byte shuffles of the motion-adaptive deinterlace kernels, for processors with SSSE3 (the
// kernels check at run time and otherwise use the plain loops in MotionKernels.cpp). Both
// read and write exactly the bytes the plain loops do.
#pragma once

#include <cstdint>

namespace filter::ssse3 {

// A row of Width BGR pixels into blue, green and red planes of 16-bit values.
void SplitPlanes(const uint8_t* row, int32_t width, int16_t* b, int16_t* g, int16_t* r);
// Out[3 i], Out[3 i + 1], Out[3 i + 2] := 255 where Mask[i] is non-zero, else 0.
void ExpandMask3(const uint8_t* mask, int32_t width, uint8_t* out);

}  // namespace filter::ssse3
