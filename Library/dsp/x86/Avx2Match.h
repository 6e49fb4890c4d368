// AVX2 block matching for the SSE2 table (entries 1-8): two 16-pixel rows per instruction,
// the same results as the SSE2 routines (the diagonal SADs with the three-average rule). The
// table takes them when Available() (the processor and the system support AVX2).
#pragma once

#include <cstdint>

namespace dsp::avx2 {

bool Available();
uint32_t SAD16x16(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x16_HalfV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x16_HalfH(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x16_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfV(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfH(const uint8_t* cur, const uint8_t* ref, int32_t stride);
uint32_t SAD16x8_HalfHV(const uint8_t* cur, const uint8_t* ref, int32_t stride);

}  // namespace dsp::avx2
