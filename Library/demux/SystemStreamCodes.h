// Start codes and stream ids of program and system streams, and the error the demultiplexers of
// this folder raise for a damaged stream.
#pragma once

#include <cstdint>

#include "Library/base/Exceptions.h"

namespace system_stream {

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kEndCode = 0xB9;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPrivateStream2 = 0xBF;

[[noreturn]] inline void Damaged() {
    throw EMPEGSystemEncoderError(mpeg_error::kIllegalSystemStream);
}

// Streams without the MPEG-2 packet header extension.
inline bool HasNoMPEG2Header(uint8_t id) {
    return id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xF2 ||
           id == 0xF8 || id == 0xFF;
}

}  // namespace system_stream
