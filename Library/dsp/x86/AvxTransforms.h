// Eight-lane (AVX) versions of the SSE and SSE2 sets' single-precision transforms, with the
// same results as dsp::sse::ForwardDCT, ForwardDCT_FloatOut and InverseDCT. The tables take
// them when Available() (the processor and the system support AVX); callers never reach them
// directly otherwise.
#pragma once

#include <cstdint>

namespace dsp::avx {

bool Available();
void ForwardDCT(int16_t* block);
void ForwardDCT_FloatOut(float* dst, const int16_t* src);
void InverseDCT(int16_t* block);

}  // namespace dsp::avx
