// Scalar definitions of the results where an instruction-set layer deviates from the plain set
// by contract. They are never in a table by themselves: they define, bit for bit, what the
// faster routines of those layers must return, and the check harness compares against them.
#pragma once

#include <cstdint>

struct TYUVColorConvertTables;

namespace dsp::ref {

// SAD16x16_HalfHV / SAD16x8_HalfHV of the MMX-extension, SSE and SSE2 sets: the diagonal sample
// is avg(avg(r[x], r[x+1]), avg(r[x+s], r[x+s+1])) with avg(a, b) = (a + b + 1) >> 1.
uint32_t SAD16x16_HalfHV_ThreeStep(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfHV_ThreeStep(const uint8_t* cur, const uint8_t* ref, int32_t stride);

// UYVYToYUV420 / YUY2ToYUV420 of the MMX and later sets: the chroma of a row pair is the
// truncating average (a + b) >> 1 instead of the plain set's rounded one.
void UYVYToYUV420_Truncating(uint8_t* picture, int32_t width, int32_t height, int32_t picturePitch,
                             uint8_t* planeY, uint8_t* planeCb, uint8_t* planeCr, int32_t pitchY,
                             int32_t pitchC, const TYUVColorConvertTables* tables, bool interlaced);
void YUY2ToYUV420_Truncating(uint8_t* picture, int32_t width, int32_t height, int32_t picturePitch,
                             uint8_t* planeY, uint8_t* planeCb, uint8_t* planeCr, int32_t pitchY,
                             int32_t pitchC, const TYUVColorConvertTables* tables, bool interlaced);

// RGB to YUV of the MMX and later sets (entries 92-94, 97-99): 13-bit fixed-point arithmetic on
// coefficients Trunc(c x 8192 + 0.5) derived from the tables' matrix at every call. Luma is
// clamp((cB B + cG G + cR R + Trunc(YOffset x 8192 + 0.5) + 4095) >> 13); chroma sums the
// products over the pixels it covers without averaging first: 4:4:4 adds 128 x 8192 + 4095 and
// shifts by 13, 4:2:2 adds 128 x 16384 + 8191 and shifts by 14, 4:2:0 adds 128 x 32768 + 16383
// and shifts by 15, each clamped to 0..255. Which pixels are converted is as in the plain set.
#define VR_DSP_LAYER_CONVERT_ARGS                                                           \
    uint8_t *picture, int32_t width, int32_t height, int32_t picturePitch, uint8_t *planeY, \
        uint8_t *planeCb, uint8_t *planeCr, int32_t pitchY, int32_t pitchC,                 \
        const TYUVColorConvertTables *tables, bool interlaced
void RGB24ToYUV420_13Bit(VR_DSP_LAYER_CONVERT_ARGS);
void RGB24ToYUV422_13Bit(VR_DSP_LAYER_CONVERT_ARGS);
void RGB24ToYUV444_13Bit(VR_DSP_LAYER_CONVERT_ARGS);
void RGB32ToYUV420_13Bit(VR_DSP_LAYER_CONVERT_ARGS);
void RGB32ToYUV422_13Bit(VR_DSP_LAYER_CONVERT_ARGS);
void RGB32ToYUV444_13Bit(VR_DSP_LAYER_CONVERT_ARGS);
#undef VR_DSP_LAYER_CONVERT_ARGS

// The 16-bit coefficients of the 13-bit conversion, in the order blue, green, red, and the two
// offset terms (the chroma one is 128 x 8192 + 4095 = 1052671).
struct TRGBToYUV13BitCoefs {
    int16_t y[3], cb[3], cr[3];
    int32_t yOffset;
};
TRGBToYUV13BitCoefs RGBToYUV13BitCoefs(const TYUVColorConvertTables& tables);

// RGB24ToRGB32 of the MMX and later sets: the fourth byte of every destination pixel is 0.
void RGB24ToRGB32_ZeroFourth(uint8_t* dst, const uint8_t* src, int32_t count);

// The single-precision transforms and quantisers of the SSE and SSE2 sets (entries 64, 65, 68,
// 71, 74, 77, 87-90), every single-precision operation in the order the layer fixes:
// - forward DCT: a column pass (sums and differences in 16-bit integers, then floats) and a row
//   pass with constants divided by 8 and E0, E4 scaled by 0.125; entries 87/88 truncate toward
//   zero and saturate to 16 bits, 89 keeps the floats;
// - inverse DCT: the scaled float factorisation (X1, X2, X3, X5, X6, X7 pre-scaled), a column
//   pass then a row pass whose outputs are scaled by 0.125, rounded to nearest even and
//   saturated to 16 bits (not clamped to -256..255);
// - Quantize: x = c + R (c >= 0, zero included) or c - R, q = Trunc(x M) saturated, zeroed when
//   abs(q) <= Threshold; the result is the exact sum of abs(q);
// - inverse quantisers: k = c (intra) or 2c + sign(c) (non-intra), q = Trunc(k m) saturated,
//   MPEG-1 makes q odd toward zero ((q - 1) or 1, q or 1), clamp to -2048..2047 at every
//   position including 0; MPEG-2 inverts bit 0 of Dst[63] when the sum of the outputs (plus
//   Src[0] for intra) is even. With the encoder's intra tables Multiplier[0] is 0.0.
void ForwardDCT_Single(int16_t* block);
void ForwardDCT_SingleOut(float* dst, const int16_t* src);
void InverseDCT_Single(int16_t* block);
int32_t Quantize_Single(int16_t* block, const float* multiplier, const float* rounding,
                        const int16_t* threshold);
int32_t Quantize_SingleCoef(int16_t* dst, const float* src, const float* multiplier,
                            const float* rounding, const int16_t* threshold);
void DequantIntra1_Single(const int16_t* src, const float* multiplier, int16_t* dst);
void DequantIntra2_Single(const int16_t* src, const float* multiplier, int16_t* dst);
void DequantNonIntra1_Single(const int16_t* src, const float* multiplier, int16_t* dst);
void DequantNonIntra2_Single(const int16_t* src, const float* multiplier, int16_t* dst);

// The constant groups of the single-precision transforms, shared by the models and the SIMD
// routines: forward groups 0-11 (first pass), 12 (0.125), 13-24 (second pass, each first-pass
// value divided by 8); inverse groups as listed in SingleTransforms.cpp.
extern const float kForwardDCTConstants[25];
extern const float kInverseDCTConstants[12];

}  // namespace dsp::ref
