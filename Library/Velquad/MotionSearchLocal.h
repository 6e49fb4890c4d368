// Internal declarations shared by the search sources of both builds: the search-order table, the
// per-instruction-set tables of searches and cost kernels, and how an export picks its table.
#pragma once

#include <cstdint>

#include "MotionSearchLib.h"

namespace motionsearch {

struct SearchOffset {
    int32_t dx;
    int32_t dy;
};

// A plain array rather than std::array: the searches are compiled once per instruction set, and
// no inline function shared between those sources may be used (the linker keeps one copy).
struct SearchOrderTable {
    SearchOffset entry[kSearchOrderSize];
};

// FrameSearchOrder: entry 0 is (0, 0); ring r (1 ... 31) follows with its top row left to right,
// then the pairs (-r, dy), (r, dy) for the inner rows top to bottom, then its bottom row. The
// first (2r + 1)^2 entries are exactly the square of radius r. Filled when the library loads;
// BuildFrameSearchOrder (called by Initialize) rewrites the same values.
extern SearchOrderTable FrameSearchOrder;
void BuildFrameSearchOrder();

// The thirteen searches of one instruction set.
struct SearchTable {
    TFastSearchProc fastSearchFrame;
    TFastSearchProc fastSearchFieldFrame;
    TFastSearchFieldProc fastSearchFieldField;
    TFastZoomSearchProc fastZoomSearchFrame;
    TFastZoomSearchProc fastZoomSearchFieldFrame;
    TFastZoomSearchFieldProc fastZoomSearchFieldField;
    TZoomSearchProc zoomSearchFrame;
    TZoomSearchProc zoomSearchFieldFrame;
    TZoomSearchFieldProc zoomSearchFieldField;
    TRGBZoomSearchProc rgbZoomSearchFrame;
    TMotionEstimateSearchProc motionEstimateFrame;
    TMotionEstimateSearchProc motionEstimateFieldFrame;
    TMotionEstimateSearchFieldProc motionEstimateFieldField;
};

// The cost kernels of one instruction set, reachable by pointer for the kernel tests and the
// benchmark. Strides and pitches are in bytes. halfMode: bit 0 horizontal half, bit 1 vertical.
// The sums of absolute differences and the RGB quarter cost are exact below `bound` and otherwise
// return some value at or above it (no more than the exact sum); 0xFFFFFFFF asks for the exact
// sum.
struct KernelTable {
    const char* name;
    uint32_t (*sad16x16)(const uint8_t* cur, const uint8_t* ref, intptr_t stride, uint32_t bound);
    uint32_t (*sad16x8)(const uint8_t* cur, const uint8_t* ref, intptr_t stride, uint32_t bound);
    uint32_t (*sadHalf16x16)(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int halfMode,
                             uint32_t bound);
    uint32_t (*sadHalf16x8)(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int halfMode,
                            uint32_t bound);
    uint32_t (*sadRgb48x16)(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                            uint32_t bound);
    uint32_t (*ssd4x4)(const uint16_t* cur, const uint16_t* ref, intptr_t pitch);
    void (*ssd4x4Pair)(const uint16_t* cur, const uint16_t* refA, const uint16_t* refB,
                       intptr_t pitch, uint32_t* costA, uint32_t* costB);
    uint32_t (*ssdRgb12x4)(const uint16_t* cur, const uint16_t* ref, intptr_t pitch,
                           uint32_t bound);
    // Run kernels of the grid stages (null, width 0, where a set has none): the quarter sums
    // of squares of ssdRunWidth adjacent candidates, and the 16x16 sums of absolute
    // differences of sadGridWidth adjacent candidates of one or two rows.
    int32_t ssdRunWidth;
    void (*ssd4x4Run)(const uint16_t* cur, const uint16_t* ref, intptr_t pitch, int32_t* out);
    int32_t sadGridWidth;
    void (*sad16x16Grid)(const uint8_t* cur, const uint8_t* ref, intptr_t pitch, bool two,
                         int32_t* out0, int32_t* out1);
};

// SSE build (Veltrio): 8 bytes per operation.
const SearchTable& SearchTableSse();
const KernelTable& KernelTableSse();
// SSE2 build (Velquad): 16 bytes per operation.
const SearchTable& SearchTableSse2();
const KernelTable& KernelTableSse2();
// AVX2 kernels for the SSE2 build, chosen at run time when the processor has them.
const SearchTable& SearchTableAvx2();
const KernelTable& KernelTableAvx2();
bool CpuHasAvx2();

}  // namespace motionsearch
