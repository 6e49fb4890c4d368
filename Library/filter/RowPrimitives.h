// Row primitives of the deinterlace kernels and the picture difference. Each works over N bytes
// of rows (3 bytes a pixel, all bytes alike). Dest may be the same row as Cur (Blur) but never
// overlaps another argument partly.
//
// With avg(a, b) = (a + b + 1) >> 1:
//   Average(a, b)              avg(a, b), exact in every set
//   Blur(above, cur, below)    groups: avg(avg(above, below), cur); other bytes and the byte
//                              loop: (2 cur + above + below + 2) >> 2
//   Interpolate(above, below)  (above + below) >> 1
//   Median(above, below, A, B) the middle of above, below, avg(above, below), A, B
//   ExcessSquares(a, b)        the sum of (|a - b| - 16)^2 over bytes with |a - b| > 16
// Plain MMX groups form their averages as (a >> 1) + (b >> 1) (Average adds (a | b) & 1, which
// makes it exact), and its ExcessSquares covers whole groups only. Bytes after the last whole
// group always take the byte loop's arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/filter/FilterImage.h"

namespace filter {

struct TRowPrimitives {
    void (*Average)(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n);
    void (*Blur)(uint8_t* dest, const uint8_t* above, const uint8_t* cur, const uint8_t* below,
                 size_t n);
    void (*Interpolate)(uint8_t* dest, const uint8_t* above, const uint8_t* below, size_t n);
    void (*Median)(uint8_t* dest, const uint8_t* above, const uint8_t* below, const uint8_t* a,
                   const uint8_t* b, size_t n);
    uint64_t (*ExcessSquares)(const uint8_t* a, const uint8_t* b, size_t n);
};

// The fast routines of a set (the byte loop for TKernelSet::Bytes).
const TRowPrimitives& RowPrimitives(TKernelSet set);

namespace ref {
// The scalar definition of each set's results, bit for bit; the oracle of the checks.
const TRowPrimitives& RowPrimitives(TKernelSet set);

inline uint8_t Avg(int a, int b) { return uint8_t((a + b + 1) >> 1); }
inline uint8_t Med5(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e);
}  // namespace ref

namespace x86 {
// SIMD routines for the three group sets (SSE2 instructions serve the MMX groups too, with the
// MMX sets' arithmetic).
const TRowPrimitives& RowPrimitives(TKernelSet set);
}  // namespace x86

inline uint8_t ref::Med5(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
    // The middle of five: the middle of e and the inner pair of the two pairs' extremes.
    auto mn = [](uint8_t x, uint8_t y) { return x < y ? x : y; };
    auto mx = [](uint8_t x, uint8_t y) { return x < y ? y : x; };
    const uint8_t f = mx(mn(a, b), mn(c, d));
    const uint8_t g = mn(mx(a, b), mx(c, d));
    return mx(mn(e, mx(f, g)), mn(f, g));
}

}  // namespace filter
