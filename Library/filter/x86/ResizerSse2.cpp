// SSE2 passes of the resizer. Pairs of taps go through pmaddwd: bytes of two source samples
// interleaved as 16-bit words against the two weights, summed exactly in 32 bits; an odd last
// tap pairs with a zero weight. The shift by 14 and the two saturating packs equal the plain
// clamp.
#include <emmintrin.h>

#include <cstring>

#include "Library/filter/ResizerPasses.h"

namespace filter::sse2 {
namespace {

// Weights -2 and 5 pack to 0x0005FFFE; the multiply reads each half as a signed word, so a weight
// outside -32768 .. 32767 would be cut.
inline __m128i WeightPair(int32_t a, int32_t b) {
    return _mm_set1_epi32(int32_t((uint32_t(a) & 0xFFFF) | (uint32_t(b) << 16)));
}

// The one-byte counterpart of the shift and packs, for the tail of Vertical. The shift rounds
// down, so a sum of -1 becomes -1 and clamps to 0.
inline uint8_t Clamp14(int32_t sum) {
    const int32_t v = sum >> 14;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// memcpy reads four bytes at an address of any alignment without breaking the aliasing rules.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads 4 bytes at p, or 3 when the fourth would lie past the row.
inline uint32_t LoadPixel(const uint8_t* p, bool whole) {
    // The fourth byte of a whole read may belong to the next 3-byte pixel. It gets its own sum,
    // which is dropped when three bytes are written.
    if (whole) return Load32(p);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

void Horizontal(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t dstWidth,
                const int32_t* first, const int32_t* count, const int32_t* start,
                const int32_t* weights, uint8_t format) {
    // This format goes to the reference pass unchanged; the code below handles pixels of 3 or 4
    // bytes.
    if (format == 3) {
        ref::kResizePasses.Horizontal(dst, src, srcWidth, dstWidth, first, count, start, weights,
                                      format);
        return;
    }
    const int bpp = format == 0 ? 3 : 4;
    const __m128i zero = _mm_setzero_si128();
    for (int32_t x = 0; x < dstWidth; ++x) {
        // first[x] counts source pixels and is scaled to bytes, while start[x] indexes the shared
        // weight array directly.
        const uint8_t* s = src + ptrdiff_t(first[x]) * bpp;
        const int32_t n = count[x];
        const int32_t* w = weights + start[x];
        // Only a 3-byte pixel that ends the row must not be read as 4 bytes.
        const int32_t lastWhole = bpp == 4 ? n : srcWidth - 1 - first[x];
        __m128i acc = zero;
        int32_t t = 0;
        for (; t + 1 < n; t += 2) {
            const __m128i a = _mm_cvtsi32_si128(int32_t(LoadPixel(s + t * bpp, t < lastWhole)));
            const __m128i b =
                _mm_cvtsi32_si128(int32_t(LoadPixel(s + (t + 1) * bpp, t + 1 < lastWhole)));
            // The bytes become words a0 b0 a1 b1 and so on, so each 32-bit lane of the product is
            // one channel's two-tap sum.
            const __m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(v, WeightPair(w[t], w[t + 1])));
        }
        if (t < n) {
            // With srcWidth 10, first 7 and three taps, lastWhole is 2: pixels 7 and 8 are read as
            // 4 bytes, and pixel 9, the last tap, as 3.
            const __m128i a = _mm_cvtsi32_si128(int32_t(LoadPixel(s + t * bpp, t < lastWhole)));
            const __m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, zero), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(v, WeightPair(w[t], 0)));
        }
        // A weight of 16384 stands for one. Samples 100 and 200 with weights 4096 and 12288 sum to
        // 2867200, which shifts to 175.
        acc = _mm_srai_epi32(acc, 14);
        acc = _mm_packus_epi16(_mm_packs_epi32(acc, acc), zero);
        const uint32_t px = uint32_t(_mm_cvtsi128_si32(acc));
        // Format 2 writes four channels. Format 1 also advances four bytes but writes three, so
        // the fourth byte in dst keeps its value; format 0 must not spill into the next pixel.
        std::memcpy(dst + x * bpp, &px, format == 2 ? 4 : 3);
    }
}

// Sums of 16 bytes: four accumulators of four 32-bit sums each.
struct TSums {
    // s[k] holds the sums of bytes 4 k to 4 k + 3, the order in which the packs put them back
    // together.
    __m128i s[4];
};

inline void AddPair(TSums& acc, __m128i ra, __m128i rb, __m128i wp) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(ra, rb);
    const __m128i hi = _mm_unpackhi_epi8(ra, rb);
    acc.s[0] = _mm_add_epi32(acc.s[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wp));
    acc.s[1] = _mm_add_epi32(acc.s[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wp));
    acc.s[2] = _mm_add_epi32(acc.s[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wp));
    acc.s[3] = _mm_add_epi32(acc.s[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wp));
}

// Each byte column is summed on its own over the taps, pitch bytes apart, so the loop counts bytes
// and a 3-byte pixel may straddle two vectors.
void Vertical(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch, const int32_t* w, int32_t taps,
              int32_t bytes, uint8_t format) {
    const __m128i zero = _mm_setzero_si128();
    // Selects the top byte of each 32-bit pixel for format 1; other formats take no bytes from
    // dst.
    const __m128i keep = format == 1 ? _mm_set1_epi32(int32_t(0xFF000000u)) : zero;
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        TSums acc = {{zero, zero, zero, zero}};
        int32_t t = 0;
        for (; t + 1 < taps; t += 2) {
            const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t * pitch + i));
            const __m128i rb =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (t + 1) * pitch + i));
            AddPair(acc, ra, rb, WeightPair(w[t], w[t + 1]));
        }
        if (t < taps) {
            const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t * pitch + i));
            AddPair(acc, ra, zero, WeightPair(w[t], 0));
        }
        // Two saturating steps, to signed words and then to unsigned bytes, clamp to 0 .. 255 and
        // restore the byte order.
        const __m128i lo =
            _mm_packs_epi32(_mm_srai_epi32(acc.s[0], 14), _mm_srai_epi32(acc.s[1], 14));
        const __m128i hi =
            _mm_packs_epi32(_mm_srai_epi32(acc.s[2], 14), _mm_srai_epi32(acc.s[3], 14));
        __m128i out = _mm_packus_epi16(lo, hi);
        __m128i* d = reinterpret_cast<__m128i*>(dst + i);
        if (format == 1) {
            out = _mm_or_si128(_mm_andnot_si128(keep, out), _mm_and_si128(keep, _mm_loadu_si128(d)));
        }
        _mm_storeu_si128(d, out);
    }
    // Handles the last bytes mod 16 here, and through this function the tail of the AVX2 pass.
    for (; i < bytes; ++i) {
        // i counts from the dst passed in, so for format 1 that pointer has to be at the start of
        // a pixel.
        if (format == 1 && (i & 3) == 3) continue;
        int32_t sum = 0;
        for (int32_t t = 0; t < taps; ++t) sum += w[t] * src[t * pitch + i];
        dst[i] = Clamp14(sum);
    }
}

}  // namespace

const TResizePasses kResizePasses = {Horizontal, Vertical};

}  // namespace filter::sse2
