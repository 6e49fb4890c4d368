// The single-precision transforms and quantisers shared by the SSE and SSE2 sets, and the SSE
// set's own Copy16. Results: LayerReferences.h (the *_Single models); MaxLevel_Float and
// MaxLevel_FloatCoef give the plain results. Both sets compute the same operations in the same
// order, so one set of four-lane routines serves both tables.
//
// Alignment contract (16 bytes): the SSE set needs it for Copy16's destination rows and the
// float tables; the SSE2 set also for the coefficient blocks of the quantisers. These routines
// accept any alignment except Copy16's destination, so they meet both.
#pragma once

#include <cstdint>

#include "Library/dsp/PixelPrimitives.h"

namespace dsp::sse {

// Writes the SSE set's entries (29, 60, 61, 64, 65, 68, 71, 74, 77, 87-90) and sets the six
// UseFloat flags.
void FillSSEEntries(TPixelPrimitives& table);
// The float entries alone (60, 64, 68, 71, 74, 77, 87-90), for the SSE2 set.
void FillSingleEntries(TPixelPrimitives& table);

float MaxLevel_Float(const int16_t* blocks, const float* limits, int32_t count);
float MaxLevel_FloatCoef(const float* blocks, const float* limits, int32_t count);
int32_t Quantize_Float(int16_t* block, const float* multiplier, const float* rounding,
                       const int16_t* threshold);
int32_t Quantize_FloatCoef(int16_t* dst, const float* src, const float* multiplier,
                           const float* rounding, const int16_t* threshold);
void DequantIntra1_Float(const int16_t* src, const float* multiplier, int16_t* dst);
void DequantIntra2_Float(const int16_t* src, const float* multiplier, int16_t* dst);
void DequantNonIntra1_Float(const int16_t* src, const float* multiplier, int16_t* dst);
void DequantNonIntra2_Float(const int16_t* src, const float* multiplier, int16_t* dst);
void ForwardDCT(int16_t* block);
void ForwardDCT_FloatOut(float* dst, const int16_t* src);
void InverseDCT(int16_t* block);
void Copy16(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);

}  // namespace dsp::sse
