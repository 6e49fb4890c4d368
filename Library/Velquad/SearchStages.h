// The pieces every search family shares that need a kernel set K: block costs at a position, the
// grid forms of the table and coarse stages, and the half-pel finish over K's kernels. The walks
// themselves are in SearchWalks.h.
//
// Included only by the per-instruction-set sources (SearchSse.cpp, SearchSse2.cpp,
// SearchAvx2.cpp), each compiled with its own -m flag. Everything here has internal linkage so
// that the linker can never merge a copy compiled for a wider instruction set into another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MotionSearchLocal.h"
#include "SearchWalks.h"

namespace motionsearch {
namespace {

// Luma block costs over full-resolution planes.
template <class K>
struct LumaCost {
    const uint8_t* curBlock;  // top-left of the current block (frame or field rows)
    const uint8_t* refLuma;
    intptr_t pitch;

    // 16x16 frame block at (cx, cy).
    int32_t Frame(int32_t cx, int32_t cy, uint32_t bound = kNoBound) const {
        return static_cast<int32_t>(K::Sad16x16(curBlock, refLuma + cy * pitch + cx, pitch, bound));
    }
    // 16x8 field block: reference lines cy, cy + 2, ..., cy + 14.
    int32_t Field(int32_t cx, int32_t cy, uint32_t bound = kNoBound) const {
        return static_cast<int32_t>(
            K::Sad16x8(curBlock, refLuma + cy * pitch + cx, 2 * pitch, bound));
    }
};

// FrameSearchOrderIndex of every offset within radius 31, as rows of kRankStride entries (the
// entries past column 62 hold an index past the table), for the grid form of the coarse stage.
constexpr int32_t kRankRadius = 31;
constexpr int32_t kRankStride = 72;
struct RankGrid {
    int32_t index[2 * kRankRadius + 1][kRankStride];
};
constexpr RankGrid MakeRankGrid() {
    RankGrid g{};
    for (int32_t row = 0; row <= 2 * kRankRadius; ++row) {
        for (int32_t col = 0; col < kRankStride; ++col) {
            g.index[row][col] = col <= 2 * kRankRadius
                                    ? FrameSearchOrderIndex(col - kRankRadius, row - kRankRadius)
                                    : kSearchOrderSize;
        }
    }
    return g;
}
inline constexpr RankGrid kRankGrid = MakeRankGrid();

// The coarse stage of the frame searches over a quarter plane: the same choice as CoarseStage
// with K::Ssd4x4 as the measure, that is the first entry in table order at or below goodEnough,
// else the first entry with the least cost. A kernel set with run kernels (K::kSsdRunWidth
// adjacent candidates of a row at once, and the grid minimum kernels) gets the costs of the
// whole square the n entries cover, then finds that entry by two minimum sweeps over the square
// instead of visiting the entries one by one. The first ring is measured one by one, since a
// good enough candidate there ends the stage before the square would pay.
template <class K>
inline int32_t CoarseFrameStage(const uint16_t* curQ, const uint16_t* refQuarter, intptr_t qPitch,
                                int32_t qx, int32_t qy, int32_t n, int32_t quarterMaxX,
                                int32_t quarterMaxY, int32_t goodEnough) {
    const auto single = [&](int32_t cx, int32_t cy, uint32_t = 0) {
        return static_cast<int32_t>(
            K::Ssd4x4(curQ, QuarterBlock(refQuarter, qPitch, cx, cy), qPitch));
    };
    constexpr int32_t kFirstRing = 9;
    constexpr int32_t kMaxGridRadius = 24;  // rank rows read up to 7 entries past the square
    if constexpr (!requires { K::kSsdRunWidth; }) {
        return CoarseStage(FrameSearchOrder.entry, qx, qy, 0, n, quarterMaxX, quarterMaxY,
                           goodEnough, single);
    } else {
        if (n <= kFirstRing || n > (2 * kMaxGridRadius + 1) * (2 * kMaxGridRadius + 1))
            return CoarseStage(FrameSearchOrder.entry, qx, qy, 0, n, quarterMaxX, quarterMaxY,
                               goodEnough, single);
        int32_t chosen = 0;
        int32_t coarseBest = kMaxInt;
        for (int32_t i = 0; i < kFirstRing; ++i) {
            const int32_t px = qx + FrameSearchOrder.entry[i].dx;
            const int32_t py = qy + FrameSearchOrder.entry[i].dy;
            if (!Inside(px, py, quarterMaxX, quarterMaxY)) continue;
            const int32_t cost = single(px, py);
            if (cost < coarseBest) {
                chosen = i;
                if (cost <= goodEnough) return chosen;
                coarseBest = cost;
            }
        }
        int32_t r = 1;
        while ((2 * r + 1) * (2 * r + 1) < n) ++r;
        // Cell (dx, dy) at grid[dy + r][dx + r]; rows keep room for a whole register past the end.
        int32_t grid[2 * kMaxGridRadius + 1][kRankStride];
        const int32_t x0 = qx - r > 0 ? qx - r : 0;
        const int32_t x1 = qx + r < quarterMaxX ? qx + r : quarterMaxX;
        const int32_t y0 = qy - r > 0 ? qy - r : 0;
        const int32_t y1 = qy + r < quarterMaxY ? qy + r : quarterMaxY;
        if (x0 > x1 || y0 > y1) return chosen;
        constexpr int32_t w = K::kSsdRunWidth;
        const int32_t c0 = x0 - qx + r;
        const int32_t len = x1 - x0 + 1;
        // The square's last row holds only the end of ring r, often past the entries in use.
        const int32_t yEnd = FrameSearchOrderIndex(-r, r) < n || y1 < qy + r ? y1 : qy + r - 1;
        int32_t least = kMaxInt;
        for (int32_t cy = y0; cy <= yEnd; ++cy) {
            int32_t* row = grid[cy - qy + r] + c0 - x0;
            int32_t cx = x0;
            // A run reads 3 samples past its last candidate, which stays inside the plane.
            for (; cx + w - 1 <= x1; cx += w)
                K::Ssd4x4Run(curQ, QuarterBlock(refQuarter, qPitch, cx, cy), qPitch, row + cx);
            for (; cx <= x1; ++cx) {
                row[cx] = FrameSearchOrderIndex(cx - qx, cy - qy) < n ? single(cx, cy) : kMaxInt;
            }
            least = K::GridRowMinCost(grid[cy - qy + r] + c0,
                                      kRankGrid.index[cy - qy + kRankRadius] + kRankRadius - r + c0,
                                      len, kFirstRing, n, least);
        }
        if (least <= goodEnough) {
            // Rare: the first good enough entry in table order ends the stage.
            for (int32_t i = kFirstRing; i < n; ++i) {
                const int32_t dx = FrameSearchOrder.entry[i].dx;
                const int32_t dy = FrameSearchOrder.entry[i].dy;
                if (!Inside(qx + dx, qy + dy, quarterMaxX, quarterMaxY)) continue;
                if (grid[dy + r][dx + r] <= goodEnough) return i;
            }
        }
        if (least >= coarseBest) return chosen;
        int32_t first = kMaxInt;
        for (int32_t cy = y0; cy <= yEnd; ++cy) {
            first =
                K::GridRowFirstIndex(grid[cy - qy + r] + c0,
                                     kRankGrid.index[cy - qy + kRankRadius] + kRankRadius - r + c0,
                                     len, kFirstRing, n, least, first);
        }
        return first;
    }
}

// TableStage for 16x16 frame blocks in grid form: the same outcome (the first entry in table
// order with the least cost, when that is below Best) from the costs of the whole square the
// entries cover, computed by a kernel set with a grid kernel (K::kSadGridWidth adjacent
// candidates of two rows at once) and reduced by the grid minimum kernels. Applies when the
// square lies inside the search area and its radius is a multiple of 4; returns false otherwise
// (the caller then runs TableStage).
template <class K>
inline bool FrameTableStageGrid(const uint8_t* curBlock, const uint8_t* refLuma, intptr_t pitch,
                                int32_t cx, int32_t cy, int32_t i0, int32_t n, int32_t maxX,
                                int32_t maxY, int32_t& best, int32_t& posX, int32_t& posY) {
    if constexpr (!requires { K::kSadGridWidth; }) {
        return false;
    } else {
        constexpr int32_t w = K::kSadGridWidth;
        constexpr int32_t kMaxRadius = 16;
        if (n <= i0 || n > kSearchOrderSize) return false;
        int32_t r = 1;
        while ((2 * r + 1) * (2 * r + 1) < n) ++r;
        // Runs cover columns -r .. r - 1; the last column is measured one by one.
        if ((2 * r) % w != 0 || r > kMaxRadius) return false;
        if (cx - r < 0 || cy - r < 0 || cx + r > maxX || cy + r > maxY) return false;
        const int32_t side = 2 * r + 1;
        int32_t grid[2 * kMaxRadius + 2][kRankStride];
        // The square's last row holds only the end of ring r, often past the entries in use.
        const int32_t lastRow = FrameSearchOrderIndex(-r, r) < n ? r : r - 1;
        for (int32_t dy = -r; dy <= lastRow; dy += 2) {
            const bool two = dy + 1 <= lastRow;
            const uint8_t* rowRef = refLuma + static_cast<intptr_t>(cy + dy) * pitch + cx;
            for (int32_t dx = -r; dx < r; dx += w) {
                K::Sad16x16Grid(curBlock, rowRef + dx, pitch, two, grid[dy + r] + dx + r,
                                grid[dy + r + 1] + dx + r);
            }
            for (int32_t row = dy; row <= (two ? dy + 1 : dy); ++row) {
                const int32_t index = FrameSearchOrderIndex(r, row);
                grid[row + r][2 * r] =
                    index >= i0 && index < n
                        ? static_cast<int32_t>(K::Sad16x16(
                              curBlock, refLuma + static_cast<intptr_t>(cy + row) * pitch + cx + r,
                              pitch, kNoBound))
                        : kMaxInt;
            }
        }
        const auto indexRow = [&](int32_t row) {
            return kRankGrid.index[row + kRankRadius] + kRankRadius - r;
        };
        int32_t least = kMaxInt;
        for (int32_t row = -r; row <= lastRow; ++row)
            least = K::GridRowMinCost(grid[row + r], indexRow(row), side, i0, n, least);
        if (least >= best) return true;
        int32_t first = kMaxInt;
        for (int32_t row = -r; row <= lastRow; ++row)
            first = K::GridRowFirstIndex(grid[row + r], indexRow(row), side, i0, n, least, first);
        best = least;
        posX = cx + FrameSearchOrder.entry[first].dx;
        posY = cy + FrameSearchOrder.entry[first].dy;
        return true;
    }
}

// Half-pel refinement and finish of a frame-block (16x16, stride pitch) or field-block search
// (16x8, stride 2 x pitch) over K's half-pel kernels.
template <class K, bool Field>
inline void FinishBlock(const uint8_t* curBlock, const uint8_t* refLuma, intptr_t pitch, int32_t x,
                        int32_t y, int32_t bx, int32_t by, int32_t best, int32_t cost0,
                        int32_t maxHalfX, int32_t limitY, const HalfPelSettings& s,
                        TMotionSearchResult* result) {
    FinishWith<Field>(
        x, y, bx, by, best, cost0, maxHalfX, limitY, s,
        [&](int32_t row, int32_t col, int mode, uint32_t bound) {
            const uint8_t* ref = refLuma + static_cast<intptr_t>(row) * pitch + col;
            return static_cast<int32_t>(Field
                                            ? K::SadHalf16x8(curBlock, ref, 2 * pitch, mode, bound)
                                            : K::SadHalf16x16(curBlock, ref, pitch, mode, bound));
        },
        result);
}

}  // namespace
}  // namespace motionsearch
