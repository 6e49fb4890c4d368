// Scalar definitions of the results where an instruction-set layer deviates from the plain set
// by contract. They are never in a table by themselves: they define, bit for bit, what the
// faster routines of those layers must return, and the check harness compares against them.
#pragma once

#include <cstdint>

struct TYUVColorConvertTables;

namespace dsp::ref {

// SAD16x16_HalfHV / SAD16x8_HalfHV of the MMX-extension, SSE and SSE2 sets: the diagonal sample
// is avg(avg(r[x], r[x+1]), avg(r[x+s], r[x+s+1])) with avg(a, b) = (a + b + 1) >> 1.
uint32_t SAD16x16_HalfHV_ThreeStep(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfHV_ThreeStep(const uint8_t* cur, const uint8_t* ref, int32_t stride);

// UYVYToYUV420 / YUY2ToYUV420 of the MMX and later sets: the chroma of a row pair is the
// truncating average (a + b) >> 1 instead of the plain set's rounded one.
void UYVYToYUV420_Truncating(uint8_t* picture, int32_t width, int32_t height, int32_t picturePitch,
                             uint8_t* planeY, uint8_t* planeCb, uint8_t* planeCr, int32_t pitchY,
                             int32_t pitchC, const TYUVColorConvertTables* tables, bool interlaced);
void YUY2ToYUV420_Truncating(uint8_t* picture, int32_t width, int32_t height, int32_t picturePitch,
                             uint8_t* planeY, uint8_t* planeCb, uint8_t* planeCr, int32_t pitchY,
                             int32_t pitchC, const TYUVColorConvertTables* tables, bool interlaced);

}  // namespace dsp::ref
