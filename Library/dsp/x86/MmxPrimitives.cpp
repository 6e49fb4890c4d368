// The MMX set's block matching, prediction, block transfer, MaxLevel and picture measures
// (its conversions are in MmxConvert.cpp). Same results as the plain set; see MmxPrimitives.h.
#include "Library/dsp/x86/MmxPrimitives.h"

#include <emmintrin.h>

#include "Library/dsp/RefPrimitives.h"
#include "Library/dsp/x86/SimdKernelsLocal.h"

namespace dsp::mmx {

using simd::THalf;

// Marks the x87 register tags empty, so that floating-point code can run after code that used the
// MMX registers, which share the same storage.
void EndSIMD() { _mm_empty(); }

// This wrapper and those after it give a template instantiation a plain function address for the
// table. They differ only in kernel, half-pel mode and row count, and all take current block,
// reference and one shared stride.
uint32_t SAD16x16(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Sad16<THalf::kFull, 16>(c, r, s);
}
uint32_t SAD16x16_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Sad16<THalf::kV, 16>(c, r, s);
}
uint32_t SAD16x16_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Sad16<THalf::kH, 16>(c, r, s);
}
uint32_t SAD16x8(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Sad16<THalf::kFull, 8>(c, r, s);
}
uint32_t SAD16x8_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Sad16<THalf::kV, 8>(c, r, s);
}
uint32_t SAD16x8_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Sad16<THalf::kH, 8>(c, r, s);
}
uint32_t SSD16x16(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Ssd16<THalf::kFull, 16>(c, r, s);
}
uint32_t SSD16x16_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Ssd16<THalf::kV, 16>(c, r, s);
}
uint32_t SSD16x16_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Ssd16<THalf::kH, 16>(c, r, s);
}
uint32_t SSD16x8(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Ssd16<THalf::kFull, 8>(c, r, s);
}
uint32_t SSD16x8_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Ssd16<THalf::kV, 8>(c, r, s);
}
uint32_t SSD16x8_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return simd::Ssd16<THalf::kH, 8>(c, r, s);
}

uint32_t SAD48x16_RGB(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, cur += stride, ref += stride) {
        // Three 16-byte steps cover the 48 bytes of a row. Both pictures advance by the same
        // stride.
        for (int x = 0; x < 48; x += 16)
            sum = _mm_add_epi64(sum, _mm_sad_epu8(simd::LoadU(cur + x), simd::LoadU(ref + x)));
    }
    return simd::HorizontalSum64(sum);
}

uint32_t SAD16x16_Block(const uint8_t* cur, const uint8_t* block, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    // Only cur follows stride; the block's rows are 16 bytes apart.
    for (int y = 0; y < 16; ++y, cur += stride, block += 16)
        sum = _mm_add_epi64(sum, _mm_sad_epu8(simd::LoadU(cur), simd::LoadU(block)));
    return simd::HorizontalSum64(sum);
}

uint32_t SSD16x16_Block(const uint8_t* cur, const uint8_t* block, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, cur += stride, block += 16)
        sum = _mm_add_epi32(sum, simd::SquaredDiffs16(simd::LoadU(cur), simd::LoadU(block)));
    return simd::HorizontalSum32(sum);
}

namespace {

// Word samples are at most 4080, so differences and their pairwise squared sums fit the lanes.
inline __m128i WordSquares(__m128i a, __m128i b) {
    // The largest pair is 2 * 4080 * 4080 = 33292800. Even the 48 samples of a 12x4 block total at
    // most 799027200, which still fits a signed 32-bit lane.
    const __m128i d = _mm_sub_epi16(a, b);
    return _mm_madd_epi16(d, d);
}
// Offsets count bytes although the samples are 16-bit. Adding a stride directly to the uint16_t
// pointer would move twice as far.
inline const uint8_t* Bytes(const uint16_t* p, intptr_t offset = 0) {
    return reinterpret_cast<const uint8_t*>(p) + offset;
}
inline __m128i TwoWordRows(const uint16_t* p, int32_t stride, int row) {
    // Four words from each of two consecutive rows fill one register. The row number is widened
    // first so that the product with stride is formed at pointer width.
    return _mm_unpacklo_epi64(simd::Load8(Bytes(p, static_cast<intptr_t>(row) * stride)),
                              simd::Load8(Bytes(p, static_cast<intptr_t>(row + 1) * stride)));
}

}  // namespace

uint32_t SSD4x4_Word(const uint16_t* cur, const uint16_t* ref, int32_t stride) {
    // Rows 0 and 1 form the first register, rows 2 and 3 the second.
    const __m128i sum =
        _mm_add_epi32(WordSquares(TwoWordRows(cur, stride, 0), TwoWordRows(ref, stride, 0)),
                      WordSquares(TwoWordRows(cur, stride, 2), TwoWordRows(ref, stride, 2)));
    return simd::HorizontalSum32(sum);
}

uint32_t MinSSD4x4_Word(const uint16_t* cur, const uint16_t* refA, int32_t stride,
                        const uint16_t* refB) {
    // Both references are compared with the same cur and must share its stride. On a tie either
    // value is the minimum.
    const uint32_t a = SSD4x4_Word(cur, refA, stride);
    const uint32_t b = SSD4x4_Word(cur, refB, stride);
    return a < b ? a : b;
}

uint32_t SSD12x4_Word(const uint16_t* cur, const uint16_t* ref, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 4; ++y) {
        const intptr_t at = static_cast<intptr_t>(y) * stride;
        // A row of twelve words is 24 bytes: eight words in a full load here, then the last four
        // from byte 16 with an 8-byte load, so nothing past the row is read.
        sum = _mm_add_epi32(sum,
                            WordSquares(simd::LoadU(Bytes(cur, at)), simd::LoadU(Bytes(ref, at))));
        sum = _mm_add_epi32(
            sum, WordSquares(simd::Load8(Bytes(cur, at + 16)), simd::Load8(Bytes(ref, at + 16))));
    }
    return simd::HorizontalSum32(sum);
}

uint32_t Sum4x4(const uint8_t* src, int32_t stride) {
    // The four 4-byte rows are gathered into one register so that a single SAD against zero adds
    // all 16 pixels, giving at most 4080.
    const __m128i rows01 = _mm_unpacklo_epi32(simd::Load4(src), simd::Load4(src + stride));
    const __m128i rows23 =
        _mm_unpacklo_epi32(simd::Load4(src + 2 * stride), simd::Load4(src + 3 * stride));
    return simd::HorizontalSum64(
        _mm_sad_epu8(_mm_unpacklo_epi64(rows01, rows23), _mm_setzero_si128()));
}

uint32_t Sum4x2(const uint8_t* src, int32_t stride) {
    const __m128i rows = _mm_unpacklo_epi32(simd::Load4(src), simd::Load4(src + stride));
    // Only the low eight bytes hold pixels, so the low 32 bits of the SAD carry the complete sum.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(rows, _mm_setzero_si128())));
}

// The template arguments choose interpolation, block width and whether the prediction is averaged
// into the destination. The four arguments pass through in unchanged order.
#define VR_MMX_PREDICT(name, half, wide, average)                    \
    void name(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) { \
        simd::Predict<THalf::half, wide, average>(d, s, st, r);      \
    }
VR_MMX_PREDICT(Copy16, kFull, true, false)
VR_MMX_PREDICT(Copy16_HalfV, kV, true, false)
VR_MMX_PREDICT(Copy16_HalfH, kH, true, false)
VR_MMX_PREDICT(Copy16_HalfHV, kHV, true, false)
VR_MMX_PREDICT(Copy8, kFull, false, false)
VR_MMX_PREDICT(Copy8_HalfV, kV, false, false)
VR_MMX_PREDICT(Copy8_HalfH, kH, false, false)
VR_MMX_PREDICT(Copy8_HalfHV, kHV, false, false)
VR_MMX_PREDICT(Average16, kFull, true, true)
VR_MMX_PREDICT(Average16_HalfV, kV, true, true)
VR_MMX_PREDICT(Average16_HalfH, kH, true, true)
VR_MMX_PREDICT(Average16_HalfHV, kHV, true, true)
VR_MMX_PREDICT(Average8, kFull, false, true)
VR_MMX_PREDICT(Average8_HalfV, kV, false, true)
VR_MMX_PREDICT(Average8_HalfH, kH, false, true)
VR_MMX_PREDICT(Average8_HalfHV, kHV, false, true)
#undef VR_MMX_PREDICT

void Fetch16x16(uint8_t* dst, const uint8_t* src, int32_t stride) {
    // Gathers a strided picture area into a packed block with rows 16 bytes apart, the layout the
    // _Block routines read.
    for (int y = 0; y < 16; ++y, dst += 16, src += stride) simd::StoreU(dst, simd::LoadU(src));
}

void Fetch16x8_Field(uint8_t* dst, const uint8_t* src, int32_t stride) {
    // The destination moves 32 bytes per row, so the 16-byte rows between stay untouched. Two
    // calls, with dst and dst + 16, fill a whole 16x16 block.
    for (int y = 0; y < 8; ++y, dst += 32, src += stride) simd::StoreU(dst, simd::LoadU(src));
}

void AverageBlocks16x16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    // Works on packed 256-byte blocks with averages rounded up: 4 and 7 give 6.
    for (int i = 0; i < 256; i += 16)
        simd::StoreU(dst + i, _mm_avg_epu8(simd::LoadU(a + i), simd::LoadU(b + i)));
}

namespace {

inline __m128i LoadCoefs(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreCoefs(int16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i AbsSat16(__m128i v) {
    // The saturating negation matters for -32768, which becomes 32767. A wrapping one would give
    // -32768 again and the maximum would stay negative.
    return _mm_max_epi16(v, _mm_subs_epi16(_mm_setzero_si128(), v));
}
inline __m128i Max32(__m128i a, __m128i b) {
    // SSE2 has no signed 32-bit maximum, so a comparison mask picks a where it is greater and b
    // elsewhere.
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

}  // namespace

// M[i] by saturating magnitudes; the ceiling divisions run in double precision, exact for
// every 32-bit numerator and divisor.
int32_t MaxLevel(const int16_t* blocks, const int32_t* limits, int32_t count) {
    // Starting at zero keeps the result from going negative. The lanes hold running maxima that
    // are folded into one value only at the end.
    __m128i result = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        __m128i m = AbsSat16(LoadCoefs(blocks + i));
        // Blocks follow each other 64 coefficients apart. This finds, for eight positions at a
        // time, the largest magnitude over all blocks; with count 1 the loop is skipped and only
        // the first block is read.
        for (int32_t b = 1; b < count; ++b)
            m = _mm_max_epi16(m, AbsSat16(LoadCoefs(blocks + 64 * b + i)));
        // Magnitudes are never negative here, so interleaving with zero widens them correctly to
        // 32 bits.
        const __m128i halves[2] = {_mm_unpacklo_epi16(m, _mm_setzero_si128()),
                                   _mm_unpackhi_epi16(m, _mm_setzero_si128())};
        for (int h = 0; h < 2; ++h) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limits + i + 4 * h));
            // Adding w - 1 before a truncating division rounds up, so each lane yields ceil(16 * m
            // / w) for a positive limit w. With m = 10 and w = 15, (160 + 14) / 15 = 11.6
            // truncates to 11, the ceiling of 10.67.
            const __m128i num =
                _mm_add_epi32(_mm_slli_epi32(halves[h], 4), _mm_sub_epi32(w, _mm_set1_epi32(1)));
            const __m128i q01 =
                _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(num), _mm_cvtepi32_pd(w)));
            // The conversion to double reads only the two low lanes, so the upper pair of
            // numerators and limits is moved down for a second division. The two quotient pairs
            // are then rejoined in order.
            const __m128i q23 =
                _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(num, num)),
                                            _mm_cvtepi32_pd(_mm_unpackhi_epi64(w, w))));
            result = Max32(result, _mm_unpacklo_epi64(q01, q23));
        }
    }
    // Folds four lanes to one: the upper pair onto the lower pair, then lane 1 (broadcast by 0x55)
    // onto lane 0.
    result = Max32(result, _mm_unpackhi_epi64(result, result));
    result = Max32(result, _mm_shuffle_epi32(result, 0x55));
    return _mm_cvtsi128_si32(result);
}

void LoadBlock(int16_t* dst, const uint8_t* src, int32_t stride) {
    // Interleaving with zero widens the pixels unsigned, so 200 stays 200. Stride applies to src;
    // the coefficients are written without gaps, eight per row.
    for (int y = 0; y < 8; ++y, src += stride)
        StoreCoefs(dst + 8 * y, _mm_unpacklo_epi8(simd::Load8(src), _mm_setzero_si128()));
}

void LoadDiffBlock(int16_t* dst, const uint8_t* cur, const uint8_t* pred, int32_t stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, cur += stride, pred += stride) {
        // Both sides are widened before subtracting, which keeps the full range -255..255. cur and
        // pred share one stride.
        StoreCoefs(dst + 8 * y, _mm_sub_epi16(_mm_unpacklo_epi8(simd::Load8(cur), zero),
                                              _mm_unpacklo_epi8(simd::Load8(pred), zero)));
    }
}

// Unsigned saturation equals the clamp to 0..255 for values within -2048..2048.
void StoreBlock(uint8_t* dst, const int16_t* src, int32_t stride) {
    for (int y = 0; y < 8; ++y, dst += stride) {
        const __m128i v = LoadCoefs(src + 8 * y);
        // The second operand of the pack is only filler, because just the low eight bytes are
        // stored.
        simd::Store8(dst, _mm_packus_epi16(v, v));
    }
}

void FillBlock(uint8_t* dst, uint8_t value, int32_t stride) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (int y = 0; y < 8; ++y, dst += stride) simd::Store8(dst, v);
}

void AddBlock(uint8_t* dst, const int16_t* src, int32_t stride) {
    for (int y = 0; y < 8; ++y, dst += stride) {
        // The sum is formed in 16 bits and clamped by the unsigned pack below: 250 + 20 = 270 is
        // stored as 255, and 5 - 20 = -15 as 0.
        const __m128i v = _mm_add_epi16(_mm_unpacklo_epi8(simd::Load8(dst), _mm_setzero_si128()),
                                        LoadCoefs(src + 8 * y));
        simd::Store8(dst, _mm_packus_epi16(v, v));
    }
}

// 16-bit sums are exact for Value within -255..255 (the layer's range) and far beyond.
void AddBlockConst(uint8_t* dst, int32_t value, int32_t stride) {
    // The constant is repeated in all eight lanes, so the loop matches AddBlock without needing a
    // coefficient block.
    const __m128i addend = _mm_set1_epi16(static_cast<int16_t>(value));
    for (int y = 0; y < 8; ++y, dst += stride) {
        const __m128i v =
            _mm_add_epi16(_mm_unpacklo_epi8(simd::Load8(dst), _mm_setzero_si128()), addend);
        simd::Store8(dst, _mm_packus_epi16(v, v));
    }
}

int32_t BlockHasCoefs(const int16_t* block) {
    // Rows are combined with OR, so a bit set anywhere survives; adding them could let opposite
    // values cancel out.
    __m128i any = LoadCoefs(block);
    for (int i = 8; i < 64; i += 8) any = _mm_or_si128(any, LoadCoefs(block + i));
    // Each zero lane compares to all ones, so the mask is 0xFFFF only if all 64 coefficients are
    // zero. The result is exactly 0 or 1.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
}

namespace {

inline __m128i AbsDiff(__m128i a, __m128i b) {
    // Unsigned saturation makes one of the two differences zero, so the OR yields the absolute
    // difference: for 3 and 10, 0 | 7 = 7.
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}
// Squares of 16 excess bytes summed into 32-bit lanes.
inline __m128i SquareBytes(__m128i d) {
    // Each 32-bit lane receives four squares, at most 4 * 65025 = 260100 per call.
    const __m128i lo = _mm_unpacklo_epi8(d, _mm_setzero_si128());
    const __m128i hi = _mm_unpackhi_epi8(d, _mm_setzero_si128());
    return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

}  // namespace

// Groups of 16 pixels; the remainder of Count goes through the plain routine, so the result
// equals the plain set's for every Count.
uint32_t SquaredExcess(const uint8_t* a, const uint8_t* b, int32_t count, uint8_t threshold) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    __m128i sum = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // Saturation turns differences at or below the threshold into zero, so they add nothing. A
        // difference of 12 with threshold 5 leaves 7 and adds 49.
        const __m128i d = _mm_subs_epu8(AbsDiff(simd::LoadU(a + i), simd::LoadU(b + i)), t);
        sum = _mm_add_epi32(sum, SquareBytes(d));
    }
    // i stops at the last full group: with count 20 the vector loop handles 16 pixels and the
    // plain routine the last 4. A count below 16 goes entirely to the plain routine.
    return simd::HorizontalSum32(sum) + ref::SquaredExcess(a + i, b + i, count - i, threshold);
}

// min(255, |a - b| + |a - c|) - |b - c| - Threshold with saturation at 0, which is the plain
// set's clamp and its test d > 0.
uint32_t SquaredExcess3(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t count,
                        uint8_t threshold) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    __m128i sum = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i va = simd::LoadU(a + i), vb = simd::LoadU(b + i), vc = simd::LoadU(c + i);
        // The sum must saturate at 255 rather than wrap, or a large spread would look small.
        const __m128i spread = _mm_adds_epu8(AbsDiff(va, vb), AbsDiff(va, vc));
        // For a = 10, b = 20, c = 25 and threshold 4, the spread is 10 + 15 = 25, less 5 is 20,
        // less 4 is 16, which adds 256. When a lies between b and c, the spread equals |b - c| and
        // nothing is added.
        const __m128i d = _mm_subs_epu8(_mm_subs_epu8(spread, AbsDiff(vb, vc)), t);
        sum = _mm_add_epi32(sum, SquareBytes(d));
    }
    // The three pointers advance by the same i, so the remaining pixels stay aligned with each
    // other in the plain routine.
    return simd::HorizontalSum32(sum) +
           ref::SquaredExcess3(a + i, b + i, c + i, count - i, threshold);
}

// The diagonal SAD entries, SAD16x16_HalfHV and SAD16x8_HalfHV, are not assigned here, so t keeps
// what it held for them; FillMMXExtEntries does write them.
void FillMMXEntries(TPixelPrimitives& t) {
    t.EndSIMD = EndSIMD;
    t.SAD16x16 = SAD16x16;
    t.SAD16x16_HalfV = SAD16x16_HalfV;
    t.SAD16x16_HalfH = SAD16x16_HalfH;
    t.SAD16x8 = SAD16x8;
    t.SAD16x8_HalfV = SAD16x8_HalfV;
    t.SAD16x8_HalfH = SAD16x8_HalfH;
    t.SAD48x16_RGB = SAD48x16_RGB;
    t.SAD16x16_Block = SAD16x16_Block;
    t.SSD16x16 = SSD16x16;
    t.SSD16x16_HalfV = SSD16x16_HalfV;
    t.SSD16x16_HalfH = SSD16x16_HalfH;
    t.SSD16x8 = SSD16x8;
    t.SSD16x8_HalfV = SSD16x8_HalfV;
    t.SSD16x8_HalfH = SSD16x8_HalfH;
    t.SSD16x16_Block = SSD16x16_Block;
    t.SSD4x4_Word = SSD4x4_Word;
    t.MinSSD4x4_Word = MinSSD4x4_Word;
    t.SSD12x4_Word = SSD12x4_Word;
    t.Sum4x4 = Sum4x4;
    t.Sum4x2 = Sum4x2;
    t.Copy16 = Copy16;
    t.Copy16_HalfV = Copy16_HalfV;
    t.Copy16_HalfH = Copy16_HalfH;
    t.Copy16_HalfHV = Copy16_HalfHV;
    t.Copy8 = Copy8;
    t.Copy8_HalfV = Copy8_HalfV;
    t.Copy8_HalfH = Copy8_HalfH;
    t.Copy8_HalfHV = Copy8_HalfHV;
    t.Average16 = Average16;
    t.Average16_HalfV = Average16_HalfV;
    t.Average16_HalfH = Average16_HalfH;
    t.Average16_HalfHV = Average16_HalfHV;
    t.Average8 = Average8;
    t.Average8_HalfV = Average8_HalfV;
    t.Average8_HalfH = Average8_HalfH;
    t.Average8_HalfHV = Average8_HalfHV;
    t.Fetch16x16 = Fetch16x16;
    t.Fetch16x8_Field = Fetch16x8_Field;
    t.AverageBlocks16x16 = AverageBlocks16x16;
    // Set together with MaxLevel, which takes its limits as int32_t values.
    t.MaxLevel_UseFloat = false;
    t.MaxLevel = MaxLevel;
    t.LoadBlock = LoadBlock;
    t.LoadDiffBlock = LoadDiffBlock;
    t.StoreBlock = StoreBlock;
    t.FillBlock = FillBlock;
    t.AddBlock = AddBlock;
    t.AddBlockConst = AddBlockConst;
    t.BlockHasCoefs = BlockHasCoefs;
    t.SquaredExcess = SquaredExcess;
    t.SquaredExcess3 = SquaredExcess3;
    FillMMXConvertEntries(t);
}

}  // namespace dsp::mmx
