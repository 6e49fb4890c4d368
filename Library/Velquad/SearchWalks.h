// The candidate walks every motion search is made of, written once over cost callables: the
// logarithmic grid search, the stages along the search-order table, the telescopic walk and the
// half-pel refinement that finishes every result. The motion-search libraries run them over
// their kernel sets (SearchStages.h); the encoder's built-in searches run the same walks over
// the pixel-primitive table. Nothing here depends on an instruction set.
//
// A cost callable is measure(x, y, bound): the cost of a position, exact below bound and
// otherwise some value at or above it (a callable may ignore bound and always be exact).
// Positions are checked against the area before the callable sees them. The order table is
// anything indexable whose entries have dx and dy (FrameSearchOrder of either side).
//
// Internal linkage, as SearchStages.h explains: these are compiled into sources built for
// different instruction sets and the linker must never merge them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MotionSearchLib.h"

namespace motionsearch {
namespace {

constexpr int32_t kMaxInt = 2147483647;
// A quarter-resolution candidate at or below this cost ends a coarse stage (samples of the scale
// of sums of 16 luma samples).
constexpr int32_t kCoarseGoodEnough = 8192;

// Candidates are measured against the best cost so far: a cost is exact when it is below that
// bound and otherwise only known to be at or above it, which never changes a strictly-smaller
// comparison. Start costs are measured without a bound.
constexpr uint32_t kNoBound = 0xFFFFFFFFu;

inline uint32_t Bound(int32_t best) { return static_cast<uint32_t>(best); }

template <class T>
inline const T* Row(const T* base, intptr_t pitchBytes, int32_t row) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) +
                                      static_cast<intptr_t>(row) * pitchBytes);
}

// Quarter-resolution block at (qx, qy) of an image with a pitch in bytes.
inline const uint16_t* QuarterBlock(const uint16_t* image, intptr_t pitch, int32_t qx, int32_t qy) {
    return Row(image, pitch, qy) + qx;
}

inline bool Inside(int32_t cx, int32_t cy, int32_t maxX, int32_t maxY) {
    return cx >= 0 && cx <= maxX && cy >= 0 && cy <= maxY;
}

// The positions a stage may visit.
struct SearchArea {
    int32_t minX, minY, maxX, maxY;
    bool Contains(int32_t x, int32_t y) const {
        return x >= minX && x <= maxX && y >= minY && y <= maxY;
    }
};

// Logarithmic 3x3 grid search. The grid of each pass is laid out around the best position at the
// pass start; rows (columns) that would leave 0 ... maxY (maxX) fall back to the centre row
// (column). A position that occurs twice in a grid is measured once, and the centre is not
// measured again when its cost is already best: neither can change the strictly-smaller outcome.
// The first pass steps by (range + 1) / 2, each later one by half the last, rounded up, down to
// 1. With paired set, each grid point (cx, cy) is followed by (cx, cy + 1) when cy < maxY.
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

// The stage every table search is made of: entries i0 ... n - 1 of the order table around
// (cx, cy), those inside area only. A strictly lower cost is taken, and a taken cost at or below
// stopAt ends the stage. Returns the index taken last, or -1 when nothing was.
template <class Order, class Measure>
inline int32_t OrderStage(const Order& order, int32_t cx, int32_t cy, int32_t i0, int32_t n,
                          const SearchArea& area, int32_t stopAt, int32_t& best,
                          const Measure& measure) {
    if (n > kSearchOrderSize) n = kSearchOrderSize;
    int32_t taken = -1;
    for (int32_t i = i0; i < n; ++i) {
        const int32_t px = cx + order[i].dx;
        const int32_t py = cy + order[i].dy;
        if (!area.Contains(px, py)) continue;
        const int32_t cost = measure(px, py, Bound(best));
        if (cost < best) {
            best = cost;
            taken = i;
            if (cost <= stopAt) break;
        }
    }
    return taken;
}

// Table stage at a caller-chosen stop value within 0 ... maxX, 0 ... maxY; the position taken
// goes to (posX, posY).
template <class Order, class Measure>
inline void TableStageStopAt(const Order& order, int32_t cx, int32_t cy, int32_t i0, int32_t n,
                             int32_t maxX, int32_t maxY, int32_t stopAt, int32_t& best,
                             int32_t& posX, int32_t& posY, const Measure& measure) {
    const int32_t taken =
        OrderStage(order, cx, cy, i0, n, {0, 0, maxX, maxY}, stopAt, best, measure);
    if (taken >= 0) {
        posX = cx + order[taken].dx;
        posY = cy + order[taken].dy;
    }
}

// Table stage that ends at a cost of 0.
template <class Order, class Measure>
inline void TableStage(const Order& order, int32_t cx, int32_t cy, int32_t i0, int32_t n,
                       int32_t maxX, int32_t maxY, int32_t& best, int32_t& posX, int32_t& posY,
                       const Measure& measure) {
    TableStageStopAt(order, cx, cy, i0, n, maxX, maxY, 0, best, posX, posY, measure);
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

// FrameSearchOrder itself: entry 0 is (0, 0); ring r (1 ... 31) follows with its top row left to
// right, then the pairs (-r, dy), (r, dy) for the inner rows top to bottom, then its bottom row.
// The first (2r + 1)^2 entries are exactly the square of radius r. Fills entries 0 ... size - 1
// of order.
template <class Order>
constexpr void FillFrameSearchOrder(Order& order) {
    int32_t n = 0;
    const auto put = [&](int32_t dx, int32_t dy) {
        order[n].dx = dx;
        order[n].dy = dy;
        ++n;
    };
    put(0, 0);
    for (int32_t r = 1; r <= 31; ++r) {
        for (int32_t dx = -r; dx <= r; ++dx) put(dx, -r);
        for (int32_t dy = -r + 1; dy <= r - 1; ++dy) {
            put(-r, dy);
            put(r, dy);
        }
        for (int32_t dx = -r; dx <= r; ++dx) put(dx, r);
    }
}

// TableStage for a second centre after a first stage that ran entries 0 ... doneCount - 1 around
// (doneX, doneY) to their end: positions measured there are passed over. Their costs are already
// at or above the best, so measuring them again could not change the outcome.
template <class Order, class Measure>
inline void TableStageSkippingDone(const Order& order, int32_t cx, int32_t cy, int32_t i0,
                                   int32_t n, int32_t doneX, int32_t doneY, int32_t doneCount,
                                   int32_t maxX, int32_t maxY, int32_t& best, int32_t& posX,
                                   int32_t& posY, const Measure& measure) {
    const auto notDone = [&](int32_t px, int32_t py, uint32_t bound) {
        return FrameSearchOrderIndex(px - doneX, py - doneY) < doneCount ? kMaxInt
                                                                         : measure(px, py, bound);
    };
    TableStage(order, cx, cy, i0, n, maxX, maxY, best, posX, posY, notDone);
}

// Coarse stage at quarter resolution: the first entry in table order at or below goodEnough, else
// the first with the least cost. Returns its table index (0 when nothing inside was cheaper than
// kMaxInt).
template <class Order, class Measure>
inline int32_t CoarseStage(const Order& order, int32_t qx, int32_t qy, int32_t i0, int32_t n,
                           int32_t quarterMaxX, int32_t quarterMaxY, int32_t goodEnough,
                           const Measure& measure) {
    int32_t coarseBest = kMaxInt;
    const int32_t taken = OrderStage(order, qx, qy, i0, n, {0, 0, quarterMaxX, quarterMaxY},
                                     goodEnough, coarseBest, measure);
    return taken < 0 ? 0 : taken;
}

// Telescopic walk at quarter resolution from the block's own position (qx, qy) through the
// pictures up to the reference, inside window. advance(step) moves to the step's picture and
// returns false when there is none left; measure then costs against that picture. The first
// picture searches firstCount entries around the start; every later one searches count entries
// around a prediction (the last displacement, then the mean of the last two, halved towards
// zero) against the block's own position as its default. Returns the quarter position reached.
template <class Order, class Advance, class Measure>
inline void TelescopicWalk(const Order& order, int32_t qx, int32_t qy, const SearchArea& window,
                           int32_t firstCount, int32_t count, int32_t goodEnough,
                           const Advance& advance, const Measure& measure, int32_t& outX,
                           int32_t& outY) {
    int32_t cx = qx;  // the centre of the next picture's candidates
    int32_t cy = qy;
    int32_t dispX = 0;
    int32_t dispY = 0;
    int32_t prevX = 0;
    int32_t prevY = 0;
    for (int32_t step = 0; advance(step); ++step) {
        if (step == 1) {
            cx += dispX;
            cy += dispY;
        } else if (step >= 2) {
            cx += (dispX + prevX) / 2;
            cy += (dispY + prevY) / 2;
        }
        int32_t best = step == 0 ? kMaxInt : measure(qx, qy, kNoBound);
        const int32_t taken = OrderStage(order, cx, cy, 0, step == 0 ? firstCount : count, window,
                                         goodEnough, best, measure);
        const int32_t chosenX = taken < 0 ? qx : cx + order[taken].dx;
        const int32_t chosenY = taken < 0 ? qy : cy + order[taken].dy;
        prevX = dispX;
        prevY = dispY;
        dispX = chosenX - qx;
        dispY = chosenY - qy;
        cx = chosenX;
        cy = chosenY;
    }
    outX = cx;
    outY = cy;
}

// Where the FastWide walk may go: its grid ranges and the quarter-resolution and full-resolution
// search areas.
struct FastZoomArea {
    int32_t coarseRange, fineRange;
    int32_t quarterMaxX, quarterMaxY;
    int32_t maxX, maxY;
};

// The FastWide walk of the block at (x, y) whose zero-vector cost cost0 is in best at (posX,
// posY): a zero-vector cost at or below skipCost is kept as it is; otherwise begin() runs, a grid
// search on the quarter-resolution plane from (x / 4, y / 4), then on full resolution around the
// coarse result, and, when that left the best above skipCost and the coarse result was elsewhere,
// around the block's own position. Paired: each full-resolution grid row is followed by the other
// field's (field searches).
template <bool Paired, class Begin, class QuarterCost, class Cost>
inline void FastZoomWalk(int32_t x, int32_t y, int32_t cost0, int32_t skipCost,
                         const FastZoomArea& area, const Begin& begin,
                         const QuarterCost& quarterCost, const Cost& cost, int32_t& best,
                         int32_t& posX, int32_t& posY) {
    if (cost0 <= skipCost) return;
    begin();
    int32_t qx = x >> 2;
    int32_t qy = y >> 2;
    int32_t qBest = kMaxInt;
    GridSearch<false>(qx, qy, qBest, area.coarseRange, area.quarterMaxX, area.quarterMaxY,
                      quarterCost);
    const int32_t coarseX = 4 * qx;
    const int32_t coarseY = 4 * qy;
    // A full-resolution grid search from (cx, cy) whose result is taken when below bar.
    const auto searchFrom = [&](int32_t cx, int32_t cy, int32_t bar) {
        int32_t bx = cx;
        int32_t by = cy;
        int32_t found = kMaxInt;
        GridSearch<Paired>(bx, by, found, area.fineRange, area.maxX, area.maxY, cost);
        if (found < bar) {
            posX = bx;
            posY = by;
            best = found;
        }
    };
    searchFrom(coarseX, coarseY, cost0);
    if (best > skipCost && (coarseX != x || coarseY != y)) searchFrom(x, y, best);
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

// Half-pel refinement around the best full-pel position and the result of a frame-block
// (Field false) or field-block search. halfCost(row, col, mode, bound) costs the block whose
// top-left reference sample is (col, row) at half-pel mode (bit 0 horizontal half, bit 1
// vertical): a 16x16 block for a frame search; for a field search a 16x8 field block whose first
// line is frame row `row`, vertical half-pel positions counting half lines of the chosen
// reference field. limitY is maxHalfY for a frame search and maxY for a field search.
template <bool Field, class HalfCost>
inline void FinishWith(int32_t x, int32_t y, int32_t bx, int32_t by, int32_t best, int32_t cost0,
                       int32_t maxHalfX, int32_t limitY, const HalfPelSettings& s,
                       const HalfCost& halfCost, TMotionSearchResult* result) {
    const int32_t fieldSelect = Field ? by & 1 : 0;
    int32_t hx = 2 * bx;
    int32_t hy = Field ? by & ~1 : 2 * by;
    if (RefinementRuns(best, cost0, s)) {
        const int32_t sx = hx;
        const int32_t sy = hy;
        for (const auto& n : kHalfPelNeighbours) {
            const int32_t nx = sx + n[0];
            const int32_t ny = sy + n[1];
            if (nx < 0 || nx > maxHalfX || ny < 0) continue;
            // A field block's lowest line read (one more for a vertical half position) stays
            // inside.
            if (Field ? 2 * ((ny >> 1) + (ny & 1)) + fieldSelect > limitY : ny > limitY) continue;
            const int32_t row = Field ? 2 * (ny >> 1) + fieldSelect : ny >> 1;
            const int32_t cost = halfCost(row, nx >> 1, (nx & 1) | ((ny & 1) << 1), Bound(best));
            if (cost < best) {
                best = cost;
                hx = nx;
                hy = ny;
            }
        }
    }
    if (Field) result->FieldSelect = fieldSelect;
    result->VectorX = hx - 2 * x;
    result->VectorY = Field ? hy - y : hy - 2 * y;
    result->PosX = bx;
    result->PosY = by;
    result->Cost = best;
}

}  // namespace
}  // namespace motionsearch
