// The MotionEstimateSearch family: a telescopic walk at quarter resolution through every picture
// from the current one to the reference, stepping with the pictures' own neighbour functions,
// then a 64-entry table search on luma around the position reached. Templates over a kernel set
// K; see SearchStages.h for why they have internal linkage.
#pragma once

#include "SearchStages.h"

namespace motionsearch {
namespace {

// Candidates of the first visited picture and of every later one.
constexpr int32_t kWalkFirstCandidates = 64;
constexpr int32_t kWalkCandidates = 32;
constexpr int32_t kFinalCandidates = 64;

// Walks from params->curPicture to params->refPicture and returns the quarter position reached.
// quarterCost(picture, qx, qy) measures the current quarter block against one visited picture.
template <class QuarterCost>
inline void Walk(const TMotionEstimateParams* p, int32_t qx, int32_t qy,
                 const QuarterCost& quarterCost, int32_t& outX, int32_t& outY) {
    const int32_t w = p->walkRange;
    const SearchArea window{qx - w > 0 ? qx - w : 0, qy - w > 0 ? qy - w : 0,
                            qx + w < p->quarterMaxX ? qx + w : p->quarterMaxX,
                            qy + w < p->quarterMaxY ? qy + w : p->quarterMaxY};
    TMotionSearchBufferInfo* picture = p->curPicture;
    const bool forward = p->refPicture->FrameNumber > p->curPicture->FrameNumber;
    TelescopicWalk(
        FrameSearchOrder.entry, qx, qy, window, kWalkFirstCandidates, kWalkCandidates,
        kCoarseGoodEnough,
        [&](int32_t) {
            if (picture == p->refPicture) return false;
            picture = forward ? picture->GetNextBuffer(picture) : picture->GetPrevBuffer(picture);
            return true;
        },
        [&](int32_t cx, int32_t cy, uint32_t) { return quarterCost(picture, cx, cy); }, outX, outY);
}

template <class K>
struct MotionEstimateSearches {
    // Frame forms: FrameSearch (search above 0, stop at 0, M = 256) and FieldSearch_Frame
    // (search above 256, stop at 256, M = 128).
    static void Frame(const TMotionEstimateParams* p, int32_t x, int32_t y, int32_t searchAbove,
                      int32_t margin, TMotionSearchResult* result) {
        const intptr_t pitch = p->pitch;
        const LumaCost<K> cost{p->curLuma + y * pitch + x, p->refLuma, pitch};
        const int32_t cost0 = cost.Frame(x, y);
        int32_t best = cost0;
        int32_t posX = x;
        int32_t posY = y;
        if (cost0 > searchAbove) {
            const intptr_t qPitch = p->quarterPitch;
            const int32_t qx = x >> 2;
            const int32_t qy = y >> 2;
            const uint16_t* curQ = QuarterBlock(p->curQuarter, qPitch, qx, qy);
            int32_t wx;
            int32_t wy;
            Walk(
                p, qx, qy,
                [&](const TMotionSearchBufferInfo* picture, int32_t cx, int32_t cy) {
                    return static_cast<int32_t>(
                        K::Ssd4x4(curQ, QuarterBlock(picture->ZoomPlane, qPitch, cx, cy), qPitch));
                },
                wx, wy);
            TableStageStopAt(
                FrameSearchOrder.entry, 4 * wx, 4 * wy, 0, kFinalCandidates, p->maxX, p->maxY,
                searchAbove, best, posX, posY,
                [&](int32_t cx, int32_t cy, uint32_t bound) { return cost.Frame(cx, cy, bound); });
        }
        FinishBlock<K, false>(cost.curBlock, p->refLuma, pitch, x, y, posX, posY, best, cost0,
                              p->maxHalfX, p->maxHalfY,
                              {0, margin, p->alwaysHalfPel, p->halfPelEnabled}, result);
    }

    static void FrameSearch(const TMotionEstimateParams* p, int32_t x, int32_t y,
                            TMotionSearchResult* result) {
        Frame(p, x, y, 0, 256, result);
    }

    static void FieldSearchFrame(const TMotionEstimateParams* p, int32_t x, int32_t y,
                                 TMotionSearchResult* result) {
        Frame(p, x, y, 256, 128, result);
    }

    static void FieldSearchField(const TMotionEstimateParams* p, const uint16_t* fieldQuarter,
                                 int32_t x, int32_t y, int32_t field, TMotionSearchResult* result) {
        const intptr_t pitch = p->pitch;
        const LumaCost<K> cost{p->curLuma + (y + field) * pitch + x, p->refLuma, pitch};
        // The start compares the same lines of both reference fields; a tie goes to the bottom.
        const int32_t topCost = cost.Field(x, y);
        const int32_t bottomCost = cost.Field(x, y + 1);
        int32_t posX = x;
        int32_t posY = topCost < bottomCost ? y : y + 1;
        const int32_t cost0 = topCost < bottomCost ? topCost : bottomCost;
        int32_t best = cost0;
        if (cost0 > 0) {
            const intptr_t qPitch = p->quarterPitch;
            const int32_t qx = x >> 2;
            const int32_t qy = y >> 2;
            const uint16_t* curQ = QuarterBlock(fieldQuarter, qPitch, qx, qy);
            int32_t wx;
            int32_t wy;
            Walk(
                p, qx, qy,
                [&](const TMotionSearchBufferInfo* picture, int32_t cx, int32_t cy) {
                    uint32_t a;
                    uint32_t b;
                    K::Ssd4x4Pair(curQ, QuarterBlock(picture->TopZoomPlane, qPitch, cx, cy),
                                  QuarterBlock(picture->BottomZoomPlane, qPitch, cx, cy), qPitch,
                                  &a, &b);
                    return static_cast<int32_t>(a + b);
                },
                wx, wy);
            TableStageStopAt(
                FrameSearchOrder.entry, 4 * wx, 4 * wy, 0, kFinalCandidates, p->maxX, p->maxY, 0,
                best, posX, posY,
                [&](int32_t cx, int32_t cy, uint32_t bound) { return cost.Field(cx, cy, bound); });
        }
        FinishBlock<K, true>(cost.curBlock, p->refLuma, pitch, x, y, posX, posY, best, cost0,
                             p->maxHalfX, p->maxY, {0, 128, p->alwaysHalfPel, p->halfPelEnabled},
                             result);
    }
};

}  // namespace
}  // namespace motionsearch
