// The records every audio encoder of the system shares (MPEG layer I/II, AC-3, linear PCM): the
// configuration an encoder is created with, one block of PCM samples handed to Encode, and what an
// encoder class offers to the settings dialog.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/core/EncoderTypes.h"

// Channel modes of TMPEGAudioEncoder_EncodeConfig::ChannelMode (4..9 are the multichannel modes,
// which the MPEG layer I/II encoder does not take).
namespace audio_channel_mode {
constexpr uint8_t kStereo = 0;
constexpr uint8_t kJointStereo = 1;
constexpr uint8_t kDualChannel = 2;
constexpr uint8_t kMono = 3;
}  // namespace audio_channel_mode

// Emphasis settings (the header's emphasis code is 0, 1 and 3 for these).
namespace audio_emphasis {
constexpr uint8_t kNone = 0;
constexpr uint8_t k50_15us = 1;
constexpr uint8_t kCCITTJ17 = 2;
}  // namespace audio_emphasis

// The configuration of one audio encode; copied as one block.
struct TMPEGAudioEncoder_EncodeConfig {
    uint8_t StreamType;     // a TMPEGAudioEncoder_StreamType value
    int32_t SampleRate;     // Hz
    uint8_t ChannelMode;    // audio_channel_mode::k*
    int32_t BitsPerSample;  // the settings put 16 here; only linear PCM checks it
    int32_t BitRate;        // bit/s (224000, not 224)
    bool CRC;               // protect every frame with CRC-16
    bool Original;          // header bit original/copy
    bool Copyright;         // header bit copyright
    bool Private;           // header bit private
    uint8_t Emphasis;       // audio_emphasis::k*
};

// Sample formats of TMPEGAudioEncoder_PCMBufferInfo::SampleFormat.
namespace pcm_format {
constexpr int32_t kSilence = 0;      // no data: encode silence
constexpr int32_t kUInt8 = 1;        // 8-bit unsigned
constexpr int32_t kInt16 = 2;        // 16-bit signed little-endian
constexpr int32_t kFloat32 = 3;      // AC-3 and linear PCM encoders only
constexpr int32_t kAC3Frames = 256;  // ready AC-3 frames, AC-3 encoder only
}  // namespace pcm_format

// One block of interleaved PCM sample frames handed to an encoder's Encode.
struct TMPEGAudioEncoder_PCMBufferInfo {
    int32_t SampleFormat;  // pcm_format::k*
    int32_t SampleRate;    // Hz of the block
    int32_t Channels;      // channels interleaved in the block
    const void* Data;      // first sample; may be null for kSilence
    int32_t SampleFrames;  // sample frames, not bytes
    int32_t ByteCount;     // kAC3Frames only: bytes at Data; otherwise 0
};

// Mode of a header flag in the settings dialog.
namespace audio_flag_mode {
constexpr uint8_t kUser = 0;  // the user's setting applies
constexpr uint8_t kForcedOn = 1;
constexpr uint8_t kForcedOff = 2;
}  // namespace audio_flag_mode

// What an encoder class offers; read by the settings dialog to fill its lists.
struct TMPEGAudioEncoder_SupportInfo {
    uint32_t StreamTypes = 0;            // bit n set = TMPEGAudioEncoder_StreamType n supported
    std::vector<int32_t> SampleRates;    // Hz, in the order offered
    uint32_t ChannelModes = 0;           // bit n set = channel mode n offered (0..9)
    std::vector<int32_t> BitsPerSample;  // empty when the choice does not apply
    uint8_t CRCMode = 0;                 // audio_flag_mode::k*
    uint8_t OriginalMode = 0;
    uint8_t CopyrightMode = 0;
    uint8_t PrivateMode = 0;
    uint32_t EmphasisTypes = 0;  // bit n set = emphasis n offered; 0 = not offered
};
