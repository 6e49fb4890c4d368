// The MMX-extension set: byte SADs and rounded byte averages over the MMX set. Same results
// as the plain set except the diagonal half-pel SADs (entries 4, 8), which interpolate by three
// rounded averages (LayerReferences.h).
#include <emmintrin.h>

#include "Library/dsp/x86/MmxPrimitives.h"
#include "Library/dsp/x86/SimdKernelsLocal.h"

namespace dsp::mmxext {

using simd::THalf;

// Half-pel mode and row count are template arguments, so each use stamps out a separate kernel
// behind an ordinary function whose address can go into the table.
#define VR_MMXEXT_SAD(name, half, rows)                            \
    uint32_t name(const uint8_t* c, const uint8_t* r, int32_t s) { \
        return simd::Sad16<THalf::half, rows>(c, r, s);            \
    }
VR_MMXEXT_SAD(SAD16x16, kFull, 16)
VR_MMXEXT_SAD(SAD16x16_HalfV, kV, 16)
VR_MMXEXT_SAD(SAD16x16_HalfH, kH, 16)
VR_MMXEXT_SAD(SAD16x16_HalfHV, kHVThreeStep, 16)
VR_MMXEXT_SAD(SAD16x8, kFull, 8)
VR_MMXEXT_SAD(SAD16x8_HalfV, kV, 8)
VR_MMXEXT_SAD(SAD16x8_HalfH, kH, 8)
VR_MMXEXT_SAD(SAD16x8_HalfHV, kHVThreeStep, 8)
#undef VR_MMXEXT_SAD

#define VR_MMXEXT_SSD(name, half, rows)                            \
    uint32_t name(const uint8_t* c, const uint8_t* r, int32_t s) { \
        return simd::Ssd16<THalf::half, rows>(c, r, s);            \
    }
VR_MMXEXT_SSD(SSD16x16_HalfV, kV, 16)
VR_MMXEXT_SSD(SSD16x16_HalfH, kH, 16)
VR_MMXEXT_SSD(SSD16x8_HalfV, kV, 8)
VR_MMXEXT_SSD(SSD16x8_HalfH, kH, 8)
#undef VR_MMXEXT_SSD

// Two 16-byte words per row: 48 bytes = three unaligned loads.
uint32_t SAD48x16_RGB(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    // Two 64-bit partial sums build up here, one per register half. The worst case is 16 * 48 *
    // 255 = 195840, far inside the 32-bit return value.
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, cur += stride, ref += stride) {
        // _mm_sad_epu8 leaves one sum of at most 8 * 255 = 2040 in each 64-bit half, hence the
        // 64-bit additions.
        sum = _mm_add_epi64(sum, _mm_sad_epu8(simd::LoadU(cur), simd::LoadU(ref)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(simd::LoadU(cur + 16), simd::LoadU(ref + 16)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(simd::LoadU(cur + 32), simd::LoadU(ref + 32)));
    }
    return simd::HorizontalSum64(sum);
}

uint32_t SAD16x16_Block(const uint8_t* cur, const uint8_t* block, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    // The block is packed with its rows 16 bytes apart, so stride applies to cur alone.
    for (int y = 0; y < 16; ++y, cur += stride, block += 16)
        sum = _mm_add_epi64(sum, _mm_sad_epu8(simd::LoadU(cur), simd::LoadU(block)));
    return simd::HorizontalSum64(sum);
}

// Byte SAD against zero sums the pixels.
uint32_t Sum4x4(const uint8_t* src, int32_t stride) {
    // Each pair of 4-byte rows is joined into 8 bytes and the two pairs into one register, so a
    // single SAD covers all 16 pixels. With every pixel 10, each half sums to 80 and the result is
    // 160.
    const __m128i rows01 = _mm_unpacklo_epi32(simd::Load4(src), simd::Load4(src + stride));
    const __m128i rows23 =
        _mm_unpacklo_epi32(simd::Load4(src + 2 * stride), simd::Load4(src + 3 * stride));
    return simd::HorizontalSum64(
        _mm_sad_epu8(_mm_unpacklo_epi64(rows01, rows23), _mm_setzero_si128()));
}

uint32_t Sum4x2(const uint8_t* src, int32_t stride) {
    const __m128i rows = _mm_unpacklo_epi32(simd::Load4(src), simd::Load4(src + stride));
    // The eight pixels all sit in the low half, so the low partial sum, at most 2040, is already
    // the whole answer and no horizontal add is needed.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(rows, _mm_setzero_si128())));
}

// The flag wide separates the 16-pixel names from the 8-pixel ones, and average separates the
// Average names, which blend into the destination, from the plain copies.
#define VR_MMXEXT_PREDICT(name, half, wide, average)                 \
    void name(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) { \
        simd::Predict<THalf::half, wide, average>(d, s, st, r);      \
    }
VR_MMXEXT_PREDICT(Copy16_HalfV, kV, true, false)
VR_MMXEXT_PREDICT(Copy16_HalfH, kH, true, false)
VR_MMXEXT_PREDICT(Copy8_HalfV, kV, false, false)
VR_MMXEXT_PREDICT(Copy8_HalfH, kH, false, false)
VR_MMXEXT_PREDICT(Average16, kFull, true, true)
VR_MMXEXT_PREDICT(Average16_HalfV, kV, true, true)
VR_MMXEXT_PREDICT(Average16_HalfH, kH, true, true)
VR_MMXEXT_PREDICT(Average8, kFull, false, true)
VR_MMXEXT_PREDICT(Average8_HalfV, kV, false, true)
VR_MMXEXT_PREDICT(Average8_HalfH, kH, false, true)
#undef VR_MMXEXT_PREDICT

void AverageBlocks16x16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    // All three blocks are packed, 256 bytes each. _mm_avg_epu8 rounds up, (a + b + 1) >> 1, so 1
    // and 2 give 2. Both inputs are loaded before the store, so dst may be the same block as a or
    // b.
    for (int i = 0; i < 256; i += 16)
        simd::StoreU(dst + i, _mm_avg_epu8(simd::LoadU(a + i), simd::LoadU(b + i)));
}

namespace {

// Out = (sum of |a - b| or of a, sum of squares) over 8 rows of 8 pixels; B's rows are
// StrideB apart.
template <bool Diff>
void Stats8x8(const uint8_t* a, const uint8_t* b, int32_t strideA, int32_t strideB, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero, squares = zero;
    // Each pass takes two rows, joined into one 16-byte register, so four passes cover the block.
    for (int y = 0; y < 8; y += 2, a += 2 * strideA, b += 2 * strideB) {
        const __m128i pa = _mm_unpacklo_epi64(simd::Load8(a), simd::Load8(a + strideA));
        // Without Diff, b is not read. Subtracting zero turns the SAD into the pixel sum and the
        // squared differences into squared pixels, so one body serves both kinds of statistics.
        const __m128i pb =
            Diff ? _mm_unpacklo_epi64(simd::Load8(b), simd::Load8(b + strideB)) : zero;
        sum = _mm_add_epi64(sum, _mm_sad_epu8(pa, pb));
        // Bytes are widened to 16 bits before subtracting because differences span -255..255. The
        // multiply-add then squares them and adds neighbours, at most 2 * 65025 per 32-bit lane.
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero));
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero));
        squares =
            _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    // If every pixel differs by 3, out[0] is 64 * 3 = 192 and out[1] is 64 * 9 = 576.
    out[0] = simd::HorizontalSum64(sum);
    out[1] = simd::HorizontalSum32(squares);
}

}  // namespace

void SumAndSquares8x8(const uint8_t* src, int32_t stride, uint32_t* out) {
    // The second src only fills the parameter; with Diff false it is not dereferenced.
    Stats8x8<false>(src, src, stride, stride, out);
}
void DiffStats8x8(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    Stats8x8<true>(a, b, stride, stride, out);
}
void DiffStats8x8_Block16(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    // Here b is a packed block with rows 16 bytes apart, so stride describes a only.
    Stats8x8<true>(a, b, stride, 16, out);
}
void DiffStats8x8_Block32(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    // A distance of 32 bytes takes every second row of a block whose rows are 16 bytes wide.
    Stats8x8<true>(a, b, stride, 32, out);
}

// MaxLevel, SquaredExcess and SquaredExcess3 keep the MMX set's routines, which already use
// the byte operations of this set; this set re-writes their entries with the same routines.
void FillMMXExtEntries(TPixelPrimitives& t) {
    TPixelPrimitives mmx;
    // The scratch table exists only to hand over the three shared routines below. The local
    // variable does not hide the namespace, since a name before :: is looked up only among
    // namespaces, types and templates.
    mmx::FillMMXEntries(mmx);
    // Entries not assigned in this function, such as Copy16 or LoadBlock, are left as they were in
    // t, so a table that needs them must be filled beforehand.
    t.SAD16x16 = SAD16x16;
    t.SAD16x16_HalfV = SAD16x16_HalfV;
    t.SAD16x16_HalfH = SAD16x16_HalfH;
    t.SAD16x16_HalfHV = SAD16x16_HalfHV;
    t.SAD16x8 = SAD16x8;
    t.SAD16x8_HalfV = SAD16x8_HalfV;
    t.SAD16x8_HalfH = SAD16x8_HalfH;
    t.SAD16x8_HalfHV = SAD16x8_HalfHV;
    t.SAD48x16_RGB = SAD48x16_RGB;
    t.SAD16x16_Block = SAD16x16_Block;
    t.SSD16x16_HalfV = SSD16x16_HalfV;
    t.SSD16x16_HalfH = SSD16x16_HalfH;
    t.SSD16x8_HalfV = SSD16x8_HalfV;
    t.SSD16x8_HalfH = SSD16x8_HalfH;
    t.Sum4x4 = Sum4x4;
    t.Sum4x2 = Sum4x2;
    t.Copy16_HalfV = Copy16_HalfV;
    t.Copy16_HalfH = Copy16_HalfH;
    t.Copy8_HalfV = Copy8_HalfV;
    t.Copy8_HalfH = Copy8_HalfH;
    t.Average16 = Average16;
    t.Average16_HalfV = Average16_HalfV;
    t.Average16_HalfH = Average16_HalfH;
    t.Average8 = Average8;
    t.Average8_HalfV = Average8_HalfV;
    t.Average8_HalfH = Average8_HalfH;
    t.AverageBlocks16x16 = AverageBlocks16x16;
    t.SumAndSquares8x8 = SumAndSquares8x8;
    t.DiffStats8x8 = DiffStats8x8;
    t.DiffStats8x8_Block16 = DiffStats8x8_Block16;
    t.DiffStats8x8_Block32 = DiffStats8x8_Block32;
    // The flag is written together with the routine it belongs to, whose limits are int32_t
    // values; change the two as a pair.
    t.MaxLevel_UseFloat = false;
    t.MaxLevel = mmx.MaxLevel;
    t.SquaredExcess = mmx.SquaredExcess;
    t.SquaredExcess3 = mmx.SquaredExcess3;
    mmx::FillMMXExtConvertEntries(t);
}

}  // namespace dsp::mmxext
