// Ghost-reduction and edge kernels: in-place steps of the colour-correction machine on a 24-bit
// picture, treating the three bytes of a pixel alike.
//
// A power c (clamped to -128..127; 0 returns at once) scales a value v by c x v / 256. Processor
// sets with groups (GroupBytes) scale the bytes of whole groups as the high half of the signed
// 16-bit product of v with c x 256, which rounds toward minus infinity; the remaining bytes, and
// every byte of the byte loop, divide c x v by 256 truncating toward zero. Groups run from the
// start of the bytes a kernel changes in a row, except for GhostShift with a positive shift,
// which works from the row's end and so leaves its remaining bytes at the start.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/filter/FilterImage.h"

namespace filter {

enum class TGhostMode : uint8_t { Edge = 0, Luminance = 1 };

// Adds the picture shifted by Shift pixels (partner of pixel x: x - Shift), scaled by Power.
void GhostShift(const TFilterImage& target, int32_t shift, int32_t power, TKernelSet set);

// Adds the scaled difference between pixels x - Shift + 1 and x - Shift.
void EdgeShift(const TFilterImage& target, int32_t shift, int32_t power, TKernelSet set);

// Adds the shifted row (Luminance) or its horizontal differences (Edge), blurred by a tent of
// radius Blur (0 to 5; larger values act as 5).
void GhostReduceBlurred(const TFilterImage& target, TGhostMode mode, int32_t shift, int32_t power,
                        int32_t blur, TKernelSet set);

// Scales each of the first LineCount columns by a gain from LineMap (one float per column) and
// LinePower. Gains is the caller's scratch (three 16-bit gains per column), grown as needed.
void VerticalLineGhost(const TFilterImage& target, int32_t linePower, const float* lineMap,
                       int32_t lineCount, std::vector<uint16_t>& gains);

// Adds the scaled difference of each row to the row one above (two above in field mode).
void EdgeVertical(const TFilterImage& target, int32_t power, bool fieldMode, TKernelSet set);

}  // namespace filter
