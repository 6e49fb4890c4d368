// The SSE set's table entries: its Copy16 and the single-precision transforms and quantisers
// (SseTransforms.cpp, SseQuantize.cpp), with the six UseFloat flags set.
#include "Library/dsp/x86/SsePrimitives.h"

#include <emmintrin.h>

#include "Library/dsp/x86/AvxTransforms.h"

namespace dsp::sse {

// Two rows per step (Rows even); destination rows 16-byte aligned, the source anywhere.
void Copy16(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows) {
    for (int32_t y = 0; y < rows; y += 2, dst += 2 * stride, src += 2 * stride) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + stride));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + stride), b);
    }
}

void FillSingleEntries(TPixelPrimitives& t) {
    t.MaxLevel_UseFloat = true;
    t.Quantize_UseFloat = true;
    t.DequantIntra1_UseFloat = true;
    t.DequantIntra2_UseFloat = true;
    t.DequantNonIntra1_UseFloat = true;
    t.DequantNonIntra2_UseFloat = true;
    t.MaxLevel_Float = MaxLevel_Float;
    t.Quantize_Float = Quantize_Float;
    t.DequantIntra1_Float = DequantIntra1_Float;
    t.DequantIntra2_Float = DequantIntra2_Float;
    t.DequantNonIntra1_Float = DequantNonIntra1_Float;
    t.DequantNonIntra2_Float = DequantNonIntra2_Float;
    // The integer forward transform is never used with these sets: both entries hold the
    // single-precision one. Eight-lane versions replace the four-lane ones where the processor
    // has AVX; the results are the same.
    static const bool avx = avx::Available();
    t.ForwardDCT = avx ? avx::ForwardDCT : ForwardDCT;
    t.ForwardDCT_Float = t.ForwardDCT;
    t.ForwardDCT_FloatOut = avx ? avx::ForwardDCT_FloatOut : ForwardDCT_FloatOut;
    t.InverseDCT = avx ? avx::InverseDCT : InverseDCT;
}

void FillSSEEntries(TPixelPrimitives& t) {
    FillSingleEntries(t);
    t.Copy16 = Copy16;
    t.MaxLevel_FloatCoef = MaxLevel_FloatCoef;
    t.Quantize_FloatCoef = Quantize_FloatCoef;
}

}  // namespace dsp::sse
