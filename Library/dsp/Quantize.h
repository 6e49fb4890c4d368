// Quantisation entries of the plain set (table entries 58..79).
//
// Blocks are frequency blocks (BlockTransforms.h); every table is indexed by the same storage
// position i = 0..63. Tables belong to the caller (the video encoder builds them per quantiser
// scale) and are read only:
//   Divisor   int32  quantiser step of the integer quantiser, in 1/128 of a coefficient
//   Rounding  int32 (1/128 units, integer quantiser) or float (coefficient units)
//   Multiplier float 128 / Divisor for the float quantiser; Weight / 16 (intra) or Weight / 32
//                    (non-intra) for the float inverse quantisers
//   Threshold int16  largest level magnitude forced to zero (dead zone)
//   Weight    int32  matrix weight x quantiser scale, for the integer inverse quantisers
//   Limits    int32 or float, per position, for the MaxLevel group
// Each group exists as an integer and a float routine; the table's Boolean before the group says
// which one callers use (false in the plain set), and the two take different tables.
//
// - MaxLevel: largest over i of ceil(16 * M[i] / Limits[i]), M[i] the largest magnitude at i
//   over Count blocks (Count >= 1 in every set). The float forms return the
//   largest M[i] * Limits[i], at least 0.
// - Quantize: per position, 0 stays 0; v > 0 gives (128 v + Rounding) div Divisor (float:
//   Trunc((v + Rounding) * Multiplier)), set to 0 when <= Threshold; v < 0 mirrors it. Returns
//   the sum of the absolute levels. Levels stay within -4096..4096.
// - Inverse quantisers, MPEG-1 (ISO/IEC 11172-2) and MPEG-2 (13818-2), Dst may equal Src:
//   intra keeps Dst[0] = Src[0] and reconstructs (v W) div 16; non-intra reconstructs every
//   position as ((2v + sign v) W) div 32; MPEG-1 makes an even non-zero result odd toward zero;
//   all clamp to -2048..2047; MPEG-2 then inverts the lowest bit of Dst[63] when the sum of the
//   64 outputs is even (mismatch control). The float forms take Trunc of the same products
//   formed with Multiplier. The _Coef routines reconstruct one non-intra coefficient exactly as
//   the block routines of their standard do (without mismatch control).
// Nothing is checked; all routines are re-entrant.
#pragma once
