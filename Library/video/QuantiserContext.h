// The quantiser tables the quantisation primitives read: for every quantiser_scale_code 1..31
// the intra and non-intra divisors, roundings, dead zones, multipliers and inverse-quantiser
// weights, and the per-position level limits the largest-level search uses. Every table is
// indexed by the frequency-block position (BlockTransforms.h), so matrix entries are taken from
// the transposed raster position. Built once per pass (and when a picture brings new matrices);
// read only while pictures are coded.
#pragma once

#include <cstdint>

struct alignas(16) TQuantiserTables {
    int32_t Divisor[64];
    int32_t Rounding[64];
    float FloatRounding[64];
    float Multiplier[64];
    int32_t Weight[64];
    float FloatWeight[64];
    int16_t Threshold[64];
};

struct TQuantiserContextSettings {
    bool MPEG2 = true;          // non-linear scale and level limit 2,047 (else 255)
    int32_t DCPrecision = 0;    // intra_dc_precision code 0..3
    double RoundingIntra = 0;     // clamped to 0..1
    double RoundingNonIntra = 0;  // clamped to 0..1
};

struct alignas(16) TQuantiserContext {
    uint8_t IntraMatrix[64];  // raster order as written into the sequence header
    uint8_t NonIntraMatrix[64];
    TQuantiserTables Intra[32];  // index = quantiser_scale_code; 0 unused
    TQuantiserTables NonIntra[32];
    int32_t IntraLimit[64];
    int32_t NonIntraLimit[64];
    float IntraLimitFloat[64];
    float NonIntraLimitFloat[64];
    bool NonLinear;
    int32_t DCPrecision;
};

// The standard's default intra matrix, raster order.
extern const uint8_t kDefaultIntraMatrix[64];

// Fills Context from the two raster-order matrices (0 entries count as 255; the intra DC entry
// is always 8).
void InitQuantizerContext(TQuantiserContext& context, const TQuantiserContextSettings& settings,
                          const uint8_t* intraMatrix, const uint8_t* nonIntraMatrix);
