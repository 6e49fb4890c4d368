// The FastSearch and FastZoomSearch families: logarithmic grid searches around the block's own
// position (FastSearch) or around the area a quarter-resolution grid search found (FastZoomSearch).
// Templates over a kernel set K; see SearchStages.h for why they have internal linkage.
#pragma once

#include "SearchStages.h"

namespace motionsearch {
namespace {

// A block that matches this well at the zero vector is not searched by FastZoomSearch.
constexpr int32_t kFastZoomSkipCost = 64;

// Each search keeps a running triple of best cost and position, seeded with the block's own
// position. GridSearch may improve it, and FinishBlock turns it into the result. Positions are
// absolute luma coordinates throughout, so the block's x and y go to FinishBlock as well.
template <class K>
struct FastSearches {
    // Shared by FastSearch_FrameSearch (T = 0) and FastSearch_FieldSearch_Frame (T = 128).
    static void Frame(const TFastSearchParams* p, int32_t x, int32_t y, int32_t threshold,
                      TMotionSearchResult* result) {
        // Widened before the multiplication below, so that y * pitch is computed at pointer width
        // rather than in 32 bits.
        const intptr_t pitch = p->pitch;
        const LumaCost<K> cost{p->curLuma + y * pitch + x, p->refLuma, pitch};
        const int32_t cost0 = cost.Frame(x, y);
        int32_t best = cost0;
        int32_t bx = x;
        int32_t by = y;
        // A sum of absolute differences cannot fall below 0, so an exact match skips the grid and
        // keeps the seeded position.
        if (cost0 > 0) {
            // The bound lets a losing candidate stop early. Its returned cost may then be a
            // partial sum, good for rejection but not as a true cost.
            GridSearch<false>(
                bx, by, best, p->frameRange, p->maxX, p->maxY,
                [&](int32_t cx, int32_t cy, uint32_t bound) { return cost.Frame(cx, cy, bound); });
        }
        FinishBlock<K, false>(cost.curBlock, p->refLuma, pitch, x, y, bx, by, best, cost0,
                              p->maxHalfX, p->maxHalfY,
                              {threshold, 256, p->alwaysHalfPel, p->halfPelEnabled}, result);
    }

    static void FrameSearch(const TFastSearchParams* p, int32_t x, int32_t y,
                            TMotionSearchResult* result) {
        Frame(p, x, y, 0, result);
    }

    // Field-mode encoding never refines a frame vector whose cost is 128 or less.
    static void FieldSearchFrame(const TFastSearchParams* p, int32_t x, int32_t y,
                                 TMotionSearchResult* result) {
        Frame(p, x, y, 128, result);
    }

    // The current block starts at line y + field, while the reference start is line y for either
    // field. Candidate rows count frame lines, so the parity of the row found tells which
    // reference field it lies in.
    static void FieldSearchField(const TFastSearchParams* p, int32_t x, int32_t y, int32_t field,
                                 TMotionSearchResult* result) {
        const intptr_t pitch = p->pitch;
        const LumaCost<K> cost{p->curLuma + (y + field) * pitch + x, p->refLuma, pitch};
        const int32_t cost0 = cost.Field(x, y);
        int32_t best = cost0;
        int32_t bx = x;
        int32_t by = y;
        if (cost0 > 0) {
            GridSearch<false>(
                bx, by, best, p->fieldRange, p->maxX, p->maxY,
                [&](int32_t cx, int32_t cy, uint32_t bound) { return cost.Field(cx, cy, bound); });
        }
        FinishBlock<K, true>(cost.curBlock, p->refLuma, pitch, x, y, bx, by, best, cost0,
                             p->maxHalfX, p->maxY, {0, 128, p->alwaysHalfPel, p->halfPelEnabled},
                             result);
    }
};

template <class K>
struct FastZoomSearches {
    // FastZoomSearch_FrameSearch and FastZoomSearch_FieldSearch_Frame.
    static void FrameSearch(const TFastZoomSearchParams* p, int32_t x, int32_t y,
                            TMotionSearchResult* result) {
        const intptr_t pitch = p->pitch;
        const LumaCost<K> cost{p->curLuma + y * pitch + x, p->refLuma, pitch};
        const auto frameCost = [&](int32_t cx, int32_t cy, uint32_t bound) {
            return cost.Frame(cx, cy, bound);
        };
        const int32_t cost0 = cost.Frame(x, y);
        int32_t best = cost0;
        int32_t posX = x;
        int32_t posY = y;
        const intptr_t qPitch = p->quarterPitch;
        // Block positions are multiples of 16, so the shift is exact: x = 48 gives quarter column
        // 12.
        const uint16_t* curQ = QuarterBlock(p->curQuarter, qPitch, x >> 2, y >> 2);
        FastZoomWalk<false>(
            x, y, cost0, kFastZoomSkipCost,
            {p->coarseRange, p->fineRange, p->quarterMaxX, p->quarterMaxY, p->maxX, p->maxY}, [] {},
            [&](int32_t cx, int32_t cy, uint32_t) {
                // The kernel takes no bound, so the walk's bound is ignored and the cost is exact.
                // The largest sum, 16 * 4080 * 4080 = 266342400, fits a signed 32-bit word.
                return static_cast<int32_t>(
                    K::Ssd4x4(curQ, QuarterBlock(p->refQuarter, qPitch, cx, cy), qPitch));
            },
            frameCost, best, posX, posY);
        FinishBlock<K, false>(cost.curBlock, p->refLuma, pitch, x, y, posX, posY, best, cost0,
                              p->maxHalfX, p->maxHalfY,
                              {0, 256, p->alwaysHalfPel, p->halfPelEnabled}, result);
    }

    static void FieldSearchField(const TFastZoomSearchParams* p, const uint16_t* fieldQuarter,
                                 int32_t x, int32_t y, int32_t field, TMotionSearchResult* result) {
        const intptr_t pitch = p->pitch;
        const LumaCost<K> cost{p->curLuma + (y + field) * pitch + x, p->refLuma, pitch};
        const auto fieldCost = [&](int32_t cx, int32_t cy, uint32_t bound) {
            return cost.Field(cx, cy, bound);
        };
        // The start compares the same lines of both reference fields; a tie goes to the bottom.
        const int32_t topCost = cost.Field(x, y);
        const int32_t bottomCost = cost.Field(x, y + 1);
        int32_t posX = x;
        int32_t posY = topCost < bottomCost ? y : y + 1;
        const int32_t cost0 = topCost < bottomCost ? topCost : bottomCost;
        int32_t best = cost0;
        const intptr_t qPitch = p->quarterPitch;
        const uint16_t* curQ = QuarterBlock(fieldQuarter, qPitch, x >> 2, y >> 2);
        FastZoomWalk<true>(
            x, y, cost0, kFastZoomSkipCost,
            {p->fieldCoarseRange, p->fieldFineRange, p->quarterMaxX, p->quarterMaxY, p->maxX,
             p->maxY},
            [] {},
            [&](int32_t cx, int32_t cy, uint32_t) {
                uint32_t a;
                uint32_t b;
                K::Ssd4x4Pair(curQ, QuarterBlock(p->refQuarterTop, qPitch, cx, cy),
                              QuarterBlock(p->refQuarterBottom, qPitch, cx, cy), qPitch, &a, &b);
                // A quarter position scores as its better field. The walk receives no sign of
                // which one won, so only the luma costs can settle the line parity.
                return static_cast<int32_t>(a < b ? a : b);
            },
            fieldCost, best, posX, posY);
        FinishBlock<K, true>(cost.curBlock, p->refLuma, pitch, x, y, posX, posY, best, cost0,
                             p->maxHalfX, p->maxY, {0, 256, p->alwaysHalfPel, p->halfPelEnabled},
                             result);
    }
};

}  // namespace
}  // namespace motionsearch
