// The ZoomSearch and RGBZoomSearch families: table-driven searches along FrameSearchOrder, first
// at quarter resolution, then at full resolution around the coarse result and around the block's
// own position. Templates over a kernel set K; see SearchStages.h for why they have internal
// linkage.
#pragma once

#include "SearchStages.h"

namespace motionsearch {
namespace {

// Finds the position in the reference picture that best matches the block at x, y. Each method
// measures the block's own position first and skips the search on a cost of 0. Otherwise a
// quarter-size match picks an entry of FrameSearchOrder, and full-size stages look around that
// entry and around the own position; the field version takes the own position first. The stages
// share best, posX and posY by reference, so each starts from what the one before it found.
// FinishBlock is called on every path, even when nothing was searched.
template <class K>
struct ZoomSearches {
    // ZoomSearch_FrameSearch and ZoomSearch_FieldSearch_Frame.
    static void FrameSearch(const TZoomSearchParams* p, int32_t x, int32_t y,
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
        if (cost0 > 0) {
            const intptr_t qPitch = p->quarterPitch;
            const int32_t qx = x >> 2;
            const int32_t qy = y >> 2;
            const uint16_t* curQ = QuarterBlock(p->curQuarter, qPitch, qx, qy);
            const int32_t chosen =
                CoarseFrameStage<K>(curQ, p->refQuarter, qPitch, qx, qy, p->coarseCount,
                                    p->quarterMaxX, p->quarterMaxY, kCoarseGoodEnough);
            // One quarter-size step is four full-size pixels: x = 16 gives qx = 4, and an entry
            // with dx = -1 gives coarseX = 4 * 3 = 12. The shift drops the low two bits of x, so
            // coarseX is a multiple of 4 whatever x is.
            const int32_t coarseX = 4 * (qx + FrameSearchOrder.entry[chosen].dx);
            const int32_t coarseY = 4 * (qy + FrameSearchOrder.entry[chosen].dy);
            // FrameTableStageGrid returns whether it has done this stage itself. On false
            // TableStage covers the same centre, table range and limits, so the arguments of the
            // two calls must be kept alike.
            if (!FrameTableStageGrid<K>(cost.curBlock, p->refLuma, pitch, coarseX, coarseY, 0,
                                        p->fineCount, p->maxX, p->maxY, best, posX, posY)) {
                TableStage(FrameSearchOrder.entry, coarseX, coarseY, 0, p->fineCount, p->maxX,
                           p->maxY, best, posX, posY, frameCost);
            }
            // A coarse result equal to the own position would put this stage on the same centre as
            // the last one, so it is left out. The grid call must stay last in the condition: it
            // does the work, and the skipping version runs only when it returns false.
            if (best > 0 && (coarseX != x || coarseY != y) &&
                !FrameTableStageGrid<K>(cost.curBlock, p->refLuma, pitch, x, y, 1, p->refineCount,
                                        p->maxX, p->maxY, best, posX, posY)) {
                // The stage above ran to its end (it stops only at a cost of 0).
                TableStageSkippingDone(FrameSearchOrder.entry, x, y, 1, p->refineCount, coarseX,
                                       coarseY, p->fineCount, p->maxX, p->maxY, best, posX, posY,
                                       frameCost);
            }
        }
        FinishBlock<K, false>(cost.curBlock, p->refLuma, pitch, x, y, posX, posY, best, cost0,
                              p->maxHalfX, p->maxHalfY,
                              {0, 256, p->alwaysHalfPel, p->halfPelEnabled}, result);
    }

    // Reverses the stages of FrameSearch: the own position first, then a quarter-size match, and
    // that only while the cost is above 0. fieldQuarter is the quarter-size picture of the current
    // field, while p supplies both reference fields.
    static void FieldSearchField(const TZoomSearchParams* p, const uint16_t* fieldQuarter,
                                 int32_t x, int32_t y, int32_t field, TMotionSearchResult* result) {
        const intptr_t pitch = p->pitch;
        // For y = 32 and field 1 the current block starts at row 33, while the candidate positions
        // still count from y = 32.
        const LumaCost<K> cost{p->curLuma + (y + field) * pitch + x, p->refLuma, pitch};
        const auto fieldCost = [&](int32_t cx, int32_t cy, uint32_t bound) {
            return cost.Field(cx, cy, bound);
        };
        const int32_t cost0 = cost.Field(x, y);
        int32_t best = cost0;
        int32_t posX = x;
        int32_t posY = y;
        if (cost0 > 0) {
            // Around the block's own position first; an odd dy is the other reference field.
            TableStage(FrameSearchOrder.entry, x, y, 1, p->fieldRefineCount, p->maxX, p->maxY, best,
                       posX, posY, fieldCost);
            if (best > 0) {
                const intptr_t qPitch = p->quarterPitch;
                const int32_t qx = x >> 2;
                const int32_t qy = y >> 2;
                const uint16_t* curQ = QuarterBlock(fieldQuarter, qPitch, qx, qy);
                const int32_t chosen = CoarseStage(
                    FrameSearchOrder.entry, qx, qy, 1, p->fieldCoarseCount, p->quarterMaxX,
                    p->quarterMaxY, kCoarseGoodEnough, [&](int32_t cx, int32_t cy, uint32_t) {
                        uint32_t a;
                        uint32_t b;
                        K::Ssd4x4Pair(curQ, QuarterBlock(p->refQuarterTop, qPitch, cx, cy),
                                      QuarterBlock(p->refQuarterBottom, qPitch, cx, cy), qPitch, &a,
                                      &b);
                        // Both reference fields are compared at once and the lower sum stands for
                        // the position: a = 90 and b = 40 give 40. Which field it came from is not
                        // kept; the full-size stage settles that by the rows it tries.
                        return static_cast<int32_t>(a < b ? a : b);
                    });
                // The coarse stage leaves best alone, so it is still above 0 here.
                TableStage(FrameSearchOrder.entry, 4 * (qx + FrameSearchOrder.entry[chosen].dx),
                           4 * (qy + FrameSearchOrder.entry[chosen].dy), 0, p->fieldFineCount,
                           p->maxX, p->maxY, best, posX, posY, fieldCost);
            }
        }
        FinishBlock<K, true>(cost.curBlock, p->refLuma, pitch, x, y, posX, posY, best, cost0,
                             p->maxHalfX, p->maxY, {0, 128, p->alwaysHalfPel, p->halfPelEnabled},
                             result);
    }
};

// Chooses the position by colour, then hands over to luma. The sums of the two cannot be compared,
// so best from the RGB stages is not passed to FinishBlock.
template <class K>
struct RgbZoomSearches {
    static void FrameSearch(const TRGBZoomSearchParams* p, int32_t x, int32_t y,
                            TMotionSearchResult* result) {
        const intptr_t rgbPitch = p->rgbPitch;
        // A pixel is three bytes, so x = 32 starts 96 bytes into the row, and the 48 bytes of
        // SadRgb48x16 are 16 pixels.
        const uint8_t* curRgb = p->curRgb + y * rgbPitch + 3 * x;
        const auto rgbCost = [&](int32_t cx, int32_t cy, uint32_t bound) {
            return static_cast<int32_t>(
                K::SadRgb48x16(curRgb, p->refRgb + cy * rgbPitch + 3 * cx, rgbPitch, bound));
        };
        const int32_t rgb0 = rgbCost(x, y, kNoBound);
        int32_t best = rgb0;
        int32_t posX = x;
        int32_t posY = y;
        if (rgb0 > 0) {
            const intptr_t qPitch = p->rgbQuarterPitch;
            const int32_t qx = x >> 2;
            const int32_t qy = y >> 2;
            // The quarter-size samples are 16 bits wide, so for x = 32 the offset of 3 * 8 = 24
            // counts samples, not bytes.
            const uint16_t* curQ = Row(p->curRgbQuarter, qPitch, qy) + 3 * qx;
            // Only an exact match ends the RGB coarse stage early.
            const int32_t chosen = CoarseStage(
                FrameSearchOrder.entry, qx, qy, 0, p->coarseCount, p->quarterMaxX, p->quarterMaxY,
                0, [&](int32_t cx, int32_t cy, uint32_t bound) {
                    return static_cast<int32_t>(K::SsdRgb12x4(
                        curQ, Row(p->refRgbQuarter, qPitch, cy) + 3 * cx, qPitch, bound));
                });
            const int32_t coarseX = 4 * (qx + FrameSearchOrder.entry[chosen].dx);
            const int32_t coarseY = 4 * (qy + FrameSearchOrder.entry[chosen].dy);
            TableStage(FrameSearchOrder.entry, coarseX, coarseY, 0, p->fineCount, p->maxX, p->maxY,
                       best, posX, posY, rgbCost);
            if (best > 0 && (coarseX != x || coarseY != y)) {
                TableStage(FrameSearchOrder.entry, x, y, 1, p->fineCount, p->maxX, p->maxY, best,
                           posX, posY, rgbCost);
            }
        }
        // The encoder codes luma: refine and report on luma around the RGB result.
        const intptr_t pitch = p->pitch;
        const LumaCost<K> luma{p->curLuma + y * pitch + x, p->refLuma, pitch};
        // Both positions are measured again on luma. lumaBest can come out above cost0, because
        // the best RGB match need not be the best luma match.
        const int32_t lumaBest = luma.Frame(posX, posY);
        const int32_t cost0 = luma.Frame(x, y);
        FinishBlock<K, false>(luma.curBlock, p->refLuma, pitch, x, y, posX, posY, lumaBest, cost0,
                              p->maxHalfX, p->maxHalfY,
                              {0, 256, p->alwaysHalfPel, p->halfPelEnabled}, result);
    }
};

}  // namespace
}  // namespace motionsearch
