// The 8x8 transforms of the plain set (table entries 87..91).
//
// Frequency-block layout: element [h][v] (index h * 8 + v) of a coefficient block holds the
// coefficient of horizontal frequency h and vertical frequency v, the transpose of the usual
// layout. Every forward transform writes it, the inverse transform reads it, and quantiser
// matrices and scan orders that index a frequency block must use it too. Spatial blocks use the
// usual layout, element [y][x] = row y, column x.
//
// Scaling is MPEG's DCT-II: F(v,h) = 1/4 C(v) C(h) sum f(y,x) cos((2y+1)v pi/16)
// cos((2x+1)h pi/16), C(0) = 1/sqrt 2, else 1; a flat block of value a gives DC 8a.
//
// - ForwardDCT: integer flow graph with 13-bit constants; every descaling truncates toward
//   zero (no rounding offset), in place.
// - ForwardDCT_Float: the same flow in single precision; the last step of each output is formed
//   in extended precision and truncated toward zero to 16 bits, in place.
// - ForwardDCT_FloatOut: as ForwardDCT_Float but the outputs stay floats; Src is not changed.
// - InverseDCT: integer Chen-Wang factorisation with the all-zero shortcut per row and column,
//   in place; results are not clamped (callers clamp when they add to a prediction). It meets
//   the IEEE 1180 accuracy limits for coefficients of spatial blocks within -300..300.
// - InverseDCT_DC(DC): every sample of InverseDCT of a block whose only non-zero coefficient is
//   DC: (DC * 8 + 32) >> 6.
//
// Inputs are expected within the encoder's ranges (spatial values -255..255, coefficients
// -2048..2047); nothing is checked. All routines are re-entrant.
#pragma once

#include <cstdint>

namespace dsp {

// Position of the coefficient of horizontal frequency h and vertical frequency v.
constexpr int FrequencyIndex(int h, int v) { return h * 8 + v; }

}  // namespace dsp
