// The plain set: scalar routines that define every entry's result bit for bit. Faster sets are
// checked against these (tests/Library/dsp/CheckDsp*). Contracts are those of PixelPrimitives.h,
// BlockTransforms.h, Quantize.h and ColorConvert.h.
#pragma once

#include <cstdint>

// A forward declaration is enough because the conversions below take the tables only by pointer.
struct TYUVColorConvertTables;

namespace dsp::ref {

void EndSIMD();

// Block matching, entries 1-19.
uint32_t SAD16x16(const uint8_t* cur, const uint8_t* ref, int32_t stride);
// The variants take the same arguments as the plain routine, so the variant is chosen by the
// function called and not by a parameter. One stride serves both cur and ref, which therefore need
// the same row spacing.
uint32_t SAD16x16_HalfV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x16_HalfH(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x16_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfH(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD48x16_RGB(const uint8_t* cur, const uint8_t* ref, int32_t stride);
// Only one stride is passed, and the block has no row spacing argument of its own.
uint32_t SAD16x16_Block(const uint8_t* cur, const uint8_t* block, int32_t stride);
uint32_t SSD16x16(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x16_HalfV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x16_HalfH(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x16_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x8(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x8_HalfV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x8_HalfH(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x8_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x16_Block(const uint8_t* cur, const uint8_t* block, int32_t stride);

// Reduced pictures and sums, entries 20-28.
void BeginSSD4x4_Word(const uint16_t* cur, int32_t stride);
uint32_t SSD4x4_Word(const uint16_t* cur, const uint16_t* ref, int32_t stride);
// The stride stands between the two references, unlike in the neighbouring declarations. refA and
// refB have the same type, so the compiler does not notice if they are exchanged.
uint32_t MinSSD4x4_Word(const uint16_t* cur, const uint16_t* refA, int32_t stride,
                        const uint16_t* refB);
uint32_t SSD12x4_Word(const uint16_t* cur, const uint16_t* ref, int32_t stride);
uint32_t Sum4x4(const uint8_t* src, int32_t stride);
uint32_t Sum4x2(const uint8_t* src, int32_t stride);
uint32_t Sum2x2_Word(const uint16_t* src, int32_t stride);
void SumRGB4x4(const uint8_t* src, int32_t stride, int16_t* out);

// Prediction, entries 29-53.
void Copy16(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
// The number of rows is the caller's choice here and must be at least 1, the bound that the
// table's layers rely on.
void Copy16_HalfV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Copy16_HalfH(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Copy16_HalfHV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Copy8(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Copy8_HalfV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Copy8_HalfH(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Copy8_HalfHV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Average16(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Average16_HalfV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Average16_HalfH(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Average16_HalfHV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Average8(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Average8_HalfV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Average8_HalfH(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Average8_HalfHV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
void Fetch16x16(uint8_t* dst, const uint8_t* src, int32_t stride);
void Fetch16x16_HalfV(uint8_t* dst, const uint8_t* src, int32_t stride);
void Fetch16x16_HalfH(uint8_t* dst, const uint8_t* src, int32_t stride);
void Fetch16x16_HalfHV(uint8_t* dst, const uint8_t* src, int32_t stride);
void Fetch16x8_Field(uint8_t* dst, const uint8_t* src, int32_t stride);
void Fetch16x8_Field_HalfV(uint8_t* dst, const uint8_t* src, int32_t stride);
void Fetch16x8_Field_HalfH(uint8_t* dst, const uint8_t* src, int32_t stride);
void Fetch16x8_Field_HalfHV(uint8_t* dst, const uint8_t* src, int32_t stride);
// Without a stride argument, the row spacing of all three blocks is fixed inside the routine.
void AverageBlocks16x16(uint8_t* dst, const uint8_t* a, const uint8_t* b);

// Block statistics, entries 54-57.
void SumAndSquares8x8(const uint8_t* src, int32_t stride, uint32_t* out);
// Results come back through out, which the caller provides. The three DiffStats8x8 declarations
// differ only in name, so the compiler cannot tell them apart if they are mixed up.
void DiffStats8x8(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out);
void DiffStats8x8_Block16(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out);
void DiffStats8x8_Block32(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out);

// Quantisation, entries 59-79 (Quantize.h).
int32_t MaxLevel(const int16_t* blocks, const int32_t* limits, int32_t count);
// Multiplies by limits where MaxLevel divides, so the two need different tables. A magnitude of
// 100 with a limit of 0.5 gives 50, and the result is not rounded to a whole number.
float MaxLevel_Float(const int16_t* blocks, const float* limits, int32_t count);
// Position i of block b is read at blocks[64 * b + i], so the blocks must follow one another
// without gaps. The same layout holds for the other two forms.
float MaxLevel_FloatCoef(const float* blocks, const float* limits, int32_t count);
// Replaces the coefficients in block with their levels, so a caller that still needs them must
// copy them first. Coefficient 50 with divisor 512 and rounding 256 gives 6656 / 512 = 13. No
// divisor may be zero. A returned 0 means that all 64 levels are zero.
int32_t Quantize(int16_t* block, const int32_t* divisor, const int32_t* rounding,
                 const int16_t* threshold);
// Also works in place. The tables of the integer example become multiplier 128 / 512 = 0.25 and
// rounding 256 / 128 = 2, and (50 + 2) * 0.25 gives 13 again.
int32_t Quantize_Float(int16_t* block, const float* multiplier, const float* rounding,
                       const int16_t* threshold);
// Leaves src unchanged and writes the levels to dst.
int32_t Quantize_FloatCoef(int16_t* dst, const float* src, const float* multiplier,
                           const float* rounding, const int16_t* threshold);
// dst[0] is copied without scaling or clamping, and weight[0] is not read. Level -3 with weight 32
// gives -96 / 16 = -6, which is then made odd as -5.
void DequantIntra1(const int16_t* src, const int32_t* weight, int16_t* dst);
// The multiplier is the weight divided by 16, so weight 32 becomes 2.0 and level -3 again ends as
// -5.
void DequantIntra1_Float(const int16_t* src, const float* multiplier, int16_t* dst);
// Has no odd-making step, so level -3 with weight 32 stays -6. Instead, the parity of the whole
// block may change dst[63] by one.
void DequantIntra2(const int16_t* src, const int32_t* weight, int16_t* dst);
void DequantIntra2_Float(const int16_t* src, const float* multiplier, int16_t* dst);
// Level 2 with weight 40 gives 5 * 40 / 32 = 6, then 5 after the odd-making step. A zero level
// stays zero.
void DequantNonIntra1(const int16_t* src, const int32_t* weight, int16_t* dst);
// Uses the weight divided by 32, not by 16 as in the intra form, so the two multiplier tables are
// not interchangeable.
void DequantNonIntra1_Float(const int16_t* src, const float* multiplier, int16_t* dst);
// An all-zero block does not stay all zero: its sum is even, so dst[63] becomes 1.
void DequantNonIntra2(const int16_t* src, const int32_t* weight, int16_t* dst);
void DequantNonIntra2_Float(const int16_t* src, const float* multiplier, int16_t* dst);
// Returns the clamped value for one level, such as 5 for level 2 and weight 40, the same as
// DequantNonIntra1 stores at that position.
int32_t DequantNonIntra1_Coef(int32_t level, int32_t weight);
// Gives 6 for level 2 and weight 40. At position 63 the block routine may differ from this by one,
// because the parity step needs all 64 values.
int32_t DequantNonIntra2_Coef(int32_t level, int32_t weight);

// Coefficient blocks, entries 80-86.
void LoadBlock(int16_t* dst, const uint8_t* src, int32_t stride);
void LoadDiffBlock(int16_t* dst, const uint8_t* cur, const uint8_t* pred, int32_t stride);
void StoreBlock(uint8_t* dst, const int16_t* src, int32_t stride);
void FillBlock(uint8_t* dst, uint8_t value, int32_t stride);
void AddBlock(uint8_t* dst, const int16_t* src, int32_t stride);
// The value is a signed int32_t, unlike the byte passed to FillBlock, so it can also be negative.
void AddBlockConst(uint8_t* dst, int32_t value, int32_t stride);
int32_t BlockHasCoefs(const int16_t* block);

// Transforms, entries 87-91 (BlockTransforms.h).
void ForwardDCT(int16_t* block);
// Has a single non-const argument, so the result replaces the input block.
void ForwardDCT_Float(int16_t* block);
// Keeps src intact and writes floats, the coefficient type that MaxLevel_FloatCoef and
// Quantize_FloatCoef read.
void ForwardDCT_FloatOut(float* dst, const int16_t* src);
void InverseDCT(int16_t* block);
// Works on a single value and touches no block.
int32_t InverseDCT_DC(int32_t dc);

// Colour and chroma-format conversion, entries 92-114 (ColorConvert.h).
#define VR_DSP_CONVERT_ARGS                                                                 \
    uint8_t *picture, int32_t width, int32_t height, int32_t picturePitch, uint8_t *planeY, \
        uint8_t *planeCb, uint8_t *planeCr, int32_t pitchY, int32_t pitchC,                 \
        const TYUVColorConvertTables *tables, bool interlaced
// One parameter list serves both directions. The picture and plane pointers are therefore all
// non-const, even where a conversion only reads through them.
void RGB24ToYUV420(VR_DSP_CONVERT_ARGS);
void RGB24ToYUV422(VR_DSP_CONVERT_ARGS);
void RGB24ToYUV444(VR_DSP_CONVERT_ARGS);
void YUV420ToRGB24(VR_DSP_CONVERT_ARGS);
void YUV422ToRGB24(VR_DSP_CONVERT_ARGS);
void RGB32ToYUV420(VR_DSP_CONVERT_ARGS);
void RGB32ToYUV422(VR_DSP_CONVERT_ARGS);
void RGB32ToYUV444(VR_DSP_CONVERT_ARGS);
void YUV420ToRGB32(VR_DSP_CONVERT_ARGS);
void YUV422ToRGB32(VR_DSP_CONVERT_ARGS);
// UYVY stores two pixels as U, Y, V, Y and YUY2 as Y, U, Y, V. Using the wrong family swaps luma
// with chroma, and the shared signature hides the mistake from the compiler.
void UYVYToYUV420(VR_DSP_CONVERT_ARGS);
void UYVYToYUV422(VR_DSP_CONVERT_ARGS);
void UYVYToYUV444(VR_DSP_CONVERT_ARGS);
void YUV420ToUYVY(VR_DSP_CONVERT_ARGS);
void YUV422ToUYVY(VR_DSP_CONVERT_ARGS);
void YUY2ToYUV420(VR_DSP_CONVERT_ARGS);
void YUY2ToYUV422(VR_DSP_CONVERT_ARGS);
void YUY2ToYUV444(VR_DSP_CONVERT_ARGS);
void YUV420ToYUY2(VR_DSP_CONVERT_ARGS);
void YUV422ToYUY2(VR_DSP_CONVERT_ARGS);
#undef VR_DSP_CONVERT_ARGS
// Takes no pitch, so a picture with padding between its rows needs one call per row.
void RGB24ToRGB32(uint8_t* dst, const uint8_t* src, int32_t count);
void ChromaDownsampleH(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, bool coSited);
void ChromaDownsampleV(uint8_t* dst, const uint8_t* src, int32_t pitch, int32_t height,
                       bool interlaced);

// Picture measures, entries 115-118.
float PictureActivityRatio(int32_t width, int32_t height, const uint8_t* a, const uint8_t* b);
// Neither picture measure takes a pitch, so the row layout of a and b has to follow from the width
// and height alone.
float PictureVarianceRatio(int32_t width, int32_t height, const uint8_t* a, const uint8_t* b);
uint32_t SquaredExcess(const uint8_t* a, const uint8_t* b, int32_t count, uint8_t threshold);
// Takes a third input before the count, so unlike many neighbours it cannot be confused with
// SquaredExcess at compile time.
uint32_t SquaredExcess3(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t count,
                        uint8_t threshold);

}  // namespace dsp::ref
