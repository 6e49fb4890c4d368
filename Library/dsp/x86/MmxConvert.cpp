// The MMX set's picture conversions: RGB to YUV in 13-bit arithmetic (LayerReferences.h), the
// packed-YUV conversions (4:2:0 chroma by the truncating average) and RGB24ToRGB32 with a zero
// fourth byte.
//
// RGB rows are split into 16-bit blue, green and red planes one piece of kPiece pixels at a
// time, so a row of any width converts through the fixed buffers (the layer's original 16 KB
// row buffer limited rows to 4096 pixels).
#include <emmintrin.h>

#include <algorithm>

#include "Library/core/ColorTables.h"
#include "Library/dsp/LayerReferences.h"
#include "Library/dsp/x86/MmxPrimitives.h"
#include "Library/dsp/x86/SimdKernelsLocal.h"
#include "Library/dsp/x86/Ssse3Convert.h"

namespace dsp::mmx {
namespace {

constexpr int32_t kPiece = 256;  // pixels per piece; a multiple of 8

inline intptr_t At(int32_t row, int32_t pitch) { return static_cast<intptr_t>(row) * pitch; }

// Components of N pixels as 16-bit planes, zero-padded to a multiple of 16.
struct alignas(16) TPlanes {
    int16_t b[kPiece], g[kPiece], r[kPiece];
};

void SplitRGB24(const uint8_t* src, int32_t n, int16_t* b, int16_t* g, int16_t* r) {
    for (int32_t i = 0; i < n; ++i, src += 3) {
        b[i] = src[0];
        g[i] = src[1];
        r[i] = src[2];
    }
}

// 32-bit pixels: four per load, the fourth byte dropped.
void SplitRGB32(const uint8_t* src, int32_t n, int16_t* b, int16_t* g, int16_t* r) {
    const __m128i low = _mm_set1_epi32(0xFF);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i p0 = simd::LoadU(src + 4 * i), p1 = simd::LoadU(src + 4 * i + 16);
        _mm_store_si128(reinterpret_cast<__m128i*>(b + i),
                        _mm_packs_epi32(_mm_and_si128(p0, low), _mm_and_si128(p1, low)));
        _mm_store_si128(reinterpret_cast<__m128i*>(g + i),
                        _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), low),
                                        _mm_and_si128(_mm_srli_epi32(p1, 8), low)));
        _mm_store_si128(reinterpret_cast<__m128i*>(r + i),
                        _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), low),
                                        _mm_and_si128(_mm_srli_epi32(p1, 16), low)));
    }
    for (; i < n; ++i) {
        b[i] = src[4 * i];
        g[i] = src[4 * i + 1];
        r[i] = src[4 * i + 2];
    }
}

using TSplitFunc = void (*)(const uint8_t*, int32_t, int16_t*, int16_t*, int16_t*);
// Chosen once from the processor's features; both give the same planes. (The feature data may
// not be set up yet when static initialisers run, hence the explicit initialisation.)
TSplitFunc ChooseSplitRGB24() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? ssse3::SplitRGB24 : SplitRGB24;
}
const TSplitFunc kSplitRGB24 = ChooseSplitRGB24();

template <int Bpp>
void SplitPixels(const uint8_t* src, int32_t n, TPlanes& p) {
    (Bpp == 3 ? kSplitRGB24 : SplitRGB32)(src, n, p.b, p.g, p.r);
    for (int32_t i = n; i < ((n + 15) & ~15); ++i) p.b[i] = p.g[i] = p.r[i] = 0;
}

// One row of coefficients (blue, green, red) applied to eight pixels: 32-bit lanes of
// cB B + cG G + cR R + Offset, shifted by Shift, clamped to bytes (in the low 8 lanes).
struct TRowCoefs {
    __m128i bg;  // cB, cG repeated
    __m128i r;   // cR, 0 repeated
    __m128i offset;
    TRowCoefs(const int16_t c[3], int32_t off) {
        bg = _mm_set1_epi32(
            static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(c[1])) << 16) |
                                 static_cast<uint16_t>(c[0])));
        r = _mm_set1_epi32(static_cast<uint16_t>(c[2]));
        offset = _mm_set1_epi32(off);
    }
};

template <int Shift>
inline __m128i Apply8(const TRowCoefs& k, __m128i b, __m128i g, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b, g), k.bg),
                                    _mm_madd_epi16(_mm_unpacklo_epi16(r, zero), k.r)),
                      k.offset);
    const __m128i hi =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b, g), k.bg),
                                    _mm_madd_epi16(_mm_unpackhi_epi16(r, zero), k.r)),
                      k.offset);
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, Shift), _mm_srai_epi32(hi, Shift));
    return _mm_packus_epi16(words, words);
}

inline __m128i Load16(const int16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

struct TCoefSet {
    TRowCoefs y, cb0, cr0, cb1, cr1, cb2, cr2;  // chroma offsets for 1, 2 and 4 pixels
    explicit TCoefSet(const ref::TRGBToYUV13BitCoefs& k)
        : y(k.y, k.yOffset),
          cb0(k.cb, (128 << 13) + 4095),
          cr0(k.cr, (128 << 13) + 4095),
          cb1(k.cb, (128 << 14) + 8191),
          cr1(k.cr, (128 << 14) + 8191),
          cb2(k.cb, (128 << 15) + 16383),
          cr2(k.cr, (128 << 15) + 16383) {}
};

// Luma of N pixels of P into Out.
void LumaPiece(const TCoefSet& k, const TPlanes& p, int32_t n, uint8_t* out) {
    alignas(16) uint8_t tmp[kPiece];
    for (int32_t i = 0; i < n; i += 8) {
        simd::Store8(tmp + i, Apply8<13>(k.y, Load16(p.b + i), Load16(p.g + i), Load16(p.r + i)));
    }
    std::copy(tmp, tmp + n, out);
}

// Horizontal pair sums of 16 values (two vectors) as 8 values.
inline __m128i PairSums(__m128i a, __m128i b) {
    const __m128i ones = _mm_set1_epi16(1);
    return _mm_packs_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, ones));
}

// Chroma of M samples: Sums holds per sample the summed components of the pixels it covers.
template <int Shift>
void ChromaPiece(const TRowCoefs& kb, const TRowCoefs& kr, const TPlanes& sums, int32_t m,
                 uint8_t* cb, uint8_t* cr) {
    alignas(16) uint8_t tb[kPiece], tr[kPiece];
    for (int32_t i = 0; i < m; i += 8) {
        const __m128i b = Load16(sums.b + i), g = Load16(sums.g + i), r = Load16(sums.r + i);
        simd::Store8(tb + i, Apply8<13 + Shift>(kb, b, g, r));
        simd::Store8(tr + i, Apply8<13 + Shift>(kr, b, g, r));
    }
    std::copy(tb, tb + m, cb);
    std::copy(tr, tr + m, cr);
}

// Pair sums of the N (even) pixels of A, plus those of B when given: N / 2 samples.
void SumPairs(const TPlanes& a, const TPlanes* b, int32_t n, TPlanes& out) {
    for (int32_t i = 0; i < n; i += 16) {
        __m128i v[3][2];
        const int16_t* planesA[3] = {a.b, a.g, a.r};
        for (int c = 0; c < 3; ++c) {
            v[c][0] = Load16(planesA[c] + i);
            v[c][1] = Load16(planesA[c] + i + 8);
        }
        if (b) {
            const int16_t* planesB[3] = {b->b, b->g, b->r};
            for (int c = 0; c < 3; ++c) {
                v[c][0] = _mm_add_epi16(v[c][0], Load16(planesB[c] + i));
                v[c][1] = _mm_add_epi16(v[c][1], Load16(planesB[c] + i + 8));
            }
        }
        int16_t* planesOut[3] = {out.b, out.g, out.r};
        for (int c = 0; c < 3; ++c) {
            _mm_store_si128(reinterpret_cast<__m128i*>(planesOut[c] + i / 2),
                            PairSums(v[c][0], v[c][1]));
        }
    }
}

template <int Bpp>
void RGBTo420(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
              uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
              const TYUVColorConvertTables& t, bool interlaced) {
    const TCoefSet k(ref::RGBToYUV13BitCoefs(t));
    const int32_t pixels = width & ~1;  // a last odd column is left out
    TPlanes top, bottom, sums;
    for (int32_t i = 0; i < height / 2; ++i) {
        const int32_t r0 = interlaced ? 4 * (i / 2) + (i % 2) : 2 * i;
        const int32_t r1 = r0 + (interlaced ? 2 : 1);
        if (r1 >= height) continue;
        for (int32_t x = 0; x < pixels; x += kPiece) {
            const int32_t n = std::min(kPiece, pixels - x);
            SplitPixels<Bpp>(pic + At(r0, pitch) + x * Bpp, n, top);
            SplitPixels<Bpp>(pic + At(r1, pitch) + x * Bpp, n, bottom);
            LumaPiece(k, top, n, py + At(r0, pitchY) + x);
            LumaPiece(k, bottom, n, py + At(r1, pitchY) + x);
            SumPairs(top, &bottom, (n + 15) & ~15, sums);
            ChromaPiece<2>(k.cb2, k.cr2, sums, n / 2, pcb + At(i, pitchC) + x / 2,
                           pcr + At(i, pitchC) + x / 2);
        }
    }
}

template <int Bpp>
void RGBTo422(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
              uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
              const TYUVColorConvertTables& t) {
    const TCoefSet k(ref::RGBToYUV13BitCoefs(t));
    TPlanes row, sums;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t x = 0; x < width; x += kPiece) {
            const int32_t n = std::min(kPiece, width - x);
            SplitPixels<Bpp>(pic + At(r, pitch) + x * Bpp, n, row);
            LumaPiece(k, row, n, py + At(r, pitchY) + x);
            // A last odd pixel pairs with the zero padding; its chroma sample is not stored.
            SumPairs(row, nullptr, (n + 15) & ~15, sums);
            ChromaPiece<1>(k.cb1, k.cr1, sums, n / 2, pcb + At(r, pitchC) + x / 2,
                           pcr + At(r, pitchC) + x / 2);
        }
    }
}

template <int Bpp>
void RGBTo444(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
              uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
              const TYUVColorConvertTables& t) {
    const TCoefSet k(ref::RGBToYUV13BitCoefs(t));
    TPlanes row;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t x = 0; x < width; x += kPiece) {
            const int32_t n = std::min(kPiece, width - x);
            SplitPixels<Bpp>(pic + At(r, pitch) + x * Bpp, n, row);
            LumaPiece(k, row, n, py + At(r, pitchY) + x);
            ChromaPiece<0>(k.cb0, k.cr0, row, n, pcb + At(r, pitchC) + x, pcr + At(r, pitchC) + x);
        }
    }
}

// Packed YUV. Luma is the even bytes of YUY2 and the odd bytes of UYVY; the other bytes
// alternate U and V.
template <bool Uyvy>
inline void SplitPacked(const uint8_t* src, __m128i* y, __m128i* u, __m128i* v) {
    const __m128i in = simd::LoadU(src);
    const __m128i lowBytes = _mm_and_si128(in, _mm_set1_epi16(0x00FF));
    const __m128i highBytes = _mm_srli_epi16(in, 8);
    const __m128i luma = Uyvy ? highBytes : lowBytes;
    const __m128i chroma = Uyvy ? lowBytes : highBytes;
    *y = _mm_packus_epi16(luma, luma);
    const __m128i uw = _mm_and_si128(chroma, _mm_set1_epi32(0xFFFF));
    const __m128i vw = _mm_srli_epi32(chroma, 16);
    *u = _mm_packs_epi32(uw, uw);  // 4 samples in 16-bit lanes 0..3
    *v = _mm_packs_epi32(vw, vw);
}

inline __m128i Bytes4(__m128i words) { return _mm_packus_epi16(words, words); }

constexpr int kYOffset[2][2] = {{0, 2}, {1, 3}};  // [Uyvy][pixel]: Y0, Y1 offsets in a pair
constexpr int kUOffset[2] = {1, 0};
constexpr int kVOffset[2] = {3, 2};

// Packed rows to 4:2:0 over whole groups of 8 pixels; chroma of each complete row pair by the
// truncating average.
template <bool Uyvy>
void PackedTo420(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
                 uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC, bool interlaced) {
    const int32_t pixels = width & ~7;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t x = 0; x < pixels; x += 8) {
            __m128i y, u, v;
            SplitPacked<Uyvy>(pic + At(r, pitch) + 2 * x, &y, &u, &v);
            simd::Store8(py + At(r, pitchY) + x, y);
        }
    }
    for (int32_t i = 0; i < height / 2; ++i) {
        const int32_t r0 = interlaced ? 4 * (i / 2) + (i % 2) : 2 * i;
        const int32_t r1 = r0 + (interlaced ? 2 : 1);
        if (r1 >= height) continue;
        for (int32_t x = 0; x < pixels; x += 8) {
            __m128i y, u0, v0, u1, v1;
            SplitPacked<Uyvy>(pic + At(r0, pitch) + 2 * x, &y, &u0, &v0);
            SplitPacked<Uyvy>(pic + At(r1, pitch) + 2 * x, &y, &u1, &v1);
            simd::Store4(pcb + At(i, pitchC) + x / 2,
                         Bytes4(_mm_srli_epi16(_mm_add_epi16(u0, u1), 1)));
            simd::Store4(pcr + At(i, pitchC) + x / 2,
                         Bytes4(_mm_srli_epi16(_mm_add_epi16(v0, v1), 1)));
        }
    }
}

// Packed rows to 4:2:2 (Full false) or 4:4:4 (chroma written twice), in groups of 8 pixels and
// a last group of 4 (4:2:2) or pair (4:4:4), as the plain set converts.
template <bool Uyvy, bool Full>
void PackedToPlanar(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
                    uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC) {
    const int32_t pixels = width & (Full ? ~1 : ~3);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* src = pic + At(r, pitch);
        uint8_t* y = py + At(r, pitchY);
        uint8_t* cb = pcb + At(r, pitchC);
        uint8_t* cr = pcr + At(r, pitchC);
        int32_t x = 0;
        for (; x + 8 <= pixels; x += 8) {
            __m128i yy, u, v;
            SplitPacked<Uyvy>(src + 2 * x, &yy, &u, &v);
            simd::Store8(y + x, yy);
            if constexpr (Full) {
                simd::Store8(cb + x, Bytes4(_mm_unpacklo_epi16(u, u)));
                simd::Store8(cr + x, Bytes4(_mm_unpacklo_epi16(v, v)));
            } else {
                simd::Store4(cb + x / 2, Bytes4(u));
                simd::Store4(cr + x / 2, Bytes4(v));
            }
        }
        for (; x < pixels; x += 2) {
            const uint8_t* p = src + 2 * x;
            y[x] = p[kYOffset[Uyvy][0]];
            y[x + 1] = p[kYOffset[Uyvy][1]];
            if constexpr (Full) {
                cb[x] = cb[x + 1] = p[kUOffset[Uyvy]];
                cr[x] = cr[x + 1] = p[kVOffset[Uyvy]];
            } else {
                cb[x / 2] = p[kUOffset[Uyvy]];
                cr[x / 2] = p[kVOffset[Uyvy]];
            }
        }
    }
}

// Planar rows into packed rows, groups of 4 pixels; ChromaRow is -1 for a row without chroma.
template <bool Uyvy, bool Is420>
void PlanarToPacked(uint8_t* pic, int32_t width, int32_t height, int32_t pitch, const uint8_t* py,
                    const uint8_t* pcb, const uint8_t* pcr, int32_t pitchY, int32_t pitchC,
                    bool interlaced) {
    const int32_t pixels = width & ~3;
    for (int32_t r = 0; r < height; ++r) {
        int32_t c = r;
        if constexpr (Is420) {
            const int32_t i = interlaced ? 2 * (r / 4) + (r % 2) : r / 2;
            const int32_t top = interlaced ? 4 * (i / 2) + (i % 2) : 2 * i;
            c = top + (interlaced ? 2 : 1) < height ? i : -1;
        }
        if (c < 0) continue;
        uint8_t* dst = pic + At(r, pitch);
        const uint8_t* y = py + At(r, pitchY);
        const uint8_t* cb = pcb + At(c, pitchC);
        const uint8_t* cr = pcr + At(c, pitchC);
        int32_t x = 0;
        for (; x + 16 <= pixels; x += 16) {
            const __m128i yy = simd::LoadU(y + x);
            const __m128i uv = _mm_unpacklo_epi8(simd::Load8(cb + x / 2), simd::Load8(cr + x / 2));
            simd::StoreU(dst + 2 * x, Uyvy ? _mm_unpacklo_epi8(uv, yy) : _mm_unpacklo_epi8(yy, uv));
            simd::StoreU(dst + 2 * x + 16,
                         Uyvy ? _mm_unpackhi_epi8(uv, yy) : _mm_unpackhi_epi8(yy, uv));
        }
        for (; x < pixels; x += 2) {
            uint8_t* p = dst + 2 * x;
            p[kYOffset[Uyvy][0]] = y[x];
            p[kYOffset[Uyvy][1]] = y[x + 1];
            p[kUOffset[Uyvy]] = cb[x / 2];
            p[kVOffset[Uyvy]] = cr[x / 2];
        }
    }
}

}  // namespace

#define VR_MMX_CONVERT_PARAMS                                                                   \
    uint8_t *pic, int32_t w, int32_t h, int32_t pitch, uint8_t *py, uint8_t *pcb, uint8_t *pcr, \
        int32_t pitchY, int32_t pitchC, const TYUVColorConvertTables *t, bool interlaced

void RGB24ToYUV420(VR_MMX_CONVERT_PARAMS) {
    RGBTo420<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t, interlaced);
}
void RGB32ToYUV420(VR_MMX_CONVERT_PARAMS) {
    RGBTo420<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t, interlaced);
}
void RGB24ToYUV422(VR_MMX_CONVERT_PARAMS) {
    (void)interlaced;
    RGBTo422<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void RGB32ToYUV422(VR_MMX_CONVERT_PARAMS) {
    (void)interlaced;
    RGBTo422<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void RGB24ToYUV444(VR_MMX_CONVERT_PARAMS) {
    (void)interlaced;
    RGBTo444<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void RGB32ToYUV444(VR_MMX_CONVERT_PARAMS) {
    (void)interlaced;
    RGBTo444<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}

void UYVYToYUV420(VR_MMX_CONVERT_PARAMS) {
    (void)t;
    PackedTo420<true>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, interlaced);
}
void YUY2ToYUV420(VR_MMX_CONVERT_PARAMS) {
    (void)t;
    PackedTo420<false>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, interlaced);
}
void UYVYToYUV422(VR_MMX_CONVERT_PARAMS) {
    (void)t, (void)interlaced;
    PackedToPlanar<true, false>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC);
}
void YUY2ToYUV422(VR_MMX_CONVERT_PARAMS) {
    (void)t, (void)interlaced;
    PackedToPlanar<false, false>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC);
}
void YUY2ToYUV444(VR_MMX_CONVERT_PARAMS) {
    (void)t, (void)interlaced;
    PackedToPlanar<false, true>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC);
}
void YUV420ToUYVY(VR_MMX_CONVERT_PARAMS) {
    (void)t;
    PlanarToPacked<true, true>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, interlaced);
}
void YUV422ToUYVY(VR_MMX_CONVERT_PARAMS) {
    (void)t;
    PlanarToPacked<true, false>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, interlaced);
}
void YUV420ToYUY2(VR_MMX_CONVERT_PARAMS) {
    (void)t;
    PlanarToPacked<false, true>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, interlaced);
}
void YUV422ToYUY2(VR_MMX_CONVERT_PARAMS) {
    (void)t;
    PlanarToPacked<false, false>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, interlaced);
}

#undef VR_MMX_CONVERT_PARAMS

// Four bytes per pixel written at once; the last pixel is written bytewise so that no source
// byte beyond 3 x Count is read.
void RGB24ToRGB32(uint8_t* dst, const uint8_t* src, int32_t count) {
    int32_t i = 0;
    for (; i + 1 < count; ++i, dst += 4, src += 3) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        v &= 0x00FFFFFFu;
        std::memcpy(dst, &v, 4);
    }
    if (i < count) ref::RGB24ToRGB32_ZeroFourth(dst, src, 1);
}

void FillMMXConvertEntries(TPixelPrimitives& t) {
    t.RGB24ToYUV420 = RGB24ToYUV420;
    t.RGB24ToYUV422 = RGB24ToYUV422;
    t.RGB24ToYUV444 = RGB24ToYUV444;
    t.RGB32ToYUV420 = RGB32ToYUV420;
    t.RGB32ToYUV422 = RGB32ToYUV422;
    t.RGB32ToYUV444 = RGB32ToYUV444;
    t.UYVYToYUV420 = UYVYToYUV420;
    t.UYVYToYUV422 = UYVYToYUV422;
    t.YUV420ToUYVY = YUV420ToUYVY;
    t.YUV422ToUYVY = YUV422ToUYVY;
    t.YUY2ToYUV420 = YUY2ToYUV420;
    t.YUY2ToYUV422 = YUY2ToYUV422;
    t.YUV420ToYUY2 = YUV420ToYUY2;
    t.YUV422ToYUY2 = YUV422ToYUY2;
    t.RGB24ToRGB32 = RGB24ToRGB32;
}

void FillMMXExtConvertEntries(TPixelPrimitives& t) {
    t.YUY2ToYUV420 = YUY2ToYUV420;
    t.YUY2ToYUV422 = YUY2ToYUV422;
    t.YUY2ToYUV444 = YUY2ToYUV444;
}

}  // namespace dsp::mmx
