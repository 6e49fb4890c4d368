// Planar G, B, R rows of 8-bit samples into the packed rows the video pins deliver: B, G, R
// (RGB24) or B, G, R, 255 (RGB32). The reference routines define the result; the vector ones
// give the same bytes.
#pragma once

#include <cstdint>

namespace dshow {

using TInterleaveRow = void (*)(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                                int32_t width);

namespace ref {
void InterleaveBgr24(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                     int32_t width);
void InterleaveBgr32(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                     int32_t width);
}  // namespace ref

namespace sse2 {
void InterleaveBgr32(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                     int32_t width);
}  // namespace sse2

namespace ssse3 {
void InterleaveBgr24(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                     int32_t width);
}  // namespace ssse3

struct TInterleaveKernels {
    TInterleaveRow Bgr24;
    TInterleaveRow Bgr32;
};

// The reference routines, overridden by the vector ones the processor has; useVector false keeps
// to the references.
TInterleaveKernels InterleaveKernels(bool useVector = true);

}  // namespace dshow
