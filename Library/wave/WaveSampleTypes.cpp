/*
 * Converts between packed little-endian WAVE samples and int32 values, one sample per loop step,
 * with the type code choosing the layout. Bytes are assembled and split with shifts, so the result
 * does not depend on the byte order of the host. Both directions return the byte count from
 * WaveSampleBytes, and 0 for a code they do not handle.
 */
#include "Library/wave/WaveSampleTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int32_t WaveSampleBytes(int32_t type) {
    static constexpr int32_t kBytes[6] = {1, 2, 3, 3, 4, 4};
    return type >= 0 && type < 6 ? kBytes[type] : 0;
}

int32_t WaveSamplesToInt32(int32_t type, const uint8_t* in, int32_t samples, int32_t* out) {
    for (int32_t i = 0; i < samples; ++i) {
        switch (type) {
            case wave_sample::kUInt8:
                out[i] = in[i] - 128;
                break;
            case wave_sample::kInt16:
                // The cast to int16_t supplies the sign: bytes 00 80 form 0x8000, which becomes
                // -32768.
                out[i] = static_cast<int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
                break;
            case wave_sample::kInt20In24: {
                const uint8_t* p = in + 3 * i;
                // The upper 16 of the 20 bits carry the sign; the low 4 come from the high half of
                // p[0], whose low half is dropped. Bytes F0 FF FF give top = -1, then -16 | 15 =
                // -1.
                const int16_t top = static_cast<int16_t>(p[1] | (p[2] << 8));
                out[i] =
                    static_cast<int32_t>(static_cast<uint32_t>(int32_t{top}) << 4) | (p[0] >> 4);
                break;
            }
            case wave_sample::kInt24: {
                const uint8_t* p = in + 3 * i;
                const uint32_t u = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
                // Moves bit 23 into the sign position and shifts back to extend it: 0x800000
                // becomes 0x80000000, then -8388608.
                out[i] = static_cast<int32_t>(u << 8) >> 8;
                break;
            }
            case wave_sample::kInt32: {
                const uint8_t* p = in + 4 * i;
                out[i] = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                              (static_cast<uint32_t>(p[3]) << 24));
                break;
            }
            default:
                return 0;
        }
    }
    return samples * WaveSampleBytes(type);
}

int32_t Int32ToWaveSamples(int32_t type, const int32_t* in, int32_t samples, uint8_t* out,
                           int32_t sourceBits) {
    for (int32_t i = 0; i < samples; ++i) {
        const int32_t x = in[i];
        switch (type) {
            case wave_sample::kUInt8:
                out[i] = static_cast<uint8_t>(std::clamp(x + 128, 0, 255));
                break;
            case wave_sample::kInt16: {
                const int32_t v = std::clamp(x, -32768, 32767);
                out[2 * i] = static_cast<uint8_t>(v);
                out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
                break;
            }
            case wave_sample::kInt20In24:
            case wave_sample::kInt24: {
                // Multiplying by 16 left-justifies the 20 bits in 3 bytes: the largest value,
                // 524287, becomes 0x7FFFF0 and is stored as F0 FF 7F.
                const int32_t v = type == wave_sample::kInt24 ? std::clamp(x, -8388608, 8388607)
                                                              : std::clamp(x, -524288, 524287) * 16;
                uint8_t* p = out + 3 * i;
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
                p[2] = static_cast<uint8_t>(v >> 16);
                break;
            }
            case wave_sample::kInt32:
            case wave_sample::kFloat32: {
                uint32_t bits32 = static_cast<uint32_t>(x);
                if (type == wave_sample::kFloat32) {
                    // Full scale depends on sourceBits: with 16 bits the divisor is 32768, so
                    // 16384 becomes 0.5 and -32768 becomes -1.0. memcpy then takes the float's bit
                    // pattern for the byte loop below.
                    const float f = static_cast<float>(x / std::ldexp(1.0, sourceBits - 1));
                    std::memcpy(&bits32, &f, 4);
                }
                uint8_t* p = out + 4 * i;
                for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(bits32 >> (8 * b));
                break;
            }
            default:
                return 0;
        }
    }
    return samples * WaveSampleBytes(type);
}
