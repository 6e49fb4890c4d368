// The pieces every search family shares, written once over a kernel set K: block costs at a
// position, the logarithmic grid search, the table and coarse stages, and the half-pel refinement
// that finishes every result.
//
// Included only by the per-instruction-set sources (SearchSse.cpp, SearchSse2.cpp,
// SearchAvx2.cpp), each compiled with its own -m flag. Everything here has internal linkage so
// that the linker can never merge a copy compiled for a wider instruction set into another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MotionSearchLocal.h"

namespace motionsearch {
namespace {

constexpr int32_t kMaxInt = 2147483647;
// A quarter-resolution candidate at or below this cost ends a coarse stage (samples of the scale
// of sums of 16 luma samples).
constexpr int32_t kCoarseGoodEnough = 8192;

inline bool Inside(int32_t cx, int32_t cy, int32_t maxX, int32_t maxY) {
    return cx >= 0 && cx <= maxX && cy >= 0 && cy <= maxY;
}

template <class T>
inline const T* Row(const T* base, intptr_t pitchBytes, int32_t row) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) +
                                      static_cast<intptr_t>(row) * pitchBytes);
}

// Candidates are measured against the best cost so far: a cost is exact when it is below that
// bound and otherwise only known to be at or above it, which never changes a strictly-smaller
// comparison. Start costs are measured without a bound.
constexpr uint32_t kNoBound = 0xFFFFFFFFu;

inline uint32_t Bound(int32_t best) { return static_cast<uint32_t>(best); }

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

// Quarter-resolution block at (qx, qy) of an image with a pitch in bytes.
inline const uint16_t* QuarterBlock(const uint16_t* image, intptr_t pitch, int32_t qx, int32_t qy) {
    return Row(image, pitch, qy) + qx;
}

// Logarithmic 3x3 grid search. The grid of each pass is laid out around the best position at the
// pass start; rows (columns) that would leave 0 ... maxY (maxX) fall back to the centre row
// (column). A position that occurs twice in a grid is measured once, and the centre is not
// measured again when its cost is already best: neither can change the strictly-smaller outcome.
// With paired set, each grid point (cx, cy) is followed by (cx, cy + 1) when cy < maxY.
template <bool Paired, class Measure>
inline void GridSearch(int32_t& bx, int32_t& by, int32_t& best, int32_t range, int32_t maxX,
                       int32_t maxY, const Measure& measure) {
    int32_t s = (range + 1) >> 1;
    if (s <= 0) return;
    for (;;) {
        const int32_t cx = bx;
        const int32_t cy = by;
        const bool centreKnown = best != kMaxInt;
        const int32_t rows[3] = {cy - s >= 0 ? cy - s : cy, cy, cy + s <= maxY ? cy + s : cy};
        const int32_t cols[3] = {cx - s >= 0 ? cx - s : cx, cx, cx + s <= maxX ? cx + s : cx};
        for (int r = 0; r < 3; ++r) {
            if (r != 1 && rows[r] == cy) continue;
            const int32_t gy = rows[r];
            for (int c = 0; c < 3; ++c) {
                if (c != 1 && cols[c] == cx) continue;
                const int32_t gx = cols[c];
                if (!(r == 1 && c == 1 && centreKnown)) {
                    const int32_t cost = measure(gx, gy, Bound(best));
                    if (cost < best) {
                        best = cost;
                        bx = gx;
                        by = gy;
                    }
                }
                if (Paired && gy < maxY) {
                    const int32_t cost = measure(gx, gy + 1, Bound(best));
                    if (cost < best) {
                        best = cost;
                        bx = gx;
                        by = gy + 1;
                    }
                }
            }
        }
        if (s == 1) break;
        s = (s + 1) >> 1;
    }
}

// Table stage: entries i0 ... n - 1 of FrameSearchOrder around (cx, cy); stops at a cost of 0.
template <class Measure>
inline void TableStage(int32_t cx, int32_t cy, int32_t i0, int32_t n, int32_t maxX, int32_t maxY,
                       int32_t& best, int32_t& posX, int32_t& posY, const Measure& measure) {
    for (int32_t i = i0; i < n; ++i) {
        const int32_t px = cx + FrameSearchOrder.entry[i].dx;
        const int32_t py = cy + FrameSearchOrder.entry[i].dy;
        if (!Inside(px, py, maxX, maxY)) continue;
        const int32_t cost = measure(px, py, Bound(best));
        if (cost < best) {
            best = cost;
            posX = px;
            posY = py;
            if (best == 0) break;
        }
    }
}

// Index of offset (dx, dy) in FrameSearchOrder, worked out from the ring layout; offsets beyond
// the table give an index past its end.
constexpr int32_t FrameSearchOrderIndex(int32_t dx, int32_t dy) {
    const int32_t ax = dx < 0 ? -dx : dx;
    const int32_t ay = dy < 0 ? -dy : dy;
    const int32_t r = ax > ay ? ax : ay;
    if (r == 0) return 0;
    const int32_t base = (2 * r - 1) * (2 * r - 1);
    if (dy == -r) return base + dx + r;
    if (dy == r) return base + 2 * r + 1 + 2 * (2 * r - 1) + dx + r;
    return base + 2 * r + 1 + 2 * (dy + r - 1) + (dx == r ? 1 : 0);
}

// TableStage for a second centre after a first stage that ran entries 0 ... doneCount - 1 around
// (doneX, doneY) to their end: positions measured there are passed over. Their costs are already
// at or above the best, so measuring them again could not change the outcome.
template <class Measure>
inline void TableStageSkippingDone(int32_t cx, int32_t cy, int32_t i0, int32_t n, int32_t doneX,
                                   int32_t doneY, int32_t doneCount, int32_t maxX, int32_t maxY,
                                   int32_t& best, int32_t& posX, int32_t& posY,
                                   const Measure& measure) {
    for (int32_t i = i0; i < n; ++i) {
        const int32_t px = cx + FrameSearchOrder.entry[i].dx;
        const int32_t py = cy + FrameSearchOrder.entry[i].dy;
        if (!Inside(px, py, maxX, maxY)) continue;
        if (FrameSearchOrderIndex(px - doneX, py - doneY) < doneCount) continue;
        const int32_t cost = measure(px, py, Bound(best));
        if (cost < best) {
            best = cost;
            posX = px;
            posY = py;
            if (best == 0) break;
        }
    }
}

// Table stage with a caller-chosen stop value: ends when the new best is at or below stopAt.
template <class Measure>
inline void TableStageStopAt(int32_t cx, int32_t cy, int32_t n, int32_t maxX, int32_t maxY,
                             int32_t stopAt, int32_t& best, int32_t& posX, int32_t& posY,
                             const Measure& measure) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t px = cx + FrameSearchOrder.entry[i].dx;
        const int32_t py = cy + FrameSearchOrder.entry[i].dy;
        if (!Inside(px, py, maxX, maxY)) continue;
        const int32_t cost = measure(px, py, Bound(best));
        if (cost < best) {
            best = cost;
            posX = px;
            posY = py;
            if (best <= stopAt) break;
        }
    }
}

// Coarse stage at quarter resolution; returns the chosen table index. A new best at or below
// goodEnough ends the stage.
template <class Measure>
inline int32_t CoarseStage(int32_t qx, int32_t qy, int32_t i0, int32_t n, int32_t quarterMaxX,
                           int32_t quarterMaxY, int32_t goodEnough, const Measure& measure) {
    int32_t chosen = 0;
    int32_t coarseBest = kMaxInt;
    for (int32_t i = i0; i < n; ++i) {
        const int32_t px = qx + FrameSearchOrder.entry[i].dx;
        const int32_t py = qy + FrameSearchOrder.entry[i].dy;
        if (!Inside(px, py, quarterMaxX, quarterMaxY)) continue;
        const int32_t cost = measure(px, py, Bound(coarseBest));
        if (cost < coarseBest) {
            chosen = i;
            if (cost <= goodEnough) break;
            coarseBest = cost;
        }
    }
    return chosen;
}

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
        return CoarseStage(qx, qy, 0, n, quarterMaxX, quarterMaxY, goodEnough, single);
    } else {
        if (n <= kFirstRing || n > (2 * kMaxGridRadius + 1) * (2 * kMaxGridRadius + 1))
            return CoarseStage(qx, qy, 0, n, quarterMaxX, quarterMaxY, goodEnough, single);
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

struct HalfPelSettings {
    int32_t threshold;  // T: refine only when best > T
    int32_t margin;     // M: ... and best < cost0 - M, unless alwaysHalfPel
    int32_t alwaysHalfPel;
    int32_t halfPelEnabled;
};

inline bool RefinementRuns(int32_t best, int32_t cost0, const HalfPelSettings& s) {
    return best > s.threshold && (best < cost0 - s.margin || s.alwaysHalfPel != 0) &&
           s.halfPelEnabled != 0;
}

constexpr int32_t kHalfPelNeighbours[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                              {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Half-pel refinement and finish of a frame-block search (16x16, stride pitch).
template <class K>
inline void FinishFrame(const uint8_t* curBlock, const uint8_t* refLuma, intptr_t pitch, int32_t x,
                        int32_t y, int32_t bx, int32_t by, int32_t best, int32_t cost0,
                        int32_t maxHalfX, int32_t maxHalfY, const HalfPelSettings& s,
                        TMotionSearchResult* result) {
    int32_t hx = 2 * bx;
    int32_t hy = 2 * by;
    if (RefinementRuns(best, cost0, s)) {
        const int32_t sx = hx;
        const int32_t sy = hy;
        for (const auto& n : kHalfPelNeighbours) {
            const int32_t nx = sx + n[0];
            const int32_t ny = sy + n[1];
            if (nx < 0 || nx > maxHalfX || ny < 0 || ny > maxHalfY) continue;
            const uint8_t* ref = refLuma + static_cast<intptr_t>(ny >> 1) * pitch + (nx >> 1);
            const int32_t cost = static_cast<int32_t>(
                K::SadHalf16x16(curBlock, ref, pitch, (nx & 1) | ((ny & 1) << 1), Bound(best)));
            if (cost < best) {
                best = cost;
                hx = nx;
                hy = ny;
            }
        }
    }
    result->VectorX = hx - 2 * x;
    result->VectorY = hy - 2 * y;
    result->PosX = bx;
    result->PosY = by;
    result->Cost = best;
}

// Half-pel refinement and finish of a field-block search (16x8, stride 2 x pitch). Vertical
// half-pel positions count half lines of the chosen reference field.
template <class K>
inline void FinishField(const uint8_t* curBlock, const uint8_t* refLuma, intptr_t pitch, int32_t x,
                        int32_t y, int32_t bx, int32_t by, int32_t best, int32_t cost0,
                        int32_t maxHalfX, int32_t maxY, const HalfPelSettings& s,
                        TMotionSearchResult* result) {
    const int32_t fieldSelect = by & 1;
    int32_t hx = 2 * bx;
    int32_t hy = by & ~1;
    if (RefinementRuns(best, cost0, s)) {
        const int32_t sx = hx;
        const int32_t sy = hy;
        for (const auto& n : kHalfPelNeighbours) {
            const int32_t nx = sx + n[0];
            const int32_t ny = sy + n[1];
            if (nx < 0 || nx > maxHalfX || ny < 0) continue;
            if (2 * ((ny >> 1) + (ny & 1)) + fieldSelect > maxY) continue;
            const uint8_t* ref =
                refLuma + static_cast<intptr_t>(2 * (ny >> 1) + fieldSelect) * pitch + (nx >> 1);
            const int32_t cost = static_cast<int32_t>(
                K::SadHalf16x8(curBlock, ref, 2 * pitch, (nx & 1) | ((ny & 1) << 1), Bound(best)));
            if (cost < best) {
                best = cost;
                hx = nx;
                hy = ny;
            }
        }
    }
    result->FieldSelect = fieldSelect;
    result->VectorX = hx - 2 * x;
    result->VectorY = hy - y;
    result->PosX = bx;
    result->PosY = by;
    result->Cost = best;
}

}  // namespace
}  // namespace motionsearch
