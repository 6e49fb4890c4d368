// The two passes of the resizer's filter path, per processor set. Each applies contribution
// lists to one output row: Sum = sum of weight x byte, result clamp(Sum >> 14, 0, 255) (equal
// to division toward zero followed by the clamp, since negative sums clamp to 0 either way).
// Format 1 (4 bytes, 3 channels) leaves the fourth byte of each destination pixel as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filter {

struct TResizePasses {
    // One row: for output pixel x, taps count[x] from source pixel first[x] with weights
    // weights[start[x] ..]. Reads only the source pixels the lists name.
    void (*Horizontal)(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t dstWidth,
                       const int32_t* first, const int32_t* count, const int32_t* start,
                       const int32_t* weights, uint8_t format);
    // One row of `bytes` bytes: taps rows src, src + pitch, ... with weights w[0 .. taps).
    void (*Vertical)(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch, const int32_t* w,
                     int32_t taps, int32_t bytes, uint8_t format);
};

enum class TResizeSet : uint8_t { Plain, SSE2, AVX2 };

// The passes of a set; the SIMD sets need weights within int16 (the caller checks
// TResizeContributions::FitsInt16 and takes the plain passes otherwise).
const TResizePasses& ResizePasses(TResizeSet set);
// The best set of this processor, or Plain when the active flags mask SSE2 off.
TResizeSet ActiveResizeSet();
bool ResizeSetAvailable(TResizeSet set);
// Forces a set (tests, benchmarks); pass ActiveResizeSet() to go back.
void SetResizeSet(TResizeSet set);
TResizeSet CurrentResizeSet();

namespace ref {
extern const TResizePasses kResizePasses;
}
namespace sse2 {
extern const TResizePasses kResizePasses;
}
namespace avx2 {
extern const TResizePasses kResizePasses;  // the vertical pass; the horizontal one is SSE2's
bool Available();
}

}  // namespace filter
