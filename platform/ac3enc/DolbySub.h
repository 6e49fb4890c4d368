// The interface of the outside AC-3 encoder library: one exported entry, dolby_sub, driven by a
// command record. Both the library (platform/ac3enc) and its caller include this header; the
// records keep the field order of the original interface with native widths (pointers are 8
// bytes), so they are not the 12- and 36-byte records of a 32-bit build.
//
// Protocol:
// - command 0 (open) resets the encoder; the next encode command starts a new stream;
// - command 17 (encode) reads one frame of 1536 sample frames through six channel pointers and
//   writes one AC-3 frame as 16-bit words (each word holds two stream bytes, the first in the high
//   half) into the caller's buffer of kDolbySubOutputWords words. The result's word count is the
//   frame's length, or 0 or less when no frame could be made.
// Calls are not thread-safe: one caller at a time.
#pragma once

#include <cstdint>

constexpr uint16_t kDolbySubCommandOpen = 0;
constexpr uint16_t kDolbySubCommandEncode = 17;
constexpr uint16_t kDolbySubParamsTag = 10;
constexpr int kDolbySubSamplesPerFrame = 1536;
constexpr int kDolbySubOutputWords = 1920;  // the largest frame: 640 kbit/s at 32 kHz
constexpr int kDolbySubChannelSlots = 6;

// Channel slots of the parameter block, in AC-3 order. Mono reads slot 1 (centre); stereo and
// dual channel slots 0 and 2.
namespace ac3_slot {
constexpr int kLeft = 0;
constexpr int kCentre = 1;
constexpr int kRight = 2;
constexpr int kLeftSurround = 3;
constexpr int kRightSurround = 4;
constexpr int kLowFrequency = 5;
}  // namespace ac3_slot

// Mode word: sample-rate code (0 48 kHz, 1 44.1 kHz, 2 32 kHz) << 12, option bits 11 and 10,
// audio coding mode (0 dual channel, 1 mono, 2 stereo, 7 three front and two surround channels)
// in the low bits. Option bit 10 switches the low-frequency channel on.
constexpr uint16_t kDolbySubModeLowFrequencyOn = 1u << 10;

struct TDolbySubEncodeParams {
    uint16_t Tag;  // kDolbySubParamsTag
    uint16_t Reserved0;
    const double* const* Channels;  // six pointers, one per slot
    const int16_t* Strides;         // six strides, in doubles between samples of one channel
    const int16_t* ZeroWords;       // six words, each 0
    uint16_t ModeWord;
    uint16_t Reserved1;
    uint16_t* Output;  // kDolbySubOutputWords words
    uint16_t Zero0;
    uint16_t FrameSizeWord;  // frame-size code << 8
    uint32_t Zero1;
    uint32_t Zero2;
};

struct TDolbySubCommand {
    uint16_t Command;  // kDolbySubCommand*
    uint16_t Zero0;
    void* Params;  // TDolbySubEncodeParams* for the encode command, else null
    uint16_t Zero1;
    uint16_t Unused;
};

// What a command reports.
struct TDolbySubStatus {
    int16_t Error;      // 0 on success
    int16_t WordCount;  // words written to the output buffer
};

struct TDolbySubResult {
    uint16_t Reserved0;
    uint16_t Reserved1;
    const TDolbySubStatus* Status;  // valid until the next call
    uint16_t Reserved2;
    uint16_t Reserved3;
};

// The export, looked up by this name.
constexpr const char* kDolbySubExportName = "dolby_sub";
using TDolbySubProc = void (*)(TDolbySubResult* result, TDolbySubCommand command);

extern "C" void dolby_sub(TDolbySubResult* result, TDolbySubCommand command);
