/*
 * Computes block motion searches in plain scalar code, as the yardstick that the library builds
 * are compared with. The entry points measure the unmoved block first, then look for a cheaper
 * position with a shrinking grid (Grid) or with candidates taken in ring order from one shared
 * offset table (Coarse and Table). Multi-stage searches rank positions on quarter-size pictures
 * and scale the winner by 4 for the full-size stage. Every search ends in Finish, which may refine
 * to half-pel and fills in the result. A candidate must be strictly cheaper to win, so the order
 * of measurement decides ties and is part of the result.
 */
#include "MotionSearchRef.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace ref {
namespace {

constexpr int32_t kMaxInt = 2147483647;

Counters gCounters;

// Lists the offsets in square rings around (0, 0): top row, then left and right in pairs going
// down, then bottom row. Ring r has 8r entries and starts at index (2r - 1) squared, so ring 2
// starts at 9, and the rings up to 31 give 63 * 63 = 3969 offsets in total. Searches stop at a
// given count and keep the earliest of equal costs, so both the set and its order matter.
std::vector<Offset> BuildOrder() {
    std::vector<Offset> order{{0, 0}};
    for (int r = 1; r <= 31; ++r) {
        for (int dx = -r; dx <= r; ++dx) order.push_back({dx, -r});
        for (int dy = -r + 1; dy <= r - 1; ++dy) {
            order.push_back({-r, dy});
            order.push_back({r, dy});
        }
        for (int dx = -r; dx <= r; ++dx) order.push_back({dx, r});
    }
    return order;
}

// There is no range check here, so a count passed to the table searches must not exceed 3969.
const Offset& T(int i) { return SearchOrder()[static_cast<size_t>(i)]; }

// pitch is in bytes while the samples are 16 bits wide, hence the byte pointer for the row step.
// With samplesPerBlock 3, qx 5 is 15 samples or 30 bytes into the row.
const uint16_t* Q(const uint16_t* image, intptr_t pitch, int qx, int qy, int samplesPerBlock = 1) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(image) + qy * pitch) +
           qx * samplesPerBlock;
}

using Cost = std::function<int32_t(int32_t, int32_t)>;

// The logarithmic grid search, measuring every grid point as laid out (duplicates included).
void Grid(int32_t& bx, int32_t& by, int32_t& best, int32_t range, int32_t maxX, int32_t maxY,
          const Cost& cost, bool paired) {
    // Halves the range, rounding up, and later steps shrink the same way: 8 gives 4, 2, 1 and 5
    // gives 3, 2, 1. A range of 0 gives no step at all, and then the position and best stay as
    // they came in.
    int32_t s = (range + 1) >> 1;
    if (s <= 0) return;
    while (true) {
        // The centre is frozen for the whole pass. A better point found on the way moves bx and by
        // but becomes the centre only for the next, smaller step.
        const int32_t cx = bx;
        const int32_t cy = by;
        int32_t rows[3] = {cy - s, cy, cy + s};
        int32_t cols[3] = {cx - s, cx, cx + s};
        // A row or column outside the picture falls back to the centre instead of being dropped. A
        // repeated point cannot win, as the comparison is strict, but it still counts as a
        // measurement.
        if (rows[0] < 0) rows[0] = cy;
        if (rows[2] > maxY) rows[2] = cy;
        if (cols[0] < 0) cols[0] = cx;
        if (cols[2] > maxX) cols[2] = cx;
        for (int32_t gy : rows) {
            for (int32_t gx : cols) {
                int32_t c = cost(gx, gy);
                if (c < best) {
                    best = c;
                    bx = gx;
                    by = gy;
                }
                // In paired mode the line below is measured too, so a grid point tries both
                // fields; on the last allowed line there is no such partner.
                if (paired && gy < maxY) {
                    c = cost(gx, gy + 1);
                    if (c < best) {
                        best = c;
                        bx = gx;
                        by = gy + 1;
                    }
                }
            }
        }
        // This exit is needed because rounding up turns 1 into 1 again, so the step never reaches
        // 0 by itself.
        if (s == 1) break;
        s = (s + 1) >> 1;
    }
}

bool InRange(int32_t v, int32_t hi) { return v >= 0 && v <= hi; }

void Table(int32_t cx, int32_t cy, int32_t i0, int32_t n, int32_t maxX, int32_t maxY,
           int32_t stopAt, int32_t& best, int32_t& px, int32_t& py, const Cost& cost) {
    // best, px and py come in as the result so far and change only on a strictly lower cost, so
    // one scan can follow another. An i0 of 1 skips offset (0, 0) when the caller does not want
    // the centre measured.
    for (int32_t i = i0; i < n; ++i) {
        const int32_t x = cx + T(i).dx;
        const int32_t y = cy + T(i).dy;
        if (!InRange(x, maxX) || !InRange(y, maxY)) continue;
        const int32_t c = cost(x, y);
        if (c < best) {
            best = c;
            px = x;
            py = y;
            if (best <= stopAt) return;
        }
    }
}

// Returns the chosen index of a coarse stage.
int32_t Coarse(int32_t qx, int32_t qy, int32_t i0, int32_t n, int32_t qMaxX, int32_t qMaxY,
               int32_t goodEnough, const Cost& cost) {
    // Index 0 is offset (0, 0), so when no candidate is legal the caller gets the block's own
    // position, even if i0 is 1 and that offset was not measured.
    int32_t chosen = 0;
    int32_t coarseBest = kMaxInt;
    for (int32_t i = i0; i < n; ++i) {
        const int32_t x = qx + T(i).dx;
        const int32_t y = qy + T(i).dy;
        if (!InRange(x, qMaxX) || !InRange(y, qMaxY)) continue;
        const int32_t c = cost(x, y);
        if (c < coarseBest) {
            chosen = i;
            // The first cheaper candidate at or below goodEnough ends the scan, even if a later
            // one would be better. With a limit of 8192, the costs 9000, 8192 and 100 give the
            // second.
            if (c <= goodEnough) return chosen;
            coarseBest = c;
        }
    }
    return chosen;
}

// Holds the current block and the reference plane for full-size costs. For a field block, y is the
// top line of the block in the whole picture and d picks the field, so its first line is y + d.
struct Luma {
    const uint8_t* cur;
    const uint8_t* refPlane;
    intptr_t pitch;
    int32_t x, y, d;  // d < 0: frame block

    const uint8_t* CurBlock() const {
        return d < 0 ? cur + y * pitch + x : cur + (y + d) * pitch + x;
    }
    int32_t Frame(int32_t cx, int32_t cy) const {
        ++gCounters.lumaCosts;
        return static_cast<int32_t>(Sad(CurBlock(), refPlane + cy * pitch + cx, pitch, 16, 16));
    }
    int32_t Field(int32_t cx, int32_t cy) const {
        ++gCounters.lumaCosts;
        return static_cast<int32_t>(Sad(CurBlock(), refPlane + cy * pitch + cx, 2 * pitch, 16, 8));
    }
};

struct HalfPel {
    int32_t maxHalfX, maxHalfY, maxY;
    int32_t alwaysHalfPel, halfPelEnabled;
};

// Starts at the right and goes round with y growing downwards. On equal costs the earlier entry
// wins, so reordering the list can change the vector.
constexpr int32_t kNeighbours[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                       {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Turns the best full-pel position into a result. Half-pel is tried only if best exceeds t and is
// more than m below the cost of the unmoved block: with cost0 1000 and m 256, best has to be below
// 744. alwaysHalfPel waives the second condition but not the first.
void Finish(const Luma& l, bool field, int32_t bx, int32_t by, int32_t best, int32_t cost0,
            int32_t t, int32_t m, const HalfPel& h, TMotionSearchResult* r) {
    int32_t fieldSelect = 0;
    int32_t hx = 2 * bx;
    int32_t hy = 2 * by;
    if (field) {
        fieldSelect = by & 1;
        r->FieldSelect = fieldSelect;
        hy = by & ~1;
    }
    if (best > t && (best < cost0 - m || h.alwaysHalfPel != 0) && h.halfPelEnabled != 0) {
        // The start is copied so that all eight neighbours lie around the full-pel point;
        // otherwise the centre would move with each improvement.
        const int32_t sx = hx;
        const int32_t sy = hy;
        for (const auto& n : kNeighbours) {
            const int32_t nx = sx + n[0];
            const int32_t ny = sy + n[1];
            if (nx < 0 || nx > h.maxHalfX || ny < 0) continue;
            int32_t c;
            const int mode = (nx & 1) | ((ny & 1) << 1);
            if (field) {
                // A half line also needs the next line of the same field, so that line is what
                // gets checked. An ny of 21 in field 1 gives 2 * (10 + 1) + 1 = 23, which must not
                // exceed maxY.
                if (2 * ((ny >> 1) + (ny & 1)) + fieldSelect > h.maxY) continue;
                const uint8_t* refBlock =
                    l.refPlane + (2 * (ny >> 1) + fieldSelect) * l.pitch + (nx >> 1);
                c = static_cast<int32_t>(SadHalf(l.CurBlock(), refBlock, 2 * l.pitch, 8, mode));
            } else {
                if (ny > h.maxHalfY) continue;
                const uint8_t* refBlock = l.refPlane + (ny >> 1) * l.pitch + (nx >> 1);
                c = static_cast<int32_t>(SadHalf(l.CurBlock(), refBlock, l.pitch, 16, mode));
            }
            ++gCounters.halfPelCosts;
            if (c < best) {
                best = c;
                hx = nx;
                hy = ny;
            }
        }
    }
    r->VectorX = hx - 2 * l.x;
    // A field block at the even picture line y starts at field line y / 2, which is y in half-pel
    // units. With y 16 and hy 20 the vector is 4, two field lines down.
    r->VectorY = field ? hy - l.y : hy - 2 * l.y;
    r->PosX = bx;
    r->PosY = by;
    r->Cost = best;
}

int32_t QuarterCost(const uint16_t* curImage, const uint16_t* refImage, intptr_t pitch, int32_t qx,
                    int32_t qy, int32_t cx, int32_t cy) {
    ++gCounters.quarterCosts;
    return static_cast<int32_t>(
        Ssd(Q(curImage, pitch, qx, qy), Q(refImage, pitch, cx, cy), pitch, 4, 4));
}

void FastFrame(const TFastSearchParams* p, int32_t x, int32_t y, int32_t t,
               TMotionSearchResult* r) {
    const Luma l{p->curLuma, p->refLuma, p->pitch, x, y, -1};
    const int32_t cost0 = l.Frame(x, y);
    int32_t best = cost0;
    int32_t bx = x;
    int32_t by = y;
    if (cost0 > 0) {
        Grid(
            bx, by, best, p->frameRange, p->maxX, p->maxY,
            [&](int32_t cx, int32_t cy) { return l.Frame(cx, cy); }, false);
    }
    Finish(l, false, bx, by, best, cost0, t, 256,
           {p->maxHalfX, p->maxHalfY, p->maxY, p->alwaysHalfPel, p->halfPelEnabled}, r);
}

void MotionEstimate(const TMotionEstimateParams* p, const uint16_t* fieldQuarter, int32_t x,
                    int32_t y, int32_t d, int32_t searchAbove, int32_t stopAt, int32_t m,
                    TMotionSearchResult* r) {
    const bool field = d >= 0;
    const Luma l{p->curLuma, p->refLuma, p->pitch, x, y, d};
    int32_t px = x;
    int32_t py = y;
    int32_t cost0;
    if (field) {
        const int32_t a = l.Field(x, y);
        const int32_t b = l.Field(x, y + 1);
        // A field block may be predicted from either reference field, so lines y and y + 1 compete
        // for the start. On equal costs y + 1 is taken.
        if (a < b) {
            cost0 = a;
        } else {
            cost0 = b;
            py = y + 1;
        }
    } else {
        cost0 = l.Frame(x, y);
    }
    int32_t best = cost0;
    if (cost0 > searchAbove) {
        const int32_t qx = x >> 2;
        const int32_t qy = y >> 2;
        // The walk may not leave a square of walkRange around the block, cut to the picture. This
        // limits the total displacement, not the step from one picture to the next.
        const int32_t w = p->walkRange;
        const int32_t wx0 = std::max(qx - w, 0), wx1 = std::min(qx + w, p->quarterMaxX);
        const int32_t wy0 = std::max(qy - w, 0), wy1 = std::min(qy + w, p->quarterMaxY);
        const auto inWindow = [&](int32_t a, int32_t b) {
            return a >= wx0 && a <= wx1 && b >= wy0 && b <= wy1;
        };
        const intptr_t qp = p->quarterPitch;
        const auto qcost = [&](const TMotionSearchBufferInfo* pic, int32_t cx, int32_t cy) {
            if (!field) return QuarterCost(p->curQuarter, pic->ZoomPlane, qp, qx, qy, cx, cy);
            // Costs against both reference fields are added, so the walk ranks a position by the
            // pair and leaves the choice of field to the full-size stage.
            return QuarterCost(fieldQuarter, pic->TopZoomPlane, qp, qx, qy, cx, cy) +
                   QuarterCost(fieldQuarter, pic->BottomZoomPlane, qp, qx, qy, cx, cy);
        };
        const bool forward = p->refPicture->FrameNumber > p->curPicture->FrameNumber;
        TMotionSearchBufferInfo* pic = p->curPicture;
        int32_t q[2] = {qx, qy};
        int32_t disp[2] = {0, 0};
        int32_t prevDisp[2] = {0, 0};
        int32_t i = 0;
        // Follows the links one picture at a time, so the chain must lead from curPicture to
        // refPicture in the direction given by the frame numbers. If both are the same picture,
        // the walk is skipped and the block's own position stays the centre.
        while (pic != p->refPicture) {
            pic = forward ? pic->GetNextBuffer(pic) : pic->GetPrevBuffer(pic);
            for (int k = 0; k < 2; ++k) {
                // Predicts the next centre from earlier displacements, which are measured from the
                // block itself. With qx 10 and winners 12 and 14, the second picture is centred on
                // 12 + 2 = 14 and the third on 14 + (4 + 2) / 2 = 17. The division truncates
                // towards zero, so a shift would differ for negative odd sums.
                if (i == 1) q[k] = q[k] + disp[k];
                if (i >= 2) q[k] = q[k] + (disp[k] + prevDisp[k]) / 2;
            }
            int32_t chosen[2] = {qx, qy};
            int32_t bestQ;
            int32_t count;
            int32_t centre[2];
            if (i == 0) {
                bestQ = kMaxInt;
                count = 64;
                centre[0] = qx;
                centre[1] = qy;
            } else {
                // From the second picture on, candidates have to beat the unmoved position, or the
                // displacement falls back to zero. Only 32 are tried: the 5 by 5 square and the
                // top row of the next ring.
                bestQ = qcost(pic, qx, qy);
                count = 32;
                centre[0] = q[0];
                centre[1] = q[1];
            }
            for (int32_t k = 0; k < count; ++k) {
                const int32_t cx = centre[0] + T(k).dx;
                const int32_t cy = centre[1] + T(k).dy;
                if (!inWindow(cx, cy)) continue;
                const int32_t c = qcost(pic, cx, cy);
                if (c < bestQ) {
                    chosen[0] = cx;
                    chosen[1] = cy;
                    if (c <= 8192) break;
                    bestQ = c;
                }
            }
            prevDisp[0] = disp[0];
            prevDisp[1] = disp[1];
            disp[0] = chosen[0] - qx;
            disp[1] = chosen[1] - qy;
            q[0] = chosen[0];
            q[1] = chosen[1];
            ++i;
        }
        const Cost full = [&](int32_t cx, int32_t cy) {
            return field ? l.Field(cx, cy) : l.Frame(cx, cy);
        };
        // The quarter-size result only supplies a centre. px and py still hold the starting
        // position with its cost, so the block moves only if one of the 64 full-size candidates is
        // strictly cheaper.
        Table(4 * q[0], 4 * q[1], 0, 64, p->maxX, p->maxY, stopAt, best, px, py, full);
    }
    Finish(l, field, px, py, best, cost0, 0, m,
           {p->maxHalfX, p->maxHalfY, p->maxY, p->alwaysHalfPel, p->halfPelEnabled}, r);
}

}  // namespace

const std::vector<Offset>& SearchOrder() {
    static const std::vector<Offset> order = BuildOrder();
    return order;
}

uint32_t Sad(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int columns, int rows) {
    uint32_t sum = 0;
    for (int j = 0; j < rows; ++j) {
        for (int k = 0; k < columns; ++k)
            sum += static_cast<uint32_t>(std::abs(cur[j * stride + k] - ref[j * stride + k]));
    }
    return sum;
}

// Modes 1 and 3 read one column further to the right, and modes 2 and 3 one row further down, so
// the caller's limits must leave room for them.
uint32_t SadHalf(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int rows, int halfMode) {
    const auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    uint32_t sum = 0;
    for (int j = 0; j < rows; ++j) {
        for (int k = 0; k < 16; ++k) {
            const uint8_t* r = ref + j * stride + k;
            int v;
            switch (halfMode) {
                case 1:
                    v = avg(r[0], r[1]);
                    break;
                case 2:
                    v = avg(r[0], r[stride]);
                    break;
                case 3:
                    // Rounds up twice, row pairs first. For 0, 1 above 0, 0 this gives avg(1, 0) =
                    // 1, while a single (sum + 2) >> 2 would give 0, so the nesting must stay.
                    v = avg(avg(r[0], r[1]), avg(r[stride], r[stride + 1]));
                    break;
                default:
                    v = r[0];
                    break;
            }
            sum += static_cast<uint32_t>(std::abs(cur[j * stride + k] - v));
        }
    }
    return sum;
}

uint32_t Ssd(const uint16_t* cur, const uint16_t* ref, intptr_t pitch, int columns, int rows) {
    uint32_t sum = 0;
    for (int j = 0; j < rows; ++j) {
        const uint16_t* c = Q(cur, pitch, 0, j);
        const uint16_t* r = Q(ref, pitch, 0, j);
        for (int k = 0; k < columns; ++k) {
            const int32_t d = static_cast<int32_t>(c[k]) - static_cast<int32_t>(r[k]);
            sum += static_cast<uint32_t>(d * d);
        }
    }
    return sum;
}

Counters& GetCounters() { return gCounters; }

void ResetCounters() { gCounters = Counters{}; }

void FastSearch_FrameSearch(const TFastSearchParams* p, int32_t x, int32_t y,
                            TMotionSearchResult* r) {
    FastFrame(p, x, y, 0, r);
}

void FastSearch_FieldSearch_Frame(const TFastSearchParams* p, int32_t x, int32_t y,
                                  TMotionSearchResult* r) {
    // At a cost of 128 or less the half-pel step is skipped, even with alwaysHalfPel set.
    FastFrame(p, x, y, 128, r);
}

void FastSearch_FieldSearch_Field(const TFastSearchParams* p, int32_t x, int32_t y, int32_t d,
                                  TMotionSearchResult* r) {
    const Luma l{p->curLuma, p->refLuma, p->pitch, x, y, d};
    // Either field of the current block starts against reference line y. The other reference field
    // is reached only through odd grid steps, and the last step of a grid is 1.
    const int32_t cost0 = l.Field(x, y);
    int32_t best = cost0;
    int32_t bx = x;
    int32_t by = y;
    if (cost0 > 0) {
        Grid(
            bx, by, best, p->fieldRange, p->maxX, p->maxY,
            [&](int32_t cx, int32_t cy) { return l.Field(cx, cy); }, false);
    }
    Finish(l, true, bx, by, best, cost0, 0, 128,
           {p->maxHalfX, p->maxHalfY, p->maxY, p->alwaysHalfPel, p->halfPelEnabled}, r);
}

void FastZoomSearch_FrameSearch(const TFastZoomSearchParams* p, int32_t x, int32_t y,
                                TMotionSearchResult* r) {
    const Luma l{p->curLuma, p->refLuma, p->pitch, x, y, -1};
    const Cost frame = [&](int32_t cx, int32_t cy) { return l.Frame(cx, cy); };
    const int32_t cost0 = l.Frame(x, y);
    int32_t best = cost0;
    int32_t px = x;
    int32_t py = y;
    if (cost0 > 64) {
        int32_t qx = x >> 2;
        int32_t qy = y >> 2;
        int32_t qBest = kMaxInt;
        Grid(
            qx, qy, qBest, p->coarseRange, p->quarterMaxX, p->quarterMaxY,
            [&](int32_t cx, int32_t cy) {
                return QuarterCost(p->curQuarter, p->refQuarter, p->quarterPitch, x >> 2, y >> 2,
                                   cx, cy);
            },
            false);
        const int32_t cx = 4 * qx;
        const int32_t cy = 4 * qy;
        int32_t fx = cx, fy = cy, fBest = kMaxInt;
        Grid(fx, fy, fBest, p->fineRange, p->maxX, p->maxY, frame, false);
        // The fine grid starts from kMaxInt, so its winner is the best point around the coarse
        // centre but not necessarily better than cost0. A tie keeps the unmoved block, and so does
        // a fineRange of 0.
        if (fBest < cost0) {
            px = fx;
            py = fy;
            best = fBest;
        } else {
            best = cost0;
        }
        // A second grid around the block itself covers near positions that the coarse stage led
        // away from. When the coarse centre is the block, it would only repeat the first grid.
        if (best > 64 && (cx != x || cy != y)) {
            int32_t gx = x, gy = y, gBest = kMaxInt;
            Grid(gx, gy, gBest, p->fineRange, p->maxX, p->maxY, frame, false);
            if (gBest < best) {
                px = gx;
                py = gy;
                best = gBest;
            }
        }
    }
    Finish(l, false, px, py, best, cost0, 0, 256,
           {p->maxHalfX, p->maxHalfY, p->maxY, p->alwaysHalfPel, p->halfPelEnabled}, r);
}

void FastZoomSearch_FieldSearch_Frame(const TFastZoomSearchParams* p, int32_t x, int32_t y,
                                      TMotionSearchResult* r) {
    FastZoomSearch_FrameSearch(p, x, y, r);
}

void FastZoomSearch_FieldSearch_Field(const TFastZoomSearchParams* p, const uint16_t* fieldQuarter,
                                      int32_t x, int32_t y, int32_t d, TMotionSearchResult* r) {
    const Luma l{p->curLuma, p->refLuma, p->pitch, x, y, d};
    const Cost fieldCost = [&](int32_t cx, int32_t cy) { return l.Field(cx, cy); };
    const int32_t first = l.Field(x, y);
    const int32_t second = l.Field(x, y + 1);
    int32_t px = x;
    int32_t py;
    int32_t cost0;
    if (first < second) {
        py = y;
        cost0 = first;
    } else {
        py = y + 1;
        cost0 = second;
    }
    int32_t best = cost0;
    if (cost0 > 64) {
        const intptr_t qp = p->quarterPitch;
        int32_t qx = x >> 2;
        int32_t qy = y >> 2;
        int32_t qBest = kMaxInt;
        Grid(
            qx, qy, qBest, p->fieldCoarseRange, p->quarterMaxX, p->quarterMaxY,
            [&](int32_t cx, int32_t cy) {
                const int32_t a =
                    QuarterCost(fieldQuarter, p->refQuarterTop, qp, x >> 2, y >> 2, cx, cy);
                const int32_t b =
                    QuarterCost(fieldQuarter, p->refQuarterBottom, qp, x >> 2, y >> 2, cx, cy);
                return std::min(a, b);
            },
            false);
        const int32_t cx = 4 * qx;
        const int32_t cy = 4 * qy;
        int32_t fx = cx, fy = cy, fBest = kMaxInt;
        // cy is a multiple of 4, so an unpaired grid would see the other field only at odd steps;
        // paired measurement tries two adjacent lines at each point.
        Grid(fx, fy, fBest, p->fieldFineRange, p->maxX, p->maxY, fieldCost, true);
        if (fBest < cost0) {
            px = fx;
            py = fy;
            best = fBest;
        } else {
            best = cost0;
        }
        if (best > 64 && (cx != x || cy != y)) {
            int32_t gx = x, gy = y, gBest = kMaxInt;
            Grid(gx, gy, gBest, p->fieldFineRange, p->maxX, p->maxY, fieldCost, true);
            if (gBest < best) {
                px = gx;
                py = gy;
                best = gBest;
            }
        }
    }
    Finish(l, true, px, py, best, cost0, 0, 256,
           {p->maxHalfX, p->maxHalfY, p->maxY, p->alwaysHalfPel, p->halfPelEnabled}, r);
}

void ZoomSearch_FrameSearch(const TZoomSearchParams* p, int32_t x, int32_t y,
                            TMotionSearchResult* r) {
    const Luma l{p->curLuma, p->refLuma, p->pitch, x, y, -1};
    const Cost frame = [&](int32_t cx, int32_t cy) { return l.Frame(cx, cy); };
    const int32_t cost0 = l.Frame(x, y);
    int32_t best = cost0;
    int32_t px = x;
    int32_t py = y;
    if (cost0 > 0) {
        const int32_t qx = x >> 2;
        const int32_t qy = y >> 2;
        const int32_t chosen = Coarse(qx, qy, 0, p->coarseCount, p->quarterMaxX, p->quarterMaxY,
                                      8192, [&](int32_t cx, int32_t cy) {
                                          return QuarterCost(p->curQuarter, p->refQuarter,
                                                             p->quarterPitch, qx, qy, cx, cy);
                                      });
        const int32_t cx = 4 * (qx + T(chosen).dx);
        const int32_t cy = 4 * (qy + T(chosen).dy);
        Table(cx, cy, 0, p->fineCount, p->maxX, p->maxY, 0, best, px, py, frame);
        if (best > 0 && (cx != x || cy != y)) {
            // Starts at index 1 because offset (0, 0) is the unmoved block, already measured as
            // cost0.
            Table(x, y, 1, p->refineCount, p->maxX, p->maxY, 0, best, px, py, frame);
        }
    }
    Finish(l, false, px, py, best, cost0, 0, 256,
           {p->maxHalfX, p->maxHalfY, p->maxY, p->alwaysHalfPel, p->halfPelEnabled}, r);
}

void ZoomSearch_FieldSearch_Frame(const TZoomSearchParams* p, int32_t x, int32_t y,
                                  TMotionSearchResult* r) {
    ZoomSearch_FrameSearch(p, x, y, r);
}

void ZoomSearch_FieldSearch_Field(const TZoomSearchParams* p, const uint16_t* fieldQuarter,
                                  int32_t x, int32_t y, int32_t d, TMotionSearchResult* r) {
    const Luma l{p->curLuma, p->refLuma, p->pitch, x, y, d};
    const Cost fieldCost = [&](int32_t cx, int32_t cy) { return l.Field(cx, cy); };
    const int32_t cost0 = l.Field(x, y);
    int32_t best = cost0;
    int32_t px = x;
    int32_t py = y;
    if (cost0 > 0) {
        // The field form scans the surroundings of the block first and turns to the quarter-size
        // pictures only while the cost is above 0, the reverse of the frame form.
        Table(x, y, 1, p->fieldRefineCount, p->maxX, p->maxY, 0, best, px, py, fieldCost);
        int32_t cx = 4 * (x >> 2);
        int32_t cy = 4 * (y >> 2);
        if (best > 0) {
            const int32_t qx = x >> 2;
            const int32_t qy = y >> 2;
            const intptr_t qp = p->quarterPitch;
            const int32_t chosen =
                Coarse(qx, qy, 1, p->fieldCoarseCount, p->quarterMaxX, p->quarterMaxY, 8192,
                       [&](int32_t a, int32_t b) {
                           return std::min(
                               QuarterCost(fieldQuarter, p->refQuarterTop, qp, qx, qy, a, b),
                               QuarterCost(fieldQuarter, p->refQuarterBottom, qp, qx, qy, a, b));
                       });
            cx = 4 * (qx + T(chosen).dx);
            cy = 4 * (qy + T(chosen).dy);
        }
        if (best > 0) {
            Table(cx, cy, 0, p->fieldFineCount, p->maxX, p->maxY, 0, best, px, py, fieldCost);
        }
    }
    Finish(l, true, px, py, best, cost0, 0, 128,
           {p->maxHalfX, p->maxHalfY, p->maxY, p->alwaysHalfPel, p->halfPelEnabled}, r);
}

void RGBZoomSearch_FrameSearch(const TRGBZoomSearchParams* p, int32_t x, int32_t y,
                               TMotionSearchResult* r) {
    const intptr_t rp = p->rgbPitch;
    const Cost rgb = [&](int32_t cx, int32_t cy) {
        ++gCounters.rgbCosts;
        return static_cast<int32_t>(
            Sad(p->curRgb + y * rp + 3 * x, p->refRgb + cy * rp + 3 * cx, rp, 48, 16));
    };
    const int32_t rgb0 = rgb(x, y);
    int32_t best = rgb0;
    int32_t px = x;
    int32_t py = y;
    if (rgb0 > 0) {
        const int32_t qx = x >> 2;
        const int32_t qy = y >> 2;
        const intptr_t qp = p->rgbQuarterPitch;
        const int32_t chosen = Coarse(
            qx, qy, 0, p->coarseCount, p->quarterMaxX, p->quarterMaxY, 0,
            [&](int32_t a, int32_t b) {
                ++gCounters.quarterCosts;
                return static_cast<int32_t>(Ssd(Q(p->curRgbQuarter, qp, qx, qy, 3),
                                                Q(p->refRgbQuarter, qp, a, b, 3), qp, 12, 4));
            });
        const int32_t cx = 4 * (qx + T(chosen).dx);
        const int32_t cy = 4 * (qy + T(chosen).dy);
        Table(cx, cy, 0, p->fineCount, p->maxX, p->maxY, 0, best, px, py, rgb);
        if (best > 0 && (cx != x || cy != y)) {
            Table(x, y, 1, p->fineCount, p->maxX, p->maxY, 0, best, px, py, rgb);
        }
    }
    const Luma l{p->curLuma, p->refLuma, p->pitch, x, y, -1};
    // The position was chosen on RGB costs, which are on another scale, so both costs are measured
    // again in luma before Finish compares them. The luma cost at the chosen place can be higher
    // than cost0; the position is kept all the same.
    const int32_t lumaBest = l.Frame(px, py);
    const int32_t cost0 = l.Frame(x, y);
    Finish(l, false, px, py, lumaBest, cost0, 0, 256,
           {p->maxHalfX, p->maxHalfY, p->maxY, p->alwaysHalfPel, p->halfPelEnabled}, r);
}

void MotionEstimateSearch_FrameSearch(const TMotionEstimateParams* p, int32_t x, int32_t y,
                                      TMotionSearchResult* r) {
    MotionEstimate(p, nullptr, x, y, -1, 0, 0, 256, r);
}

void MotionEstimateSearch_FieldSearch_Frame(const TMotionEstimateParams* p, int32_t x, int32_t y,
                                            TMotionSearchResult* r) {
    // A start at 256 or below is taken without a walk, and the full-size scan ends at the first
    // improvement that gets down to 256.
    MotionEstimate(p, nullptr, x, y, -1, 256, 256, 128, r);
}

void MotionEstimateSearch_FieldSearch_Field(const TMotionEstimateParams* p,
                                            const uint16_t* fieldQuarter, int32_t x, int32_t y,
                                            int32_t d, TMotionSearchResult* r) {
    MotionEstimate(p, fieldQuarter, x, y, d, 0, 0, 128, r);
}

}  // namespace ref
