/*
 * Builds and reads the 20-byte linear-PCM stream header and converts samples between 32-bit
 * integers and the packed layout. Packing handles two sample frames at a time: first the upper 16
 * bits of every sample in the pair, high byte first, then the remaining 4 or 8 low bits of each.
 * Pack and unpack must keep the same order.
 */
#include "Library/wave/LinearPCMFormat.h"

#include <cstddef>
#include <cstring>

#include "Library/wave/WaveByteOrder.h"

TLinearPCMStreamHeader MakeLinearPCMStreamHeader(uint8_t bitsPerSample, uint32_t sampleRate,
                                                 uint8_t channels, uint8_t flags,
                                                 uint8_t dynamicRange) {
    TLinearPCMStreamHeader h{};
    std::memcpy(h.data(), "VDRSLPCM", 8);
    wave_bytes::PutLE16(h.data() + 8, kLinearPCMHeaderVersion);
    wave_bytes::PutLE16(h.data() + 10, kLinearPCMHeaderSize);
    h[12] = bitsPerSample;
    // The rate takes bytes 13 to 16, which is not an aligned position, so it is stored through a
    // byte pointer.
    wave_bytes::PutLE32(h.data() + 13, sampleRate);
    h[17] = channels;
    h[18] = flags;
    h[19] = dynamicRange;
    return h;
}

// The caller must supply at least 20 bytes and recognize the stream itself: the tag and version
// are not examined here.
TLinearPCMStreamInfo ReadLinearPCMStreamHeader(const uint8_t* header) {
    TLinearPCMStreamInfo info;
    info.HeaderSize = wave_bytes::GetLE16(header + 10);
    info.BitsPerSample = header[12];
    info.SampleRate = wave_bytes::GetLE32(header + 13);
    info.Channels = header[17];
    info.Flags = header[18];
    info.DynamicRange = header[19];
    return info;
}

int32_t PackLinearPCMSamples(const int32_t* samples, int32_t sampleFrames, int32_t channels,
                             int32_t bits, uint8_t* out) {
    // An odd last sample frame is left out: 5 sample frames pack as 2 pairs.
    const int32_t pairs = sampleFrames / 2;
    const int32_t pairSamples = 2 * channels;
    const int32_t lowShift = bits - 16;  // 0, 4 or 8
    uint8_t* p = out;
    for (int32_t pair = 0; pair < pairs; ++pair) {
        const int32_t* s = samples + static_cast<ptrdiff_t>(pair) * pairSamples;
        for (int32_t i = 0; i < pairSamples; ++i) {
            const uint32_t top = static_cast<uint32_t>(s[i] >> lowShift);
            *p++ = static_cast<uint8_t>(top >> 8);
            *p++ = static_cast<uint8_t>(top);
        }
        // For mono, 0x12345 and 0x6789A pack to 12 34 67 89 and then 5A, 5 bytes in all.
        if (bits == 20) {
            // pairSamples is even: the nibbles fill whole bytes.
            for (int32_t i = 0; i < pairSamples; i += 2) {
                *p++ = static_cast<uint8_t>(((s[i] & 0xF) << 4) | (s[i + 1] & 0xF));
            }
        } else if (bits == 24) {
            for (int32_t i = 0; i < pairSamples; ++i) *p++ = static_cast<uint8_t>(s[i]);
        }
    }
    return static_cast<int32_t>(p - out);
}

int32_t UnpackLinearPCMSamples(const uint8_t* in, int32_t byteCount, int32_t channels, int32_t bits,
                               int32_t* samples) {
    const int32_t pairSamples = 2 * channels;
    const int32_t pairBytes = pairSamples * bits / 8;
    // Incomplete pairs at the end are ignored: stereo at 20 bits takes 10 bytes per pair, so 23
    // bytes give 2 pairs, returned as 4 sample frames. The test avoids dividing by zero when there
    // are no channels.
    const int32_t pairs = pairBytes > 0 ? byteCount / pairBytes : 0;
    const int32_t lowShift = bits - 16;
    const uint8_t* p = in;
    for (int32_t pair = 0; pair < pairs; ++pair) {
        int32_t* s = samples + static_cast<ptrdiff_t>(pair) * pairSamples;
        for (int32_t i = 0; i < pairSamples; ++i) {
            // Going through int16_t carries the sign into the wider value. The shift then leaves
            // the low bits zero for the parts merged in below: at 20 bits, FF FE gives -2, then
            // -32, and a low nibble of F makes it -17.
            const int16_t top = static_cast<int16_t>((p[0] << 8) | p[1]);
            s[i] =
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(top)) << lowShift);
            p += 2;
        }
        if (bits == 20) {
            for (int32_t i = 0; i < pairSamples; i += 2) {
                s[i] |= *p >> 4;
                s[i + 1] |= *p & 0xF;
                ++p;
            }
        } else if (bits == 24) {
            for (int32_t i = 0; i < pairSamples; ++i) s[i] |= *p++;
        }
    }
    return pairs * 2;
}
