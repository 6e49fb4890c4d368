// Colour and chroma-format conversion entries of the plain set (table entries 92..114).
//
// Every picture conversion takes (Picture, Width, Height, PicturePitch, PlaneY, PlaneCb,
// PlaneCr, PitchY, PitchC, Tables, Interlaced). Picture is the RGB or packed-YUV picture: the
// source of conversions to planar YUV, the destination of those from it. Tables (the colour
// matrix and range, TYUVColorConvertTables) is read by the RGB conversions only; Interlaced by
// the 4:2:0 conversions only.
//
// Layouts: 24-bit RGB pixels are blue, green, red; 32-bit pixels add a fourth byte that is
// ignored when read and left untouched when written. UYVY pairs are U Y0 V Y1, YUY2 pairs
// Y0 U Y1 V. 4:2:0 and 4:2:2 chroma planes are Width/2 samples wide.
//
// 4:2:0 row pairing: chroma row i belongs to picture rows 2i and 2i+1, or with Interlaced to
// rows 4(i div 2) + (i mod 2) and that row + 2 (the nearest rows of the same field). Only
// complete row pairs are converted.
//
// RGB to YUV: luma (YR[R] + YG[G] + YB[B]) >> 16 for every converted pixel; chroma from the
// truncating average of the components it covers (2x2 for 4:2:0, the pair for 4:2:2, the pixel
// for 4:4:4), Cb = clamp((CbR + CbG + CbB) div 65536), Cr likewise. 4:2:0 leaves out a last odd
// column and row entirely; 4:2:2 converts every luma sample and the chroma of whole pairs.
// YUV to RGB: pixels in pairs (a last odd column is not written), chroma of the pair (and of the
// row pair in 4:2:0, repeated, not interpolated); R = clamp((RCr[Cr] + Y[y]) div 65536) and so on.
//
// Packed to planar: luma copied; 4:2:2 takes U and V of each pair; 4:4:4 writes them twice;
// 4:2:0 averages the U (and V) bytes of the two paired rows rounding up, (a + b + 1) >> 1.
// Conversions to 4:2:0 work in whole groups of 8 pixels, the other 4:2:0 and 4:2:2 ones in
// groups of 4, the 4:4:4 ones in pairs; a remainder of a row is not converted. Planar to packed
// is the reverse; 4:2:0 repeats each chroma row for both rows of its pair.
//
// ChromaDownsampleH (4:4:4 to 4:2:2): Width div 2 outputs per row, taps 228, 70, -37, -21, 11, 5
// around the sample pair (between two luma samples) or, CoSited, 256, 159, -52, 21 around an
// even sample; indices beyond the row take its first or last sample; (sum + 256) / 512
// truncated toward zero and clamped. Src rows are Width bytes apart, Dst rows Width/2.
// ChromaDownsampleV (4:2:2 to 4:2:0), per column of Pitch samples: progressive uses the first
// filter on rows 2i-5 .. 2i+6 (edge rows repeated) for Height div 2 outputs; interlaced filters
// each field with a 12-tap filter into 2 (Height div 4) outputs that keep the fields interleaved.
//
// Nothing is checked; planes and pictures must hold Width x Height samples at their pitches.
// All routines are re-entrant; the tables are read only.
#pragma once

#include "Library/core/ColorTables.h"
