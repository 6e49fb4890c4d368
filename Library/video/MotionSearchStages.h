// The candidate walks the built-in strategies share: the logarithmic step search and the
// search-order table stage. Internal to the motion-search sources.
//
// Cost callbacks return the cost of a position; positions are checked against the bounds here,
// before the callback, so a callback never sees a position outside them. Skipping a position
// whose cost is already the best never changes a strictly-lower comparison, which is why the
// centre of a step is not measured twice.
#pragma once

#include <climits>
#include <cstdint>

#include "Library/video/MotionSearch.h"

namespace motion_stages {

constexpr int32_t kNoCost = INT32_MAX;
// A zoom candidate at or below this cost ends its stage.
constexpr int32_t kZoomGoodEnough = 8192;

// Logarithmic step search from (BX, BY) with start step Step, within 0..MaxX, 0..MaxY. Best is
// the running best; when it is kNoCost the centre has not been measured yet. With TwoRows each
// grid point (x, y) is followed by (x, y + 1) when y < MaxY (the other field of a field search).
template <bool TwoRows, class Cost>
inline void StepSearch(int32_t& bx, int32_t& by, int32_t& best, int32_t step, int32_t maxX,
                       int32_t maxY, const Cost& cost) {
    for (int32_t t = step; t > 0; t = t == 1 ? 0 : (t + 1) / 2) {
        const int32_t cx = bx;
        const int32_t cy = by;
        const bool centreKnown = best != kNoCost;
        const int32_t rows[3] = {cy - t < 0 ? cy : cy - t, cy, cy + t > maxY ? cy : cy + t};
        const int32_t cols[3] = {cx - t < 0 ? cx : cx - t, cx, cx + t > maxX ? cx : cx + t};
        for (int r = 0; r < 3; ++r) {
            if (r != 1 && rows[r] == cy) continue;
            const int32_t gy = rows[r];
            for (int c = 0; c < 3; ++c) {
                if (c != 1 && cols[c] == cx) continue;
                const int32_t gx = cols[c];
                if (!(r == 1 && c == 1 && centreKnown)) {
                    const int32_t value = cost(gx, gy);
                    if (value < best) {
                        best = value;
                        bx = gx;
                        by = gy;
                    }
                }
                if (TwoRows && gy < maxY) {
                    const int32_t value = cost(gx, gy + 1);
                    if (value < best) {
                        best = value;
                        bx = gx;
                        by = gy + 1;
                    }
                }
            }
        }
    }
}

// Entries First..Count-1 of FrameSearchOrder around (CX, CY) within MinX..MaxX, MinY..MaxY: a
// strictly lower cost is taken, and a taken cost at or below StopAt ends the stage. Returns
// whether anything was taken.
template <class Cost>
inline bool OrderSearch(int32_t cx, int32_t cy, int32_t first, int32_t count, int32_t minX,
                        int32_t minY, int32_t maxX, int32_t maxY, int32_t stopAt, int32_t& best,
                        int32_t& px, int32_t& py, const Cost& cost) {
    const TSearchOffset* order = FrameSearchOrder();
    if (count > kFrameSearchOrderSize) count = kFrameSearchOrderSize;
    bool taken = false;
    for (int32_t i = first; i < count; ++i) {
        const int32_t x = cx + order[i].dx;
        const int32_t y = cy + order[i].dy;
        if (x < minX || x > maxX || y < minY || y > maxY) continue;
        const int32_t value = cost(x, y);
        if (value < best) {
            best = value;
            px = x;
            py = y;
            taken = true;
            if (value <= stopAt) break;
        }
    }
    return taken;
}

// OrderSearch that skips the positions a finished earlier stage measured: the first DoneCount
// entries around (DoneX, DoneY). Their costs were not below the best then and the best has only
// fallen since, so measuring them again could not change anything.
template <class Cost>
inline void OrderSearchSkippingDone(int32_t cx, int32_t cy, int32_t first, int32_t count,
                                    int32_t doneX, int32_t doneY, int32_t doneCount, int32_t maxX,
                                    int32_t maxY, int32_t& best, int32_t& px, int32_t& py,
                                    const Cost& cost) {
    const TSearchOffset* order = FrameSearchOrder();
    if (count > kFrameSearchOrderSize) count = kFrameSearchOrderSize;
    for (int32_t i = first; i < count; ++i) {
        const int32_t x = cx + order[i].dx;
        const int32_t y = cy + order[i].dy;
        if (x < 0 || x > maxX || y < 0 || y > maxY) continue;
        if (FrameSearchOrderIndex(x - doneX, y - doneY) < doneCount) continue;
        const int32_t value = cost(x, y);
        if (value < best) {
            best = value;
            px = x;
            py = y;
            if (value == 0) break;
        }
    }
}

// A row of a word-sample plane with a pitch in bytes.
inline const uint16_t* WordAt(const uint16_t* plane, int32_t pitchBytes, int32_t x, int32_t y) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(plane) +
                                             static_cast<intptr_t>(y) * pitchBytes) +
           x;
}

}  // namespace motion_stages
