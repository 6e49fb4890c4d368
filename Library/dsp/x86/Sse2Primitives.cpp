// The SSE2 set: 16 pixels or eight 16-bit values per instruction. Results equal the plain set's
// except the diagonal half-pel SADs (three rounded averages, LayerReferences.h) and the
// truncating 4:2:0 chroma of YUY2ToYUV420. Memory contract: Cur of the block matches, Dst of the
// 16-wide predictions and fetches, packed blocks and coefficient blocks are 16-byte aligned
// (strides multiples of 16); references may lie at any address.
#include "Library/dsp/x86/Sse2Primitives.h"

#include <emmintrin.h>

#include <cstring>

#include "Library/dsp/x86/Avx2Match.h"
#include "Library/dsp/x86/SimdKernelsLocal.h"

namespace dsp::sse2 {
namespace {

// Needs an address that is a multiple of 16, since _mm_load_si128 faults on others. It serves Cur
// rows, packed blocks and the 16-wide Dst; references must go through LoadU.
inline __m128i Load(const uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
// For references: the half-pel variants read at r + 1 as well as r, and those two cannot both be
// aligned.
inline __m128i LoadU(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Reads exactly 8 bytes and zeroes the upper half of the register, so a SAD of two such rows has
// zero in its upper lane.
inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
// Aligned like Load: Dst rows of the 16-wide routines must sit on 16-byte boundaries.
inline void Store(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// _mm_sad_epu8 leaves one partial total in the low bits of each 64-bit half. Adding the low 32
// bits of both halves is enough, because even the 48x16 match reaches at most 768 * 255 = 195840.
inline uint32_t HorizontalSum64(__m128i v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v) +
                                 _mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
}
// Folds four 32-bit lanes in two steps: (a, b, c, d) becomes a + c and b + d in lanes 0 and 1,
// then the 0x55 shuffle brings lane 1 down to be added to lane 0.
inline uint32_t HorizontalSum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_unpackhi_epi64(v, v));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x55));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Separate from simd::THalf. kHVApprox means three rounded averages in RefRow and Sad16, while
// PredRow maps the same value to the exact four-sample result.
enum class THalf { kFull, kV, kH, kHVApprox };

// One interpolated 16-byte reference row. Two-sample variants use the rounded byte average,
// which is exact; the diagonal variant is the three-average approximation.
template <THalf H>
inline __m128i RefRow(const uint8_t* r, int32_t stride) {
    if constexpr (H == THalf::kFull) {
        return LoadU(r);
    } else if constexpr (H == THalf::kV) {
        return _mm_avg_epu8(LoadU(r), LoadU(r + stride));
    } else if constexpr (H == THalf::kH) {
        return _mm_avg_epu8(LoadU(r), LoadU(r + 1));
    } else {
        // Rounding up twice can land one above the exact value: samples 0, 1 over 0, 0 give
        // averages 1 and 0, then 1, where (0 + 1 + 0 + 0 + 2) >> 2 is 0.
        const __m128i h0 = _mm_avg_epu8(LoadU(r), LoadU(r + 1));
        const __m128i h1 = _mm_avg_epu8(LoadU(r + stride), LoadU(r + stride + 1));
        return _mm_avg_epu8(h0, h1);
    }
}

// The vertical variants carry the lower row of one step over as the upper row of the next, so
// every reference row is loaded (and, for HalfHV, averaged horizontally) once.
template <THalf H, int Rows>
uint32_t Sad16(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    // These variants read Rows + 1 reference rows, and the diagonal one also a 17th byte per row,
    // so that much memory past the block must be readable.
    if constexpr (H == THalf::kV || H == THalf::kHVApprox) {
        const auto row = [](const uint8_t* r) {
            return H == THalf::kV ? LoadU(r) : _mm_avg_epu8(LoadU(r), LoadU(r + 1));
        };
        __m128i upper = row(ref);
        for (int y = 0; y < Rows; ++y, cur += stride) {
            // The reference moves ahead before the load, because the row for y was already taken
            // as upper; cur advances in the loop header instead.
            ref += stride;
            const __m128i lower = row(ref);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(Load(cur), _mm_avg_epu8(upper, lower)));
            upper = lower;
        }
    } else {
        // No row is shared between steps here, so each one interpolates its own reference row
        // through RefRow.
        for (int y = 0; y < Rows; ++y, cur += stride, ref += stride)
            sum = _mm_add_epi64(sum, _mm_sad_epu8(Load(cur), RefRow<H>(ref, stride)));
    }
    return HorizontalSum64(sum);
}

// Exact four-sample interpolation on 16-bit lanes: (a + b + c + d + 2) >> 2, low and high
// halves of a 16-byte row.
inline void ExactHV(const uint8_t* r, int32_t stride, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = LoadU(r), b = LoadU(r + 1), c = LoadU(r + stride), d = LoadU(r + stride + 1);
    // The largest lane value is 4 * 255 + 2 = 1022, so 16-bit lanes cannot overflow before the
    // shift.
    const __m128i two = _mm_set1_epi16(2);
    *lo = _mm_srli_epi16(
        _mm_add_epi16(
            _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
            _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)),
                          two)),
        2);
    *hi = _mm_srli_epi16(
        _mm_add_epi16(
            _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
            _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)),
                          two)),
        2);
}

// The same rounding without widening (quarters plus the rounded sum of the low two bits).
inline __m128i ExactHVRow(const uint8_t* r, int32_t stride) {
    // For samples 255, 255, 255, 254 the quarters sum to 252 and the low bits with rounding to 13,
    // which adds 3: 255, the same as 1021 >> 2. The result is already in bytes, ready for a store,
    // unlike the two halves from ExactHV.
    return simd::AverageFourExact(LoadU(r), LoadU(r + 1), LoadU(r + stride), LoadU(r + stride + 1));
}

// Row source of all 16-wide copies, averages and fetches. It differs from RefRow in the diagonal
// case alone, so a diagonal prediction can differ by rounding from the row that the diagonal SAD
// measured.
template <THalf H>
inline __m128i PredRow(const uint8_t* r, int32_t stride) {
    if constexpr (H == THalf::kHVApprox) {
        return ExactHVRow(r, stride);  // predictions always interpolate exactly
    } else {
        return RefRow<H>(r, stride);
    }
}

// Takes the reference already widened to 16 bits, as ExactHV delivers it, and widens just cur.
// _mm_madd_epi16 squares the differences and adds neighbours, so a row puts at most 4 * 65025 =
// 260100 into a 32-bit lane and 16 rows fit easily.
inline __m128i SquaredDiffs(__m128i lo, __m128i hi, __m128i cur) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(cur, zero), lo);
    const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(cur, zero), hi);
    return _mm_add_epi32(_mm_madd_epi16(dlo, dlo), _mm_madd_epi16(dhi, dhi));
}

}  // namespace

// The block matches below share one argument order: current block, reference, and one stride that
// steps both.
uint32_t SAD16x16(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kFull, 16>(c, r, s);
}
uint32_t SAD16x16_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kV, 16>(c, r, s);
}
uint32_t SAD16x16_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kH, 16>(c, r, s);
}
// Diagonal match with the three-average interpolation, so its value may differ from a SAD against
// the block that Fetch16x16_HalfHV produces.
uint32_t SAD16x16_HalfHV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kHVApprox, 16>(c, r, s);
}
// The 16x8 matches run the same kernel over 8 rows instead of 16.
uint32_t SAD16x8(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kFull, 8>(c, r, s);
}
uint32_t SAD16x8_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kV, 8>(c, r, s);
}
uint32_t SAD16x8_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kH, 8>(c, r, s);
}
uint32_t SAD16x8_HalfHV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kHVApprox, 8>(c, r, s);
}

// Covers 16 rows of 48 bytes in three 16-byte steps. All bytes weigh the same in the sum,
// whichever colour channel they hold. Cur needs 16-byte alignment, the reference does not.
uint32_t SAD48x16_RGB(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, cur += stride, ref += stride) {
        for (int x = 0; x < 48; x += 16) {
            sum = _mm_add_epi64(sum, _mm_sad_epu8(Load(cur + x), LoadU(ref + x)));
        }
    }
    return HorizontalSum64(sum);
}

// The second operand is a packed block with rows 16 bytes apart, so it advances by 16 while cur
// follows the stride. Both are read with aligned loads.
uint32_t SAD16x16_Block(const uint8_t* cur, const uint8_t* block, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, cur += stride, block += 16) {
        sum = _mm_add_epi64(sum, _mm_sad_epu8(Load(cur), Load(block)));
    }
    return HorizontalSum64(sum);
}

// Uses the exact interpolation, unlike the diagonal SADs. ExactHV's 16-bit halves go straight into
// SquaredDiffs, which saves packing them to bytes and widening them again.
uint32_t SSD16x16_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, cur += stride, ref += stride) {
        __m128i lo, hi;
        ExactHV(ref, stride, &lo, &hi);
        sum = _mm_add_epi32(sum, SquaredDiffs(lo, hi, Load(cur)));
    }
    return HorizontalSum32(sum);
}

namespace {

// Source and destination advance by the same stride, and a row count of zero or less writes
// nothing. The vertical and diagonal variants read one source row beyond the count.
template <THalf H>
void Copy16(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows) {
    for (int y = 0; y < rows; ++y, dst += stride, src += stride)
        Store(dst, PredRow<H>(src, stride));
}

// Blends the prediction into what Dst already holds, so the first prediction must have been
// written before. Halves round up: 10 in Dst and 13 predicted give 12.
template <THalf H>
void Average16(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows) {
    for (int y = 0; y < rows; ++y, dst += stride, src += stride) {
        Store(dst, _mm_avg_epu8(Load(dst), PredRow<H>(src, stride)));
    }
}

// Writes into a packed block whose row distance is fixed at compile time; the stride applies to
// the source alone. With DstStride 32 the 16-byte rows in between keep their contents.
template <THalf H, int Rows, int DstStride>
void Fetch(uint8_t* dst, const uint8_t* src, int32_t stride) {
    for (int y = 0; y < Rows; ++y, dst += DstStride, src += stride)
        Store(dst, PredRow<H>(src, stride));
}

}  // namespace

void Copy16Full(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy16<THalf::kFull>(d, s, st, r);
}
void Copy16_HalfV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy16<THalf::kV>(d, s, st, r);
}
void Copy16_HalfH(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy16<THalf::kH>(d, s, st, r);
}
// Exact diagonal interpolation: PredRow redirects kHVApprox to ExactHVRow.
void Copy16_HalfHV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy16<THalf::kHVApprox>(d, s, st, r);
}
void Average16Full(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average16<THalf::kFull>(d, s, st, r);
}
void Average16_HalfV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average16<THalf::kV>(d, s, st, r);
}
void Average16_HalfH(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average16<THalf::kH>(d, s, st, r);
}
void Fetch16x16(uint8_t* d, const uint8_t* s, int32_t st) { Fetch<THalf::kFull, 16, 16>(d, s, st); }
void Fetch16x16_HalfV(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalf::kV, 16, 16>(d, s, st);
}
void Fetch16x16_HalfH(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalf::kH, 16, 16>(d, s, st);
}
void Fetch16x16_HalfHV(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalf::kHVApprox, 16, 16>(d, s, st);
}
// Fills rows 0, 2, .. 14 of a packed 16x16 block from 8 source rows. Passing Dst + 16 fills the
// odd rows instead.
void Fetch16x8_Field(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalf::kFull, 8, 32>(d, s, st);
}
void Fetch16x8_Field_HalfH(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalf::kH, 8, 32>(d, s, st);
}

// All three blocks are packed 256-byte areas on 16-byte boundaries. Each step reads both inputs
// before it stores, so dst may be the same block as a or b.
void AverageBlocks16x16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 256; i += 16) Store(dst + i, _mm_avg_epu8(Load(a + i), Load(b + i)));
}

namespace {

// Out = (sum of |a - b| or of a, sum of squares), over 8 rows of 8 pixels.
template <bool Diff>
void Stats8x8(const uint8_t* a, const uint8_t* b, int32_t strideA, int32_t strideB, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = _mm_setzero_si128();
    __m128i squares = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, a += strideA, b += strideB) {
        // The zeroed upper half contributes nothing to the SAD, so the plain 64-bit lane sum holds
        // just the 8 pixels.
        const __m128i pa = Load8(a);
        __m128i wide;
        if constexpr (Diff) {
            const __m128i pb = Load8(b);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(pa, pb));
            wide = _mm_sub_epi16(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero));
        } else {
            // A SAD against zero is the sum of the pixels themselves.
            sum = _mm_add_epi64(sum, _mm_sad_epu8(pa, zero));
            wide = _mm_unpacklo_epi8(pa, zero);
        }
        // Each 32-bit lane grows by at most 2 * 65025 per row, about a million after 8 rows, far
        // from overflow.
        squares = _mm_add_epi32(squares, _mm_madd_epi16(wide, wide));
    }
    out[0] = HorizontalSum64(sum);
    out[1] = HorizontalSum32(squares);
}

}  // namespace

// With Diff false the second pointer is not read, so src is passed merely to fill the parameter.
void SumAndSquares8x8(const uint8_t* src, int32_t stride, uint32_t* out) {
    Stats8x8<false>(src, src, stride, stride, out);
}
void DiffStats8x8(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    Stats8x8<true>(a, b, stride, stride, out);
}
// Here b lies in a packed 16-wide block, so its rows are 16 bytes apart whatever the stride of a.
void DiffStats8x8_Block16(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    Stats8x8<true>(a, b, stride, 16, out);
}
// A step of 32 takes alternate rows of a packed 16-wide block, matching the layout that the Field
// fetches write.
void DiffStats8x8_Block32(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    Stats8x8<true>(a, b, stride, 32, out);
}

// Coefficient blocks are aligned; pixel rows are read and written 8 bytes at a time.
void LoadBlock(int16_t* dst, const uint8_t* src, int32_t stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, src += stride) {
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + 8 * y),
                        _mm_unpacklo_epi8(Load8(src), zero));
    }
}

void LoadDiffBlock(int16_t* dst, const uint8_t* cur, const uint8_t* pred, int32_t stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, cur += stride, pred += stride) {
        // Both operands are widened first, so the difference keeps its sign and full range of
        // -255..255.
        const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(Load8(cur), zero),
                                        _mm_unpacklo_epi8(Load8(pred), zero));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + 8 * y), d);
    }
}

void StoreBlock(uint8_t* dst, const int16_t* src, int32_t stride) {
    for (int y = 0; y < 8; ++y, dst += stride) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 8 * y));
        // Unsigned saturation clamps to 0..255: -5 is stored as 0 and 300 as 255. The vector is
        // packed with itself because just the low 8 bytes are written.
        Store8(dst, _mm_packus_epi16(v, v));
    }
}

// Pixel + coefficient stays within 16 bits for the contract's range (-2048..2048 after adding).
void AddBlock(uint8_t* dst, const int16_t* src, int32_t stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, dst += stride) {
        const __m128i v =
            _mm_add_epi16(_mm_unpacklo_epi8(Load8(dst), zero),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(src + 8 * y)));
        // The clamp comes after the addition, so pixel 250 plus coefficient 20 gives 255 rather
        // than wrapping to 14.
        Store8(dst, _mm_packus_epi16(v, v));
    }
}

namespace {

// One line of 8-pixel YUY2 groups: luma is every even byte, U every fourth byte from byte 1, V
// every fourth from byte 3. Returns the 4 U and 4 V samples of the group as 16-bit lanes 0..3.
inline void SplitYUY2(const uint8_t* src, uint8_t* y, __m128i* u, __m128i* v) {
    const __m128i in = LoadU(src);
    const __m128i luma = _mm_and_si128(in, _mm_set1_epi16(0x00FF));
    // The mask leaves 0..255 in each lane, so the saturating pack merely drops the zero high
    // bytes.
    Store8(y, _mm_packus_epi16(luma, luma));
    const __m128i chroma = _mm_srli_epi16(in, 8);  // U0 V0 U1 V1 .. as 16-bit lanes
    // In each 32-bit lane U is the low word and V the high word, so a mask isolates U and a shift
    // isolates V. Both are at most 255, which the signed packs below pass unchanged.
    const __m128i uw = _mm_and_si128(chroma, _mm_set1_epi32(0xFFFF));
    const __m128i vw = _mm_srli_epi32(chroma, 16);
    *u = _mm_packs_epi32(uw, uw);
    *v = _mm_packs_epi32(vw, vw);
}

// Packs the low four 16-bit lanes to bytes and writes exactly 4. The memcpy allows any address,
// which matters because chroma advances 4 bytes per group.
inline void Store4(uint8_t* p, __m128i words) {
    const int32_t v = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(p, &v, 4);
}

// The row number is widened before the multiplication, so large pictures do not overflow 32 bits,
// and a negative pitch steps backwards through memory.
inline uint8_t* Row(uint8_t* base, int32_t pitch, int32_t r) {
    return base + static_cast<intptr_t>(r) * pitch;
}

// Full repeats every chroma sample horizontally for 4:4:4; otherwise the 4:2:2 samples are stored
// as they come. Chroma keeps one row per picture line in both cases.
template <bool Full>
void YUY2ToPlanar(uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
                  uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC) {
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* src = Row(pic, pitch, r);
        uint8_t* cb = Row(pcb, pitchC, r);
        uint8_t* cr = Row(pcr, pitchC, r);
        // Works in whole groups of 8 pixels, 16 source bytes each, so no step reads or writes
        // beyond the given width.
        for (int32_t x = 0; x + 8 <= width; x += 8) {
            __m128i u, v;
            SplitYUY2(src + 2 * x, Row(py, pitchY, r) + x, &u, &v);
            if constexpr (Full) {
                const __m128i u8 = _mm_packus_epi16(u, u), v8 = _mm_packus_epi16(v, v);
                // Interleaving a register with itself doubles the samples: U0 U0 U1 U1 .. fills
                // the same 8 columns as the luma.
                Store8(cb + x, _mm_unpacklo_epi8(u8, u8));
                Store8(cr + x, _mm_unpacklo_epi8(v8, v8));
            } else {
                Store4(cb + x / 2, u);
                Store4(cr + x / 2, v);
            }
        }
    }
}

}  // namespace

// One parameter list for the three converters, so their signatures stay identical. The colour
// tables are left unnamed because no converter here uses them.
#define VR_SSE2_CONVERT_PARAMS                                                                  \
    uint8_t *pic, int32_t w, int32_t h, int32_t pitch, uint8_t *py, uint8_t *pcb, uint8_t *pcr, \
        int32_t pitchY, int32_t pitchC, const TYUVColorConvertTables *, bool interlaced

// The interlaced flag has no effect because chroma rows are not combined vertically.
void YUY2ToYUV422(VR_SSE2_CONVERT_PARAMS) {
    (void)interlaced;
    YUY2ToPlanar<false>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC);
}
void YUY2ToYUV444(VR_SSE2_CONVERT_PARAMS) {
    (void)interlaced;
    YUY2ToPlanar<true>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC);
}

// Luma of every line; chroma of each complete line pair as the truncating average.
void YUY2ToYUV420(VR_SSE2_CONVERT_PARAMS) {
    for (int32_t i = 0; i < h / 2; ++i) {
        const int32_t top = interlaced ? 4 * (i / 2) + i % 2 : 2 * i;
        const int32_t bottom = top + (interlaced ? 2 : 1);
        if (bottom >= h) continue;
        uint8_t* cb = Row(pcb, pitchC, i);
        uint8_t* cr = Row(pcr, pitchC, i);
        for (int32_t x = 0; x + 8 <= w; x += 8) {
            __m128i u0, v0, u1, v1;
            SplitYUY2(Row(pic, pitch, top) + 2 * x, Row(py, pitchY, top) + x, &u0, &v0);
            SplitYUY2(Row(pic, pitch, bottom) + 2 * x, Row(py, pitchY, bottom) + x, &u1, &v1);
            // Sums of two samples are at most 510, so they fit their lanes. The shift drops the
            // half: 10 and 13 give 11, where _mm_avg_epu8 would give 12.
            Store4(cb + x / 2, _mm_srli_epi16(_mm_add_epi16(u0, u1), 1));
            Store4(cr + x / 2, _mm_srli_epi16(_mm_add_epi16(v0, v1), 1));
        }
    }
    // Lines outside a complete pair still get their luma.
    for (int32_t r = 0; r < h; ++r) {
        const int32_t i = interlaced ? 2 * (r / 4) + r % 2 : r / 2;
        const int32_t top = interlaced ? 4 * (i / 2) + i % 2 : 2 * i;
        if (i < h / 2 && top + (interlaced ? 2 : 1) < h) continue;
        __m128i u, v;
        for (int32_t x = 0; x + 8 <= w; x += 8) {
            SplitYUY2(Row(pic, pitch, r) + 2 * x, Row(py, pitchY, r) + x, &u, &v);
        }
    }
}

#undef VR_SSE2_CONVERT_PARAMS

// Overwrites just the entries assigned below and leaves the others as the table had them, so a
// lower layer has to be filled in first. The AVX2 test runs once, on the first call, and its
// result is kept for later tables.
void FillSSE2Entries(TPixelPrimitives& t) {
    // Two rows per instruction where the processor has AVX2; the results are the same. The
    // diagonal SADs stay with the 16-byte routine, whose reuse of the averaged rows is faster.
    static const bool avx2 = avx2::Available();
    t.SAD16x16 = avx2 ? avx2::SAD16x16 : SAD16x16;
    t.SAD16x16_HalfV = avx2 ? avx2::SAD16x16_HalfV : SAD16x16_HalfV;
    t.SAD16x16_HalfH = avx2 ? avx2::SAD16x16_HalfH : SAD16x16_HalfH;
    t.SAD16x16_HalfHV = SAD16x16_HalfHV;
    t.SAD16x8 = avx2 ? avx2::SAD16x8 : SAD16x8;
    t.SAD16x8_HalfV = avx2 ? avx2::SAD16x8_HalfV : SAD16x8_HalfV;
    t.SAD16x8_HalfH = avx2 ? avx2::SAD16x8_HalfH : SAD16x8_HalfH;
    t.SAD16x8_HalfHV = SAD16x8_HalfHV;
    t.SAD48x16_RGB = SAD48x16_RGB;
    t.SAD16x16_Block = SAD16x16_Block;
    t.SSD16x16_HalfHV = SSD16x16_HalfHV;
    t.Copy16 = Copy16Full;
    t.Copy16_HalfV = Copy16_HalfV;
    t.Copy16_HalfH = Copy16_HalfH;
    t.Copy16_HalfHV = Copy16_HalfHV;
    t.Average16 = Average16Full;
    t.Average16_HalfV = Average16_HalfV;
    t.Average16_HalfH = Average16_HalfH;
    t.Fetch16x16 = Fetch16x16;
    t.Fetch16x16_HalfV = Fetch16x16_HalfV;
    t.Fetch16x16_HalfH = Fetch16x16_HalfH;
    t.Fetch16x16_HalfHV = Fetch16x16_HalfHV;
    t.Fetch16x8_Field = Fetch16x8_Field;
    t.Fetch16x8_Field_HalfH = Fetch16x8_Field_HalfH;
    t.AverageBlocks16x16 = AverageBlocks16x16;
    t.SumAndSquares8x8 = SumAndSquares8x8;
    t.DiffStats8x8 = DiffStats8x8;
    t.DiffStats8x8_Block16 = DiffStats8x8_Block16;
    t.DiffStats8x8_Block32 = DiffStats8x8_Block32;
    t.LoadBlock = LoadBlock;
    t.LoadDiffBlock = LoadDiffBlock;
    t.StoreBlock = StoreBlock;
    t.AddBlock = AddBlock;
    t.YUY2ToYUV420 = YUY2ToYUV420;
    t.YUY2ToYUV422 = YUY2ToYUV422;
    t.YUY2ToYUV444 = YUY2ToYUV444;
}

}  // namespace dsp::sse2
