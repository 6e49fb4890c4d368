/*
 * Turns one row of separate G, B and R samples into packed pixels, with plain loops that serve any
 * width and an SSE2 loop for 4-byte pixels. InterleaveKernels hands out a pair of routines, and
 * the SSE2 one passes the pixels left over from its blocks of 16 to the plain loop.
 */
#include "platform/dshow/MediaDecoderInterleave.h"

#include <emmintrin.h>

namespace dshow {

namespace ref {

void InterleaveBgr24(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                     int32_t width) {
    for (int32_t x = 0; x < width; ++x, out += 3) {
        out[0] = b[x];
        out[1] = g[x];
        out[2] = r[x];
    }
}

void InterleaveBgr32(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                     int32_t width) {
    for (int32_t x = 0; x < width; ++x, out += 4) {
        out[0] = b[x];
        out[1] = g[x];
        out[2] = r[x];
        out[3] = 255;
    }
}

}  // namespace ref

namespace sse2 {

void InterleaveBgr32(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out,
                     int32_t width) {
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    int32_t x = 0;
    // Whole blocks only, so no load or store passes the row's end: width 40 takes two blocks and
    // leaves x at 32.
    for (; x + 16 <= width; x += 16, out += 64) {
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        // Pairs bytes as b0 g0 b1 g1 and r0 255 r1 255; interleaving those pairs as 16-bit units
        // then gives b0 g0 r0 255.
        const __m128i bgLow = _mm_unpacklo_epi8(vb, vg), bgHigh = _mm_unpackhi_epi8(vb, vg);
        const __m128i raLow = _mm_unpacklo_epi8(vr, opaque), raHigh = _mm_unpackhi_epi8(vr, opaque);
        auto* o = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bgLow, raLow));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLow, raLow));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
    }
    // The planes still need + x, but out has already advanced with each block.
    ref::InterleaveBgr32(g + x, b + x, r + x, out, width - x);
}

}  // namespace sse2

TInterleaveKernels InterleaveKernels(bool useVector) {
    TInterleaveKernels k{ref::InterleaveBgr24, ref::InterleaveBgr32};
    if (!useVector) return k;
    k.Bgr32 = sse2::InterleaveBgr32;  // every x86-64 processor has SSE2
    // Static, so the processor is asked only once.
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    if (hasSsse3) k.Bgr24 = ssse3::InterleaveBgr24;
    return k;
}

}  // namespace dshow
