// Half-pel prediction of the plain set: copies, averages into the destination, fetches into
// packed blocks. The interpolated value is always rounded before it is averaged.
#include "Library/dsp/HalfPel.h"
#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {
namespace {

// Both pictures advance by the same stride, and W and H are fixed at compile time, so each named
// routine below gets its own loop with no run-time choice of variant. Only W bytes per row are
// written; with zero or negative rows nothing is touched.
template <THalfPel H, int W>
void Copy(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows) {
    for (int y = 0; y < rows; ++y, dst += stride, src += stride) {
        for (int x = 0; x < W; ++x) dst[x] = static_cast<uint8_t>(Interpolate<H>(src + x, stride));
    }
}

template <THalfPel H, int W>
void Average(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows) {
    for (int y = 0; y < rows; ++y, dst += stride, src += stride) {
        for (int x = 0; x < W; ++x) {
            // The sum is formed wider than a byte, so 255 + 255 + 1 shifts back to 255. Rounding
            // twice can lift the result: with dst 10 and source samples 10 and 11, p is 11 and the
            // result (10 + 11 + 1) >> 1 = 11, where one combined rounding would give 10.
            dst[x] = static_cast<uint8_t>((dst[x] + Interpolate<H>(src + x, stride) + 1) >> 1);
        }
    }
}

// Rows of Src at Stride into Dst rows DstStride apart, 16 wide.
template <THalfPel H, int Rows, int DstStride>
void Fetch(uint8_t* dst, const uint8_t* src, int32_t stride) {
    // Only src follows the caller's stride; dst moves by the fixed DstStride. With 8 rows and a
    // step of 32, rows start at bytes 0, 32, up to 224, and the 16 bytes after each are left
    // alone, so a second fetch started at dst + 16 fills the gaps.
    for (int y = 0; y < Rows; ++y, dst += DstStride, src += stride) {
        for (int x = 0; x < 16; ++x) dst[x] = static_cast<uint8_t>(Interpolate<H>(src + x, stride));
    }
}

}  // namespace

void Copy16(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy<THalfPel::kFull, 16>(d, s, st, r);
}
void Copy16_HalfV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy<THalfPel::kV, 16>(d, s, st, r);
}
void Copy16_HalfH(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy<THalfPel::kH, 16>(d, s, st, r);
}
// Needs r + 1 source rows of 17 readable pixels, since each result mixes a 2x2 group of samples.
void Copy16_HalfHV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy<THalfPel::kHV, 16>(d, s, st, r);
}
void Copy8(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy<THalfPel::kFull, 8>(d, s, st, r);
}
void Copy8_HalfV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy<THalfPel::kV, 8>(d, s, st, r);
}
void Copy8_HalfH(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy<THalfPel::kH, 8>(d, s, st, r);
}
void Copy8_HalfHV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Copy<THalfPel::kHV, 8>(d, s, st, r);
}
// Reads dst as well as writing it, so the first prediction must already be there.
void Average16(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average<THalfPel::kFull, 16>(d, s, st, r);
}
void Average16_HalfV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average<THalfPel::kV, 16>(d, s, st, r);
}
void Average16_HalfH(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average<THalfPel::kH, 16>(d, s, st, r);
}
void Average16_HalfHV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average<THalfPel::kHV, 16>(d, s, st, r);
}
void Average8(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average<THalfPel::kFull, 8>(d, s, st, r);
}
void Average8_HalfV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average<THalfPel::kV, 8>(d, s, st, r);
}
void Average8_HalfH(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average<THalfPel::kH, 8>(d, s, st, r);
}
void Average8_HalfHV(uint8_t* d, const uint8_t* s, int32_t st, int32_t r) {
    Average<THalfPel::kHV, 8>(d, s, st, r);
}

void Fetch16x16(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalfPel::kFull, 16, 16>(d, s, st);
}
void Fetch16x16_HalfV(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalfPel::kV, 16, 16>(d, s, st);
}
void Fetch16x16_HalfH(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalfPel::kH, 16, 16>(d, s, st);
}
void Fetch16x16_HalfHV(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalfPel::kHV, 16, 16>(d, s, st);
}
// Field fetches fill every other row of a packed 16x16 block.
void Fetch16x8_Field(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalfPel::kFull, 8, 32>(d, s, st);
}
// The lower sample lies one st further on, so an st of twice the line distance keeps both samples
// in the same field; nine source rows are read.
void Fetch16x8_Field_HalfV(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalfPel::kV, 8, 32>(d, s, st);
}
void Fetch16x8_Field_HalfH(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalfPel::kH, 8, 32>(d, s, st);
}
void Fetch16x8_Field_HalfHV(uint8_t* d, const uint8_t* s, int32_t st) {
    Fetch<THalfPel::kHV, 8, 32>(d, s, st);
}

// Takes no stride because all three blocks are packed: 16 rows of 16 bytes make the 256 steps.
// Halves round up, so 3 and 4 give 4.
void AverageBlocks16x16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 256; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

}  // namespace dsp::ref
