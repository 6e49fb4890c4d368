// Block decoders of the two ADPCM formats of WAVE files, by the published reference algorithms
// (the step arithmetic of the IMA form adds halved steps bit by bit, as that reference does), so
// that the samples are those every reference-following decoder gives.
#pragma once

#include <cstdint>

namespace acm {

// MS ADPCM: one block of `blockBytes` bytes into `frames` interleaved frames (at most the block's
// own). coefficients: `coefficientCount` pairs (multiplier of the last and the one before, in
// 1/256). False when the block names a coefficient pair that does not exist or is too short.
bool DecodeMsAdpcmBlock(const uint8_t* block, uint32_t blockBytes, int channels,
                        const int16_t* coefficients, int coefficientCount, int16_t* out,
                        uint32_t frames);

// IMA ADPCM (4 bits): as above, without coefficients.
bool DecodeImaAdpcmBlock(const uint8_t* block, uint32_t blockBytes, int channels, int16_t* out,
                         uint32_t frames);

}  // namespace acm
