// The motion-adaptive deinterlace kernels in a form the compiler vectorises: rows are split into
// 16-bit colour planes once, distances are computed a row at a time into arrays, and both
// candidate values of every byte are formed before the per-pixel choice. Results equal the
// reference kernels (DeinterlaceLocal.h) byte for byte.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Library/filter/DeinterlaceLocal.h"
#include "Library/filter/x86/MotionRowsAvx2.h"
#include "Library/filter/x86/MotionRowsSsse3.h"

namespace filter::fast {

void SplitPlanesPlain(const uint8_t* row, int32_t width, int16_t* b, int16_t* g, int16_t* r) {
    for (int32_t x = 0; x < width; ++x) {
        b[x] = row[3 * x];
        g[x] = row[3 * x + 1];
        r[x] = row[3 * x + 2];
    }
}

void ExpandMask3Plain(const uint8_t* mask, int32_t width, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = uint8_t(-int(mask[x] != 0));
}

namespace {

struct TRowForms {
    bool shuffles, wide;
};

TRowForms Supported() {
    __builtin_cpu_init();
    return {__builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("avx2") != 0};
}

TRowForms gForms = Supported();

bool HasSsse3() { return gForms.shuffles; }

}  // namespace

void AllowMotionRowForms(bool shuffles, bool wide) {
    const TRowForms supported = Supported();
    gForms = {shuffles && supported.shuffles, wide && supported.wide};
}

namespace {

void SplitPlanes(const uint8_t* row, int32_t width, int16_t* b, int16_t* g, int16_t* r) {
    if (HasSsse3())
        ssse3::SplitPlanes(row, width, b, g, r);
    else
        SplitPlanesPlain(row, width, b, g, r);
}

void ExpandMask3(const uint8_t* mask, int32_t width, uint8_t* out) {
    if (HasSsse3())
        ssse3::ExpandMask3(mask, width, out);
    else
        ExpandMask3Plain(mask, width, out);
}

// A row split into blue, green and red planes of 16-bit values, kept for reuse: the same source
// rows serve several rebuilt rows (X row r + 2 is X row r of the next rebuilt row).
class TPlaneCache {
public:
    explicit TPlaneCache(int32_t width) : width_(width) {}

    const int16_t* Planes(const uint8_t* row) {
        for (auto& e : entries_)
            if (e.row == row) {
                e.used = ++clock_;
                return e.planes.data();
            }
        auto& e = *std::min_element(entries_.begin(), entries_.end(),
                                    [](const TEntry& a, const TEntry& b) { return a.used < b.used; });
        e.row = row;
        e.used = ++clock_;
        e.planes.resize(size_t(width_) * 3);
        int16_t *b = e.planes.data(), *g = b + width_, *r = g + width_;
        SplitPlanes(row, width_, b, g, r);
        return e.planes.data();
    }

private:
    struct TEntry {
        const uint8_t* row = nullptr;
        uint64_t used = 0;
        std::vector<int16_t> planes;
    };
    int32_t width_;
    uint64_t clock_ = 0;
    std::array<TEntry, 16> entries_;
};

enum class TMerge { Store, Max, Min };

inline __m128i Max32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}
inline __m128i Min32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
}

// 9 dR^2 + 16 dG^2 + 4 dB^2 of two planar rows, stored into Out or merged into it by maximum or
// minimum. Eight pixels at a time: (dR, dG) pairs against (9 dR, 16 dG) and (2 dB, 0) against
// itself in multiply-add instructions.
template <TMerge Merge>
void Distances(const int16_t* p, const int16_t* q, int32_t w, int32_t* out) {
    if (gForms.wide) {
        avx2::Distances(p, q, w, out, int(Merge));
        return;
    }
    const int16_t *pb = p, *pg = p + w, *pr = p + 2 * w;
    const int16_t *qb = q, *qg = q + w, *qr = q + 2 * w;
    auto load = [](const int16_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
    const __m128i nine = _mm_set1_epi16(9), zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i dr = _mm_sub_epi16(load(pr + x), load(qr + x));
        const __m128i dg = _mm_sub_epi16(load(pg + x), load(qg + x));
        const __m128i db2 = _mm_slli_epi16(_mm_sub_epi16(load(pb + x), load(qb + x)), 1);
        const __m128i wr = _mm_mullo_epi16(dr, nine), wg = _mm_slli_epi16(dg, 4);
        __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(dr, dg), _mm_unpacklo_epi16(wr, wg));
        __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(dr, dg), _mm_unpackhi_epi16(wr, wg));
        const __m128i bl = _mm_unpacklo_epi16(db2, zero), bh = _mm_unpackhi_epi16(db2, zero);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(bl, bl));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(bh, bh));
        __m128i* o = reinterpret_cast<__m128i*>(out + x);
        if constexpr (Merge == TMerge::Max) {
            lo = Max32(lo, _mm_loadu_si128(o));
            hi = Max32(hi, _mm_loadu_si128(o + 1));
        } else if constexpr (Merge == TMerge::Min) {
            lo = Min32(lo, _mm_loadu_si128(o));
            hi = Min32(hi, _mm_loadu_si128(o + 1));
        }
        _mm_storeu_si128(o, lo);
        _mm_storeu_si128(o + 1, hi);
    }
    for (; x < w; ++x) {
        const int32_t db = pb[x] - qb[x], dg = pg[x] - qg[x], dr = pr[x] - qr[x];
        const int32_t d = 9 * dr * dr + 16 * dg * dg + 4 * db * db;
        out[x] = Merge == TMerge::Max ? std::max(out[x], d)
                                      : (Merge == TMerge::Min ? std::min(out[x], d) : d);
    }
}

inline uint8_t Avg8(uint8_t a, uint8_t b) { return uint8_t((a + b + 1) >> 1); }
inline uint8_t Med5(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
    const uint8_t f = std::max(std::min(a, b), std::min(c, d));
    const uint8_t g = std::min(std::max(a, b), std::max(c, d));
    return std::max(std::min(e, std::max(f, g)), std::min(f, g));
}

inline __m128i Med5(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e) {
    const __m128i f = _mm_max_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    const __m128i g = _mm_min_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d));
    return _mm_max_epu8(_mm_min_epu8(e, _mm_max_epu8(f, g)), _mm_min_epu8(f, g));
}

// Out byte := the spatial or the temporal median, as the pixel's choice says. SSE2 is part of
// every x86-64 processor.
void Blend(uint8_t* out, const uint8_t* above, const uint8_t* below, const uint8_t* x,
           const uint8_t* y, const uint8_t* spatialPixel, int32_t w, std::vector<uint8_t>& choice) {
    const size_t n = size_t(w) * 3;
    choice.resize(n);
    ExpandMask3(spatialPixel, w, choice.data());
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = load(above + i), b = load(below + i), xv = load(x + i), yv = load(y + i);
        const __m128i s = Med5(a, b, _mm_avg_epu8(a, b), xv, yv);
        const __m128i t = Med5(a, b, xv, yv, _mm_avg_epu8(xv, yv));
        const __m128i m = load(choice.data() + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_and_si128(m, s), _mm_andnot_si128(m, t)));
    }
    for (; i < n; ++i) {
        const uint8_t a = above[i], b = below[i], xv = x[i], yv = y[i];
        const uint8_t s = Med5(a, b, Avg8(a, b), xv, yv);
        const uint8_t t = Med5(a, b, xv, yv, Avg8(xv, yv));
        out[i] = uint8_t((s & choice[i]) | (t & ~choice[i]));
    }
}

// The rows of one rebuilt row r as the reference kernels read them.
struct TRowSet {
    const uint8_t *above, *below, *x, *xm, *xp, *y, *ym, *yp, *pm, *pp;
};

TRowSet RowsAt(const TCandidates& c, const TRows& self, int32_t r) {
    return TRowSet{self.At(r - 1, r), self.At(r + 1, r), c.x.At(r, r),     c.x.At(r - 2, r),
                   c.x.At(r + 2, r),  c.y.At(r, r),      c.y.At(r - 2, r), c.y.At(r + 2, r),
                   c.hasP ? c.p.At(r - 1, r) : nullptr, c.hasP ? c.p.At(r + 1, r) : nullptr};
}

}  // namespace

void Anime(const TFilterImage& pic, int parity, const TFilterImage& previous,
           const TFilterImage& next, bool topFieldFirst) {
    const int32_t h = pic.Height, w = pic.Width;
    // Row r reads rows r - 2 to r + 2 as they were, so it is written back only once row r + 2
    // is done; no copy of the whole picture is needed.
    TCandidates c;
    ChooseCandidates(parity, topFieldFirst, pic, nullptr, &previous, &next, c);
    const TRows self = RowsOf(&pic, nullptr, h);
    TPlaneCache planes(w);
    const size_t n = size_t(w);
    std::vector<int32_t> dMax(n), dMin(n), dyx(n);
    std::vector<uint8_t> spatial(n), choice;
    std::vector<uint8_t> pending[2] = {std::vector<uint8_t>(n * 3), std::vector<uint8_t>(n * 3)};
    auto writeBack = [&](int32_t r) { std::memcpy(pic.Row(r), pending[(r >> 1) & 1].data(), n * 3); };
    for (int32_t r = parity; r < h; r += 2) {
        const TRowSet s = RowsAt(c, self, r);
        const int16_t *pa = planes.Planes(s.above), *pb = planes.Planes(s.below);
        const int16_t *px = planes.Planes(s.x), *pxm = planes.Planes(s.xm), *pxp = planes.Planes(s.xp);
        const int16_t *py = planes.Planes(s.y), *pym = planes.Planes(s.ym), *pyp = planes.Planes(s.yp);
        Distances<TMerge::Store>(py, px, w, dyx.data());
        Distances<TMerge::Store>(px, pxp, w, dMax.data());
        for (auto [p, q] : {std::pair{px, pxm}, std::pair{pa, pb}, std::pair{py, pyp}, std::pair{py, pym}})
            Distances<TMerge::Max>(p, q, w, dMax.data());
        Distances<TMerge::Store>(px, pb, w, dMin.data());
        for (auto [p, q] : {std::pair{px, pa}, std::pair{py, pb}, std::pair{py, pa}})
            Distances<TMerge::Min>(p, q, w, dMin.data());
        for (int32_t i = 0; i < w; ++i)
            spatial[i] = dyx[i] > 2900 || dMin[i] > 4 * dMax[i];  // M x 0.25 > O
        Blend(pending[(r >> 1) & 1].data(), s.above, s.below, s.x, s.y, spatial.data(), w, choice);
        if (r - 2 >= parity) writeBack(r - 2);
    }
    const int32_t last = parity + ((h - 1 - parity) / 2) * 2;
    if (last < h && last >= parity) writeBack(last);
}

namespace {

// The motion test of a row: C < U and 4 C < 2 T + E + F.
void MotionRow(const int32_t* u, const int32_t* c, const int32_t* t, const int32_t* e,
               const int32_t* f, int32_t w, uint8_t* mask) {
    for (int32_t i = 0; i < w; ++i)
        // Distances stay below 29 x 255^2, so these sums fit 32 bits.
        mask[i] = uint8_t((c[i] < u[i]) & (4 * c[i] < 2 * t[i] + e[i] + f[i]));
}

}  // namespace

void Anime2(const TFilterImage& pic, int parity, const TFilterImage& previous,
            const TFilterImage& next, bool topFieldFirst) {
    const int32_t h = pic.Height, w = pic.Width;
    // The first pass writes nothing; the second writes row r after its last read (rows r - 1,
    // r and r + 1), so the picture's own rows are read in place.
    TCandidates c;
    ChooseCandidates(parity, topFieldFirst, pic, nullptr, &previous, &next, c);
    const TRows self = RowsOf(&pic, nullptr, h);
    TPlaneCache planes(w);
    std::unique_ptr<uint8_t[]> mask(new uint8_t[size_t(w) * size_t(h)]);  // written before read
    const size_t n = size_t(w);
    std::vector<int32_t> u(n), cc(n), t(n), e(n), f(n);
    for (int32_t r = parity; r < h; r += 2) {
        const TRowSet s = RowsAt(c, self, r);
        const int16_t *pa = planes.Planes(s.above), *pb = planes.Planes(s.below);
        const int16_t *px = planes.Planes(s.x), *pxm = planes.Planes(s.xm), *pxp = planes.Planes(s.xp);
        const int16_t *py = planes.Planes(s.y), *pym = planes.Planes(s.ym), *pyp = planes.Planes(s.yp);
        Distances<TMerge::Store>(px, pb, w, u.data());
        for (auto [p, q] : {std::pair{py, pb}, std::pair{pa, px}, std::pair{pa, py}})
            Distances<TMerge::Min>(p, q, w, u.data());
        Distances<TMerge::Store>(px, pxp, w, cc.data());
        for (auto [p, q] : {std::pair{pxm, px}, std::pair{pa, pb}, std::pair{py, pyp}, std::pair{pym, py}})
            Distances<TMerge::Max>(p, q, w, cc.data());
        Distances<TMerge::Store>(py, px, w, t.data());
        Distances<TMerge::Store>(planes.Planes(s.pm), pa, w, e.data());
        Distances<TMerge::Store>(planes.Planes(s.pp), pb, w, f.data());
        MotionRow(u.data(), cc.data(), t.data(), e.data(), f.data(), w, mask.get() + size_t(r) * w);
    }
    std::vector<uint8_t> spatial(n), choice;
    for (int32_t r = parity; r < h; r += 2) {
        const TRowSet s = RowsAt(c, self, r);
        const uint8_t* m0 = mask.get() + size_t(r) * w;
        const uint8_t* mUp = r >= 2 ? m0 - 2 * size_t(w) : m0;
        const uint8_t* mDown = r + 2 < h ? m0 + 2 * size_t(w) : m0;
        for (int32_t i = 0; i < w; ++i) spatial[i] = m0[i] | mUp[i] | mDown[i];
        Blend(pic.Row(r), s.above, s.below, s.x, s.y, spatial.data(), w, choice);
    }
}

void DoubleEx(const TFilterImage& pic, const TFilterImage& previous, const TFilterImage& next,
              bool topFieldFirst) {
    const int32_t h = pic.Height, w = pic.Width;
    // Row r is finished as soon as the motion of rows r - 2 to r + 2 is known, while its
    // neighbours are still in the cache. Measuring row r + 2 reads no row above r, and
    // finishing row r reads the row above as it was, from a copy taken before it was written.
    const TRows self = RowsOf(&pic, nullptr, h);
    TCandidates even, odd;
    ChooseCandidates(0, topFieldFirst, pic, nullptr, &previous, &next, even);
    ChooseCandidates(1, topFieldFirst, pic, nullptr, &previous, &next, odd);
    TPlaneCache planes(w);
    std::unique_ptr<uint8_t[]> mask(new uint8_t[size_t(w) * size_t(h)]);  // written before read
    const size_t n = size_t(w);
    std::vector<int32_t> u(n), cc(n), t(n), e(n), f(n);
    std::vector<uint8_t> moving(n * 3), any(n);
    std::vector<uint8_t> original[2] = {std::vector<uint8_t>(n * 3), std::vector<uint8_t>(n * 3)};
    auto finish = [&](int32_t r) {
        std::memcpy(original[r & 1].data(), pic.Row(r), n * 3);
        const uint8_t *cur = original[r & 1].data(), *below = self.At(r + 1, r);
        const uint8_t* above = r - 1 >= 2 ? original[(r - 1) & 1].data() : self.At(r - 1, r);
        const uint8_t* m = mask.get() + size_t(r - 2) * w;
        for (int32_t i = 0; i < w; ++i)
            any[i] = m[i] | m[i + w] | m[i + 2 * size_t(w)] | m[i + 3 * size_t(w)] | m[i + 4 * size_t(w)];
        ExpandMask3(any.data(), w, moving.data());
        uint8_t* out = pic.Row(r);
        const size_t bytes = size_t(w) * 3;
        auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i zero = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 16 <= bytes; i += 16) {
            const __m128i pick = load(moving.data() + i);
            if (_mm_movemask_epi8(pick) == 0) continue;
            const __m128i c = load(cur + i), a = load(above + i), b = load(below + i);
            auto smooth = [](__m128i c16, __m128i a16, __m128i b16) {
                return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(c16, c16), _mm_add_epi16(a16, b16)), 2);
            };
            const __m128i v = _mm_packus_epi16(
                smooth(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                smooth(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
            const __m128i o = load(out + i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_or_si128(_mm_and_si128(pick, v), _mm_andnot_si128(pick, o)));
        }
        for (; i < bytes; ++i)
            if (moving[i]) out[i] = uint8_t((2 * cur[i] + above[i] + below[i]) >> 2);
    };
    for (int32_t r = 0; r < h; ++r) {
        const TRowSet s = RowsAt((r & 1) ? odd : even, self, r);
        const int16_t *pa = planes.Planes(s.above), *pb = planes.Planes(s.below);
        const int16_t *px = planes.Planes(s.x), *py = planes.Planes(s.y);
        const int16_t *pym = planes.Planes(s.ym), *pyp = planes.Planes(s.yp);
        Distances<TMerge::Store>(pa, py, w, u.data());
        Distances<TMerge::Min>(py, pb, w, u.data());
        Distances<TMerge::Store>(pym, py, w, cc.data());
        for (auto [p, q] : {std::pair{py, pyp}, std::pair{pa, pb}})
            Distances<TMerge::Max>(p, q, w, cc.data());
        Distances<TMerge::Store>(py, px, w, t.data());
        Distances<TMerge::Store>(planes.Planes(s.pm), pa, w, e.data());
        Distances<TMerge::Store>(planes.Planes(s.pp), pb, w, f.data());
        MotionRow(u.data(), cc.data(), t.data(), e.data(), f.data(), w, mask.get() + size_t(r) * w);
        if (r - 2 >= 2 && r - 2 <= h - 3) finish(r - 2);
    }
}

}  // namespace filter::fast
