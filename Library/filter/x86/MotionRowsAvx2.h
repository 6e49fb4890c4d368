// The distance rows of the motion-adaptive deinterlace kernels sixteen pixels at a time, for
// processors with AVX2 (chosen at run time). Results equal the SSE2 form in MotionKernels.cpp.
#pragma once

#include <cstdint>

namespace filter::avx2 {

// 9 dR^2 + 16 dG^2 + 4 dB^2 of two planar rows (blue, green, red planes of Width values each)
// stored into Out (Merge 0) or merged into it by maximum (1) or minimum (2).
void Distances(const int16_t* p, const int16_t* q, int32_t width, int32_t* out, int merge);

}  // namespace filter::avx2
