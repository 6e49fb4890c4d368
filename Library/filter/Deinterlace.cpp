/*
 * Removes interlacing from a picture in place, and separately scores how much two pictures differ.
 * DeinterlaceImage selects the method: the simple types use rows of the picture itself, while the
 * Ex types also draw on the previous and next pictures. Types with a motion test need both
 * neighbours and otherwise fall back to FieldEx or Double. The per-pixel forms in ref decide for
 * each pixel whether to trust nearby lines or other pictures; the dispatcher calls their
 * counterparts in fast. Since output overwrites input, the code either reads rows it does not
 * write or keeps copies of the old ones.
 */
#include "Library/filter/Deinterlace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Library/filter/DeinterlaceLocal.h"
#include "Library/filter/RowPrimitives.h"

namespace filter {
namespace {

// Keeps the even rows and rebuilds odd ones from the rows above and below. With a height of 6,
// rows 1 and 3 are averages, and row 5, which has nothing below it, copies row 4. A single-row
// picture is left alone.
void TopField(const TFilterImage& pic, const TRowPrimitives& rows) {
    const int32_t h = pic.Height;
    for (int32_t i = 0; i <= h / 2 - 2; ++i)
        rows.Average(pic.Row(2 * i + 1), pic.Row(2 * i), pic.Row(2 * i + 2), pic.RowBytes());
    if (h >= 2) std::memcpy(pic.Row(h - 1), pic.Row(h - 2), pic.RowBytes());
}

// The mirror case: with a height of 6, rows 2 and 4 are averages of odd rows, and row 0 copies row
// 1.
void BottomField(const TFilterImage& pic, const TRowPrimitives& rows) {
    const int32_t h = pic.Height;
    for (int32_t e = 1; e <= h / 2 - 1; ++e)
        rows.Average(pic.Row(2 * e), pic.Row(2 * e - 1), pic.Row(2 * e + 1), pic.RowBytes());
    if (h >= 2) std::memcpy(pic.Row(0), pic.Row(1), pic.RowBytes());
}

// Kernel of the adaptive types: the median of the neighbours, their average and the candidates.
void FieldEx(const TFilterImage& pic, int parity, const TFilterImage* previous,
             const TFilterImage* next, bool topFieldFirst, const TRowPrimitives& rows) {
    const int32_t h = pic.Height;
    // Field order decides which neighbour supplies the other candidate. When odd rows are rebuilt
    // and the top field comes first, it is the previous picture; with the bottom field first, it
    // is the next.
    const bool xIsSelf = parity == int(topFieldFirst);
    const TFilterImage* other = xIsSelf ? previous : next;
    for (int32_t r = parity; r < h; r += 2) {
        uint8_t* row = pic.Row(r);
        // At the border the row stands in for its missing neighbour. Elsewhere both neighbours
        // have the other parity and are never written here, so working in place needs no copy.
        const uint8_t* above = pic.Row(r > 0 ? r - 1 : r);
        const uint8_t* below = pic.Row(r + 1 < h ? r + 1 : r);
        // The picture is always one candidate; a missing neighbour takes its place.
        const uint8_t* cand = other ? other->Row(r) : row;
        // With neighbours 10 and 20, average 15 and both candidates 200, the median is 20: a stray
        // line is pulled to the nearer edge of its surroundings.
        rows.Median(row, above, below, row, cand, pic.RowBytes());
    }
}

void Double(const TFilterImage& pic, const TRowPrimitives& rows) {
    const int32_t h = pic.Height;
    if (h < 2) return;
    const size_t n = pic.RowBytes();
    // Must be taken before row 0 is averaged below, because blurring row 1 needs the original row
    // 0.
    std::vector<uint8_t> previousRow(pic.Row(0), pic.Row(0) + n);  // row r - 1 before the kernel
    std::vector<uint8_t> saved(n);
    rows.Average(pic.Row(0), pic.Row(0), pic.Row(1), n);
    rows.Average(pic.Row(h - 1), pic.Row(h - 2), pic.Row(h - 1), n);
    // Stopping at h - 3 means the last row, already overwritten, is never read as the row below.
    // Row h - 2 keeps its content.
    for (int32_t r = 1; r <= h - 3; ++r) {
        std::memcpy(saved.data(), pic.Row(r), n);
        rows.Blur(pic.Row(r), previousRow.data(), pic.Row(r), pic.Row(r + 1), n);
        // The saved original of this row becomes the row above for the next pass; without it, each
        // blur would feed into the following one.
        previousRow.swap(saved);
    }
}

}  // namespace

namespace ref {
namespace {

void Spatial(uint8_t* out, const uint8_t* above, const uint8_t* below, const uint8_t* x,
             const uint8_t* y) {
    for (int k = 0; k < 3; ++k)
        out[k] = ref::Med5(above[k], below[k], Avg(above[k], below[k]), x[k], y[k]);
}

void Temporal(uint8_t* out, const uint8_t* above, const uint8_t* below, const uint8_t* x,
              const uint8_t* y) {
    for (int k = 0; k < 3; ++k)
        out[k] = ref::Med5(above[k], below[k], x[k], y[k], Avg(x[k], y[k]));
}

}  // namespace

void Anime(const TFilterImage& pic, int parity, const TFilterImage& previous,
           const TFilterImage& next, bool topFieldFirst) {
    const int32_t h = pic.Height, w = pic.Width;
    // Taken before any write, because the tests for row r also look at rows r - 2 and r + 2, which
    // have the parity being rewritten.
    const TRowSnapshot before(pic);
    TCandidates c;
    ChooseCandidates(parity, topFieldFirst, pic, before, &previous, &next, c);
    const TRows self = RowsOf(&pic, &before, h);
    for (int32_t r = parity; r < h; r += 2) {
        const uint8_t* above = self.At(r - 1, r);
        const uint8_t* below = self.At(r + 1, r);
        const uint8_t *x = c.x.At(r, r), *xm = c.x.At(r - 2, r), *xp = c.x.At(r + 2, r);
        const uint8_t *y = c.y.At(r, r), *ym = c.y.At(r - 2, r), *yp = c.y.At(r + 2, r);
        uint8_t* out = pic.Row(r);
        for (int32_t i = 0; i < 3 * w; i += 3) {
            // Candidates that disagree strongly with each other settle the matter at once, and the
            // costlier tests are skipped.
            bool spatial = Distance(y + i, x + i) > 2900;
            if (!spatial) {
                // The largest variation found within the candidates' own fields and between the
                // two adjacent lines; it sets how much difference is normal at this spot.
                const int64_t o = std::max({Distance(x + i, xp + i), Distance(x + i, xm + i),
                                            Distance(above + i, below + i), Distance(y + i, yp + i),
                                            Distance(y + i, ym + i)});
                // The smallest gap between a candidate and an adjacent line. If even this exceeds
                // four times the normal variation, the candidates do not fit here. With o = 100, m
                // = 400 stays temporal and 401 turns spatial.
                const int64_t m = std::min({Distance(x + i, below + i), Distance(x + i, above + i),
                                            Distance(y + i, below + i), Distance(y + i, above + i)});
                spatial = m > 4 * o;  // M x 0.25 > O
            }
            (spatial ? Spatial : Temporal)(out + i, above + i, below + i, x + i, y + i);
        }
    }
}

// The motion test shared by Anime2 and DoubleEx.
static bool Moving(int32_t u, int32_t c, int32_t t, int32_t e, int32_t f) {
    // True when the local variation c is below both u and the weighted mean of t (counted twice),
    // e and f. For u = 500, c = 100, t = 150, e = f = 60 the test is 400 < 420, so it holds. Equal
    // values, including all zeros, give false. The 64-bit terms keep the sums from overflowing.
    return c < u && 4 * int64_t(c) < 2 * int64_t(t) + e + f;
}

void Anime2(const TFilterImage& pic, int parity, const TFilterImage& previous,
            const TFilterImage& next, bool topFieldFirst) {
    const int32_t h = pic.Height, w = pic.Width;
    const TRowSnapshot before(pic);
    TCandidates c;
    ChooseCandidates(parity, topFieldFirst, pic, before, &previous, &next, c);
    const TRows self = RowsOf(&pic, &before, h);
    // The mask is completed in a first pass because the second looks two rows ahead. Only rows of
    // the rebuilt parity are ever marked.
    std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
    for (int32_t r = parity; r < h; r += 2) {
        const uint8_t *above = self.At(r - 1, r), *below = self.At(r + 1, r);
        const uint8_t *x = c.x.At(r, r), *xm = c.x.At(r - 2, r), *xp = c.x.At(r + 2, r);
        const uint8_t *y = c.y.At(r, r), *ym = c.y.At(r - 2, r), *yp = c.y.At(r + 2, r);
        const uint8_t *pm = c.p.At(r - 1, r), *pp = c.p.At(r + 1, r);
        for (int32_t px = 0; px < w; ++px) {
            const int i = 3 * px;
            const int32_t u = std::min({Distance(x + i, below + i), Distance(y + i, below + i),
                                        Distance(above + i, x + i), Distance(above + i, y + i)});
            const int32_t cc = std::max({Distance(x + i, xp + i), Distance(xm + i, x + i),
                                         Distance(above + i, below + i), Distance(y + i, yp + i),
                                         Distance(ym + i, y + i)});
            mask[size_t(r) * w + px] = Moving(u, cc, Distance(y + i, x + i),
                                              Distance(pm + i, above + i),
                                              Distance(pp + i, below + i));
        }
    }
    // Rows outside the picture count as unmarked, so callers may ask for r - 2 and r + 2 freely.
    auto masked = [&](int32_t r, int32_t px) {
        return r >= 0 && r < h && mask[size_t(r) * w + px];
    };
    for (int32_t r = parity; r < h; r += 2) {
        const uint8_t *above = self.At(r - 1, r), *below = self.At(r + 1, r);
        const uint8_t *x = c.x.At(r, r), *y = c.y.At(r, r);
        uint8_t* out = pic.Row(r);
        for (int32_t px = 0; px < w; ++px) {
            const int i = 3 * px;
            // A mark spreads to the nearest rows of the same parity above and below, so the choice
            // does not flip between adjacent rebuilt lines.
            const bool spatial = masked(r, px) || masked(r - 2, px) || masked(r + 2, px);
            (spatial ? Spatial : Temporal)(out + i, above + i, below + i, x + i, y + i);
        }
    }
}

void DoubleEx(const TFilterImage& pic, const TFilterImage& previous, const TFilterImage& next,
              bool topFieldFirst) {
    const int32_t h = pic.Height, w = pic.Width;
    const TRowSnapshot before(pic);
    const TRows self = RowsOf(&pic, &before, h);
    // Every row is tested here, not just one field, so candidates are prepared for both parities
    // and picked by row number.
    TCandidates even, odd;
    ChooseCandidates(0, topFieldFirst, pic, before, &previous, &next, even);
    ChooseCandidates(1, topFieldFirst, pic, before, &previous, &next, odd);
    std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
    for (int32_t r = 0; r < h; ++r) {
        const TCandidates& c = (r & 1) ? odd : even;
        const uint8_t *above = self.At(r - 1, r), *below = self.At(r + 1, r);
        const uint8_t *x = c.x.At(r, r), *y = c.y.At(r, r);
        const uint8_t *ym = c.y.At(r - 2, r), *yp = c.y.At(r + 2, r);
        const uint8_t *pm = c.p.At(r - 1, r), *pp = c.p.At(r + 1, r);
        for (int32_t px = 0; px < w; ++px) {
            const int i = 3 * px;
            // Unlike Anime2, only candidate y is compared with the adjacent lines; x enters
            // through its distance to y alone.
            const int32_t u = std::min(Distance(above + i, y + i), Distance(y + i, below + i));
            const int32_t cc = std::max({Distance(ym + i, y + i), Distance(y + i, yp + i),
                                         Distance(above + i, below + i)});
            mask[size_t(r) * w + px] = Moving(u, cc, Distance(y + i, x + i),
                                              Distance(pm + i, above + i),
                                              Distance(pp + i, below + i));
        }
    }
    // These limits keep the five mask rows r - 2 to r + 2 inside the picture, so no bounds check
    // is needed. Pictures under 5 rows high are left unchanged.
    for (int32_t r = 2; r <= h - 3; ++r) {
        const uint8_t *cur = self.At(r, r), *above = self.At(r - 1, r), *below = self.At(r + 1, r);
        uint8_t* out = pic.Row(r);
        for (int32_t px = 0; px < w; ++px) {
            bool moving = false;
            // One marked row among the five is enough, and the search stops at the first.
            for (int32_t k = r - 2; k <= r + 2 && !moving; ++k) moving = mask[size_t(k) * w + px];
            if (!moving) continue;
            for (int i = 3 * px; i < 3 * px + 3; ++i)
                out[i] = uint8_t((2 * cur[i] + above[i] + below[i]) >> 2);
        }
    }
}

}  // namespace ref

void DeinterlaceImage(TVideoFilter_DeinterlaceType type, const TFilterImage& picture,
                      const TFilterImage* previous, const TFilterImage* next, bool topFieldFirst,
                      TKernelSet set) {
    if (picture.Width <= 0 || picture.Height <= 0) return;
    const TRowPrimitives& rows = RowPrimitives(set);
    const bool both = previous && next;
    switch (type) {
        case VideoFilter_Deinterlace_TopField: TopField(picture, rows); break;
        case VideoFilter_Deinterlace_BottomField: BottomField(picture, rows); break;
        case VideoFilter_Deinterlace_TopFieldEx:
        case VideoFilter_Deinterlace_BottomFieldEx:
            // The comparison doubles as the parity: 1 rebuilds odd rows for the top field types, 0
            // rebuilds even rows for the bottom ones.
            FieldEx(picture, type == VideoFilter_Deinterlace_TopFieldEx, previous, next,
                    topFieldFirst, rows);
            break;
        case VideoFilter_Deinterlace_TopFieldEx_Anime:
        case VideoFilter_Deinterlace_BottomFieldEx_Anime: {
            const int parity = type == VideoFilter_Deinterlace_TopFieldEx_Anime;
            // The motion test dereferences both neighbours, so a missing one leads to FieldEx,
            // which accepts null for either.
            if (both) fast::Anime(picture, parity, *previous, *next, topFieldFirst);
            else FieldEx(picture, parity, previous, next, topFieldFirst, rows);
            break;
        }
        case VideoFilter_Deinterlace_TopFieldEx_Anime2:
        case VideoFilter_Deinterlace_BottomFieldEx_Anime2: {
            const int parity = type == VideoFilter_Deinterlace_TopFieldEx_Anime2;
            if (both) fast::Anime2(picture, parity, *previous, *next, topFieldFirst);
            else FieldEx(picture, parity, previous, next, topFieldFirst, rows);
            break;
        }
        case VideoFilter_Deinterlace_Double: Double(picture, rows); break;
        case VideoFilter_Deinterlace_DoubleEx:
            if (both) fast::DoubleEx(picture, *previous, *next, topFieldFirst);
            else Double(picture, rows);
            break;
        default: break;  // None, and the field types that the video reader resolves
    }
}

// Splits the picture into a grid of cells, a quarter of the width by a quarter of the height, and
// returns the score of the cell that differs least. Both pictures are addressed with the size of
// a, so b must be at least as large.
int32_t ImageDifference(const TFilterImage& a, const TFilterImage& b, TKernelSet set,
                        int32_t* cellArea) {
    const int32_t w = a.Width, h = a.Height;
    const int32_t cellW = w / 4, cellH = h / 4;
    // Set before the early return, so the caller gets a value even when it is 0.
    if (cellArea) *cellArea = cellW * cellH;
    // Pictures under 4 pixels wide or high have empty cells: nothing to measure.
    if (cellW <= 0 || cellH <= 0) return kDifferenceNone;
    const TRowPrimitives& rows = RowPrimitives(set);
    int64_t best = kDifferenceNone;
    // Rounding down can add rows of cells: a height of 11 gives cells 2 high and five rows of
    // them, leaving the last line out.
    for (int32_t d = 0; d < h / cellH; ++d) {
        for (int32_t e = 0; e < w / cellW; ++e) {
            const int32_t x = cellW * e, y = cellH * d;
            const int32_t cw = std::min(cellW, w - x);
            // Cells narrower than 8 pixels are skipped. For pictures under 32 pixels wide that is
            // all of them, and the result stays kDifferenceNone.
            if (cw < 8) continue;
            // Cells start on the 8-pixel boundary at or before their column.
            const size_t offset = size_t(x / 8) * 8 * 3;
            const int32_t rowsInCell = std::min(cellH, h - y);
            uint64_t sum = 0;
            for (int32_t k = 0; k < rowsInCell; ++k)
                sum += rows.ExcessSquares(a.Row(y + k) + offset, b.Row(y + k) + offset,
                                          size_t(cw) * 3);
            // Takes the minimum, so one nearly unchanged cell is enough for a low result. The
            // starting value is also the upper limit, and the comparison happens in 64 bits before
            // the result is narrowed.
            best = std::min<int64_t>(best, int64_t(sum / 128));
        }
    }
    return int32_t(best);
}

}  // namespace filter
