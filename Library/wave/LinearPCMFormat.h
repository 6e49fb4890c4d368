// The linear-PCM elementary stream: its 20-byte "VDRS" / "LPCM" stream header and the DVD
// sample-pair layout of its frames (1/600 second of big-endian samples each).
//
// Header (multi-byte fields little-endian): "VDRS", "LPCM", version 2 (16 bits), header size 20
// (16 bits), bits per sample (8 bits: 16, 20 or 24), sample rate (32 bits at offset 13, not
// aligned), channels (8 bits), flags (bit 0 emphasis), dynamic range control (0x80 = none).
//
// Sample pairs: two sample frames of signed samples of the stream's width, channels in order.
//   16 bits: frame 0's samples big-endian, then frame 1's.
//   20 bits: the top 16 bits (19..4) of frame 0's, then frame 1's samples, big-endian; then the
//            low 4 bits of frame 0's and then frame 1's samples, two per byte, high nibble first.
//   24 bits: the top 16 bits (23..8) as for 20 bits; then the low bytes of frame 0's, then
//            frame 1's samples.
// A pair takes 2 x channels x bits / 8 bytes. Packing and unpacking work on whole pairs only.
#pragma once

#include <array>
#include <cstdint>

constexpr int32_t kLinearPCMHeaderSize = 20;
constexpr uint16_t kLinearPCMHeaderVersion = 2;
constexpr uint8_t kLinearPCMNoDynamicRangeControl = 0x80;
// One frame is 1/600 second.
constexpr int32_t kLinearPCMFramesPerSecond = 600;

using TLinearPCMStreamHeader = std::array<uint8_t, kLinearPCMHeaderSize>;

TLinearPCMStreamHeader MakeLinearPCMStreamHeader(
    uint8_t bitsPerSample, uint32_t sampleRate, uint8_t channels, uint8_t flags = 0,
    uint8_t dynamicRange = kLinearPCMNoDynamicRangeControl);

// The fields of a header (no validation: CheckLinearPCMStreamHeader does that).
struct TLinearPCMStreamInfo {
    uint16_t HeaderSize;
    uint8_t BitsPerSample;
    uint32_t SampleRate;
    uint8_t Channels;
    uint8_t Flags;
    uint8_t DynamicRange;
};
TLinearPCMStreamInfo ReadLinearPCMStreamHeader(const uint8_t* header);

// Sample frames per linear-PCM frame (80 at 48 kHz) and bytes per frame.
inline int32_t LinearPCMFrameSampleFrames(int32_t sampleRate) {
    return sampleRate / kLinearPCMFramesPerSecond;
}
inline int32_t LinearPCMFrameBytes(int32_t sampleRate, int32_t bits, int32_t channels) {
    return channels * bits * LinearPCMFrameSampleFrames(sampleRate) / 8;
}
// Linear-PCM frames the WAVE and linear-PCM stream convertors convert at a time.
constexpr int32_t kLinearPCMChunkFrames = 256;

// Packs sampleFrames interleaved samples (an odd last sample frame is left out) and returns the
// bytes written. bits is 16, 20 or 24; samples must lie within that width.
int32_t PackLinearPCMSamples(const int32_t* samples, int32_t sampleFrames, int32_t channels,
                             int32_t bits, uint8_t* out);
// Unpacks the whole sample pairs of byteCount bytes into interleaved, sign-extended samples;
// returns the sample frames unpacked (always even).
int32_t UnpackLinearPCMSamples(const uint8_t* in, int32_t byteCount, int32_t channels, int32_t bits,
                               int32_t* samples);
