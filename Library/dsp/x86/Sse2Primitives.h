// The SSE2 layer's own routines (see Sse2Primitives.cpp for what each computes and its
// alignment contract). FillSSE2Entries writes them over a table already filled with the layers
// below; only the dispatch and the check harness call it.
#pragma once

#include <cstdint>

#include "Library/dsp/PixelPrimitives.h"

namespace dsp::sse2 {

void FillSSE2Entries(TPixelPrimitives& table);

// The 16-byte block matches (the table holds the AVX2 ones instead where the processor has
// AVX2).
uint32_t SAD16x16(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x16_HalfV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x16_HalfH(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x16_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfH(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SSD16x16_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
void Copy16_HalfHV(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);

}  // namespace dsp::sse2
