// Block matching, sums of reduced pictures and block statistics of the plain set.
#include "Library/dsp/HalfPel.h"
#include "Library/dsp/LayerReferences.h"
#include "Library/dsp/PixelTables.h"
#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {
namespace {

// Chosen as a template argument, so the metric is fixed at compile time and the inner loops carry
// no run-time choice.
enum class TMetric { kAbs, kSquare };

template <TMetric M>
inline uint32_t Cost(int d) {
    // The difference of two 8-bit samples lies in -255..255, so one sample costs at most 255 as an
    // absolute value or 65025 as a square.
    return M == TMetric::kAbs ? AbsOf(d) : SquareOf(d);
}

template <TMetric M, THalfPel H, int W, int Rows>
uint32_t Match(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    // The common loop behind the SAD and SSD functions that compare two pictures. The total cannot
    // overflow: 16x16 squares reach at most 256 x 65025 = 16646400, and the 48x16 absolute sum at
    // most 768 x 255 = 195840.
    uint32_t sum = 0;
    for (int y = 0; y < Rows; ++y) {
        // Interpolation is applied to the reference alone; the current block is read at full
        // positions. W counts bytes, not pixels.
        for (int x = 0; x < W; ++x) sum += Cost<M>(cur[x] - Interpolate<H>(ref + x, stride));
        // Both pointers advance by the same stride, so the two pictures must share one row pitch.
        cur += stride;
        ref += stride;
    }
    return sum;
}

template <TMetric M>
uint32_t MatchPacked16x16(const uint8_t* cur, const uint8_t* block, int32_t stride) {
    uint32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) sum += Cost<M>(cur[x] - block[x]);
        cur += stride;
        // The second block is stored densely, 16 bytes per row, so the stride applies to the
        // current picture alone.
        block += 16;
    }
    return sum;
}

inline const uint16_t* WordRow(const uint16_t* p, int32_t strideBytes, int row) {
    // The stride is in bytes although the samples are 16-bit words, so the step is made on a byte
    // pointer. With a stride of 32, row 2 starts 64 bytes on, which is 32 words; adding the stride
    // to the word pointer would go twice as far.
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(p) +
                                             static_cast<intptr_t>(strideBytes) * row);
}

template <int W>
uint32_t WordSSD(const uint16_t* cur, const uint16_t* ref, int32_t stride) {
    // W words on each of four rows. The words promote to int before the subtraction, so negative
    // differences are kept. The unsigned total has room for the 48 squares of the 12-word form
    // while differences stay within 9459; larger inputs can wrap.
    uint32_t sum = 0;
    for (int y = 0; y < 4; ++y) {
        const uint16_t* c = WordRow(cur, stride, y);
        const uint16_t* r = WordRow(ref, stride, y);
        for (int x = 0; x < W; ++x) sum += SquareOf(c[x] - r[x]);
    }
    return sum;
}

// Gathers both measures in one pass over 8x8 samples. The separate strides let b be a picture or a
// block buffer with its own row length. The limits are 64 x 255 = 16320 for the absolute sum and
// 64 x 65025 = 4161600 for the squares.
void DiffStats(const uint8_t* a, const uint8_t* b, int32_t strideA, int32_t strideB,
               uint32_t* out) {
    uint32_t sad = 0;
    uint32_t ssd = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int d = a[x] - b[x];
            sad += AbsOf(d);
            ssd += SquareOf(d);
        }
        a += strideA;
        b += strideB;
    }
    // The order is fixed: absolute sum first, squares second. The caller provides room for two
    // values.
    out[0] = sad;
    out[1] = ssd;
}

}  // namespace

// This and the following wrappers each fix one combination of metric, half-pel mode and size,
// giving a plain function with its own address. A mistake in a template argument would still
// compile, so check it against the function's name when editing.
uint32_t SAD16x16(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kFull, 16, 16>(c, r, s);
}
uint32_t SAD16x16_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kV, 16, 16>(c, r, s);
}
uint32_t SAD16x16_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kH, 16, 16>(c, r, s);
}
uint32_t SAD16x16_HalfHV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kHV, 16, 16>(c, r, s);
}
uint32_t SAD16x8(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kFull, 16, 8>(c, r, s);
}
uint32_t SAD16x8_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kV, 16, 8>(c, r, s);
}
uint32_t SAD16x8_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kH, 16, 8>(c, r, s);
}
uint32_t SAD16x8_HalfHV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kHV, 16, 8>(c, r, s);
}
// 48 bytes are 16 pixels of three bytes. The three colour channels count equally.
uint32_t SAD48x16_RGB(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kFull, 48, 16>(c, r, s);
}
// The stride belongs to c; block has its fixed 16-byte rows.
uint32_t SAD16x16_Block(const uint8_t* c, const uint8_t* block, int32_t s) {
    return MatchPacked16x16<TMetric::kAbs>(c, block, s);
}
uint32_t SSD16x16(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kSquare, THalfPel::kFull, 16, 16>(c, r, s);
}
uint32_t SSD16x16_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kSquare, THalfPel::kV, 16, 16>(c, r, s);
}
uint32_t SSD16x16_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kSquare, THalfPel::kH, 16, 16>(c, r, s);
}
uint32_t SSD16x16_HalfHV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kSquare, THalfPel::kHV, 16, 16>(c, r, s);
}
uint32_t SSD16x8(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kSquare, THalfPel::kFull, 16, 8>(c, r, s);
}
uint32_t SSD16x8_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kSquare, THalfPel::kV, 16, 8>(c, r, s);
}
uint32_t SSD16x8_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kSquare, THalfPel::kH, 16, 8>(c, r, s);
}
uint32_t SSD16x8_HalfHV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kSquare, THalfPel::kHV, 16, 8>(c, r, s);
}
// Differs from SAD16x16_HalfHV in the interpolation mode alone. The intermediate rounding can
// change the predicted sample, so the two sums need not agree and neither can stand in for the
// other in a comparison.
uint32_t SAD16x16_HalfHV_ThreeStep(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kHVThreeStep, 16, 16>(c, r, s);
}
uint32_t SAD16x8_HalfHV_ThreeStep(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Match<TMetric::kAbs, THalfPel::kHVThreeStep, 16, 8>(c, r, s);
}
uint32_t SSD16x16_Block(const uint8_t* c, const uint8_t* block, int32_t s) {
    return MatchPacked16x16<TMetric::kSquare>(c, block, s);
}

// The motion search announces a run of SSD4x4_Word on one Cur; the plain set needs no set-up.
void BeginSSD4x4_Word(const uint16_t*, int32_t) {}

uint32_t SSD4x4_Word(const uint16_t* cur, const uint16_t* ref, int32_t stride) {
    return WordSSD<4>(cur, ref, stride);
}

uint32_t MinSSD4x4_Word(const uint16_t* cur, const uint16_t* refA, int32_t stride,
                        const uint16_t* refB) {
    // Both candidates are measured in full against the same block and share one stride. The
    // smaller distance is returned without telling which reference gave it; on a tie the value is
    // the same either way.
    const uint32_t a = WordSSD<4>(cur, refA, stride);
    const uint32_t b = WordSSD<4>(cur, refB, stride);
    return a < b ? a : b;
}

uint32_t SSD12x4_Word(const uint16_t* cur, const uint16_t* ref, int32_t stride) {
    return WordSSD<12>(cur, ref, stride);
}

// At most 16 x 255 = 4080, which would also fit a 16-bit word.
uint32_t Sum4x4(const uint8_t* src, int32_t stride) {
    uint32_t sum = 0;
    for (int y = 0; y < 4; ++y, src += stride) sum += src[0] + src[1] + src[2] + src[3];
    return sum;
}

// Four samples wide and two rows high, so the sum is at most 8 x 255 = 2040. These are sums, not
// averages: a flat area of value 10 gives 80 here and 160 from Sum4x4.
uint32_t Sum4x2(const uint8_t* src, int32_t stride) {
    uint32_t sum = 0;
    for (int y = 0; y < 2; ++y, src += stride) sum += src[0] + src[1] + src[2] + src[3];
    return sum;
}

uint32_t Sum2x2_Word(const uint16_t* src, int32_t stride) {
    const uint16_t* next = WordRow(src, stride, 1);
    // The first operand is widened so that the whole sum is formed as uint32_t; four words reach
    // at most 4 x 65535 = 262140.
    return uint32_t{src[0]} + src[1] + next[0] + next[1];
}

// Red comes first in Out although it is the third byte of each pixel. The largest sum is
// 16 x 255 = 4080, so signed 16-bit results cannot overflow.
void SumRGB4x4(const uint8_t* src, int32_t stride, int16_t* out) {
    int red = 0;
    int green = 0;
    int blue = 0;
    for (int y = 0; y < 4; ++y, src += stride) {
        // Reads 12 bytes per row, four pixels of three bytes, and keeps one sum per channel.
        for (int x = 0; x < 4; ++x) {
            blue += src[3 * x];
            green += src[3 * x + 1];
            red += src[3 * x + 2];
        }
    }
    out[0] = static_cast<int16_t>(red);
    out[1] = static_cast<int16_t>(green);
    out[2] = static_cast<int16_t>(blue);
}

// Sum and sum of squares are enough to derive the block's variance without a second pass: 64 x
// squares - sum x sum is zero for a flat block. With all samples 10, the sum is 640 and the
// squares 6400, and 64 x 6400 equals 640 x 640.
void SumAndSquares8x8(const uint8_t* src, int32_t stride, uint32_t* out) {
    uint32_t sum = 0;
    uint32_t squares = 0;
    for (int y = 0; y < 8; ++y, src += stride) {
        for (int x = 0; x < 8; ++x) {
            sum += src[x];
            squares += SquareOf(src[x]);
        }
    }
    out[0] = sum;
    out[1] = squares;
}

void DiffStats8x8(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    DiffStats(a, b, stride, stride, out);
}
// Here b lies in a buffer whose rows are 16 bytes apart, of which the first 8 are read per row;
// stride applies to a alone. The Block32 form does the same with rows 32 bytes apart.
void DiffStats8x8_Block16(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    DiffStats(a, b, stride, 16, out);
}
void DiffStats8x8_Block32(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out) {
    DiffStats(a, b, stride, 32, out);
}

}  // namespace dsp::ref
