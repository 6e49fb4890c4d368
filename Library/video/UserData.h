// The user-data section the encoder writes after the first sequence header of a pass: the bit
// rates the sequence was coded for, the comment, and (MPEG-1 with more than 8-bit DC precision)
// a tagged text block for the encoder's own readers.
//
// The section is whole bytes from its start code on, so it is built here as bytes and written
// with the bit writer's byte-aligned WriteBytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/core/EncoderTypes.h"

// Builds nested tagged items: a 7-character tag, 0x00, the body length as eight upper-case
// hexadecimal digits, then the body (raw bytes and further items).
class TMPEGVideoEncoder_UserDataStreamWriter {
public:
    TMPEGVideoEncoder_UserDataStreamWriter() = default;

    // At most 255 items can be open at once.
    void BeginItem(const char* tag);
    void EndItem();
    void WriteData(const void* data, int32_t count);
    void WriteItem(const char* tag, const void* data, int32_t count);
    void WriteEmptyItem(const char* tag);
    void WriteIntegerItem(const char* tag, int32_t value);

    const std::vector<uint8_t>& Data() const { return data_; }
    int32_t Depth() const { return depth_; }

private:
    std::vector<uint8_t> data_;
    int32_t depth_ = 0;
    int64_t starts_[256] = {};
};

// Upper-case hexadecimal, left-padded with "0" to eight characters.
std::string IntToHex8(uint32_t value);

struct TVideoUserDataSettings {
    bool MPEG2 = false;
    TMPEGVideoEncoder_RateControlMode RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
    int32_t AvgBitRate = 0;  // bit/s, after the configuration checks
    int32_t MaxBitRate = 0;
    int32_t DCPrecision = 0;  // intra DC precision code 0..3
    std::string Comment;      // 8-bit text as the encode driver prepared it
};

// The longest comment the 16-bit length field can carry.
constexpr size_t kMaxUserDataComment = 65535;

// The whole section, start code included; empty when none is to be written. The comment is cut
// to kMaxUserDataComment bytes (at a UTF-8 character boundary; *commentCut tells), and each 0x00
// byte in it becomes a blank, so that the section never holds a start-code prefix.
std::vector<uint8_t> BuildVideoUserData(const TVideoUserDataSettings& settings,
                                        bool* commentCut = nullptr);
