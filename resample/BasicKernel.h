// The inner loop of the basic engine's table mode at linear interpolation: the left (lane 0) and
// right (lane 1) sums of two outputs. Each lane does exactly what the scalar loop does, in the same
// order, so the sums are bit-identical to it; the table position (table step x distance) must stay
// below 2^31, which the caller checks, because it is converted in 32 bits.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace resample {

// h points at table entry 0 (entry -1 and two padding entries behind exist); x is the input with
// outputs 0 and 1 between x[i0], x[i0 + 1] and x[i1], x[i1 + 1] at fractions phi0 and phi1; w taps
// per side.
using BasicPairKernelFn = void (*)(const double* h, double tableStep, const double* x, int32_t i0,
                                   double phi0, int32_t i1, double phi1, int32_t w,
                                   __m128d& sums0, __m128d& sums1);

namespace sse2 {
void LinearPairSums(const double* h, double tableStep, const double* x, int32_t i0, double phi0,
                    int32_t i1, double phi1, int32_t w, __m128d& sums0, __m128d& sums1);
}
namespace avx2 {
void LinearPairSums(const double* h, double tableStep, const double* x, int32_t i0, double phi0,
                    int32_t i1, double phi1, int32_t w, __m128d& sums0, __m128d& sums1);
}

// The AVX2 build where the processor has it, else the SSE2 one.
BasicPairKernelFn SelectBasicPairKernel();

}  // namespace resample
