/*
 * Splits packed BGR rows into 16-bit planes and widens a per-pixel mask to three bytes per pixel,
 * sixteen pixels per step. Both functions drive byte shuffles from one shared control table, and
 * both finish the last width mod 16 pixels with plain loops, so no load or store passes the end of
 * a row.
 */
#include "Library/filter/x86/MotionRowsSsse3.h"

#include <tmmintrin.h>

namespace filter::ssse3 {
namespace {

// Shuffle controls over 16 pixels (48 bytes in three vectors): Gather[c][k] takes channel C's
// bytes that lie in vector K to their pixel's place; Spread[k] repeats mask byte i at 3 i, 3 i
// + 1 and 3 i + 2 for output vector K. Lanes that take nothing hold 0x80 (zero).
struct TControls {
    __m128i gather[3][3];
    __m128i spread[3];

    TControls() {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) {
                alignas(16) uint8_t m[16];
                for (int j = 0; j < 16; ++j) {
                    // Channel c of pixel j is byte 3 j + c of the 48. For j = 6, c = 1 that is
                    // byte 19: entry 3 of vector 1, and out of range (0x80) for vectors 0 and 2.
                    const int source = 3 * j + c - 16 * k;
                    m[j] = source >= 0 && source < 16 ? uint8_t(source) : 0x80;
                }
                gather[c][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
            }
        for (int k = 0; k < 3; ++k) {
            alignas(16) uint8_t m[16];
            // Output byte 16 (k = 1, j = 0) takes mask byte 16 / 3 = 5, as pixel 5 owns bytes 15
            // to 17.
            for (int j = 0; j < 16; ++j) m[j] = uint8_t((16 * k + j) / 3);
            spread[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
        }
    }
};

const TControls& Controls() {
    // Built on the first call; the language makes concurrent first callers wait until the one
    // construction is done.
    static const TControls controls;
    return controls;
}

}  // namespace

void SplitPlanes(const uint8_t* row, int32_t width, int16_t* b, int16_t* g, int16_t* r) {
    const TControls& k = Controls();
    const __m128i zero = _mm_setzero_si128();
    int16_t* planes[3] = {b, g, r};
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* s = reinterpret_cast<const __m128i*>(row + 3 * x);
        const __m128i v0 = _mm_loadu_si128(s), v1 = _mm_loadu_si128(s + 1), v2 = _mm_loadu_si128(s + 2);
        for (int c = 0; c < 3; ++c) {
            // A given output byte comes from one of the three vectors and is zero in the other
            // two, so OR merges them without loss.
            const __m128i bytes = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(v0, k.gather[c][0]), _mm_shuffle_epi8(v1, k.gather[c][1])),
                _mm_shuffle_epi8(v2, k.gather[c][2]));
            __m128i* d = reinterpret_cast<__m128i*>(planes[c] + x);
            // Interleaving with zero widens the bytes as unsigned, so 200 stays 200 instead of
            // turning negative.
            _mm_storeu_si128(d, _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(d + 1, _mm_unpackhi_epi8(bytes, zero));
        }
    }
    for (; x < width; ++x) {
        b[x] = row[3 * x];
        g[x] = row[3 * x + 1];
        r[x] = row[3 * x + 2];
    }
}

void ExpandMask3(const uint8_t* mask, int32_t width, uint8_t* out) {
    const TControls& k = Controls();
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
        // The compare marks the zero bytes and the XOR inverts it, so a mask byte of 7 becomes 255
        // and 0 stays 0.
        const __m128i set = _mm_xor_si128(_mm_cmpeq_epi8(m, zero), ones);
        __m128i* d = reinterpret_cast<__m128i*>(out + 3 * x);
        for (int i = 0; i < 3; ++i) _mm_storeu_si128(d + i, _mm_shuffle_epi8(set, k.spread[i]));
    }
    for (; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = uint8_t(-int(mask[x] != 0));
}

}  // namespace filter::ssse3
