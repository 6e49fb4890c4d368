// Conversions between WAVE sample bytes and int32 samples, by sample-type code. Counts are
// samples (sample frames x channels); each conversion returns the bytes it read or wrote.
//
//   code  WAVE samples                             to int32                 from int32
//   0     8-bit unsigned                           b - 128                  x + 128 in 0..255
//   1     16-bit signed                            as is                    limited to 16 bits
//   2     20 bits left-justified in 3 bytes        the top 20 bits          limited, << 4
//   3     24-bit signed, 3 bytes                   sign-extended            limited to 24 bits
//   4     32-bit signed                            as is                    as is
//   5     32-bit float                             (not read)               x / 2^(bits - 1)
// All multi-byte samples are little-endian.
#pragma once

#include <cstdint>

namespace wave_sample {
constexpr int32_t kUInt8 = 0;
constexpr int32_t kInt16 = 1;
constexpr int32_t kInt20In24 = 2;
constexpr int32_t kInt24 = 3;
constexpr int32_t kInt32 = 4;
constexpr int32_t kFloat32 = 5;
}  // namespace wave_sample

// Bytes of one sample of a type code (1, 2, 3, 3, 4, 4).
int32_t WaveSampleBytes(int32_t type);

// Type codes 0..4. Returns the bytes read.
int32_t WaveSamplesToInt32(int32_t type, const uint8_t* in, int32_t samples, int32_t* out);
// Type codes 0..5; sourceBits is the width of the int32 samples (used by code 5 only). Returns the
// bytes written.
int32_t Int32ToWaveSamples(int32_t type, const int32_t* in, int32_t samples, uint8_t* out,
                           int32_t sourceBits);
