// Full-scale 32-bit float samples (+-1.0) to 16-bit PCM, for the encoders that take float input.
//
// Every path clamps to [-1, 1], scales by 32768 and rounds half away from zero, then limits to
// -32768..32767 (so +1.0 gives 32767). The three paths give equal results for every finite input;
// a NaN's result is not settled and may differ between them.
#pragma once

#include <cstdint>

// Picks the path by ActiveCPUFlags: SSE2, then SSE, then the plain one. Count < 1 does nothing.
void ConvertFloatToPCM16(int16_t* dest, const float* source, int32_t count);

namespace pcm16 {
namespace ref {
void ConvertFloatToPCM16(int16_t* dest, const float* source, int32_t count);
}
namespace sse {
// One sample at a time, truncating in the MMX unit; clears the MMX state before returning.
void ConvertFloatToPCM16(int16_t* dest, const float* source, int32_t count);
}
namespace sse2 {
// Four samples at a time, the remainder one by one.
void ConvertFloatToPCM16(int16_t* dest, const float* source, int32_t count);
}
}  // namespace pcm16
