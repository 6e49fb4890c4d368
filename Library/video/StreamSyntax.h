// The headers around the macroblock data of an MPEG-1 or MPEG-2 video elementary stream:
// sequence header with its MPEG-2 extensions, user data, GOP header, picture header and picture
// coding extension, slice header and sequence end. Every start code is byte-aligned first and
// written as a 32-bit value. Nothing here raises.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/core/EncoderTypes.h"
#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/video/VideoEncodeConfig.h"

namespace start_code {
constexpr uint32_t kPicture = 0x00000100;
constexpr uint32_t kSliceFirst = 0x00000101;
constexpr uint32_t kUserData = 0x000001B2;
constexpr uint32_t kSequenceHeader = 0x000001B3;
constexpr uint32_t kExtension = 0x000001B5;
constexpr uint32_t kSequenceEnd = 0x000001B7;
constexpr uint32_t kGroup = 0x000001B8;
}  // namespace start_code

void WriteStartCode(TLargeBitStreamWriter& w, uint32_t code);

// The bit_rate value of the sequence header: ceil(MaxBitRate / 400) for MPEG-2 and for MPEG-1 in
// the constant-rate modes, 0x3FFFF for MPEG-1 otherwise (all 30 bits; the header splits them).
uint32_t SequenceBitRateValue(const TMPEGVideoEncoder_DerivedConfig& d);

// Sequence header (and for MPEG-2 its sequence and display extensions) with the matrices in use
// (raster order); a matrix equal to its default is not loaded.
void WriteSequenceHeader(TLargeBitStreamWriter& w, const TMPEGVideoEncoder_DerivedConfig& d,
                         const uint8_t* intraMatrix, const uint8_t* nonIntraMatrix);

// user_data start code and Data. A start-code prefix inside Data would end the user data early
// and confuse every reader, so after two zero bytes a byte of 0x00 or 0x01 gets 0xFF put before
// it. Returns the number of bytes so inserted.
int32_t WriteUserData(TLargeBitStreamWriter& w, const uint8_t* data, size_t count);

struct TTimeCode {
    int32_t Hours, Minutes, Seconds, Pictures;
};
// Time code of a GOP starting after CodedDuration seconds at StreamRate pictures per second.
TTimeCode GOPTimeCode(long double codedDuration, long double streamRate);
void WriteGOPHeader(TLargeBitStreamWriter& w, const TTimeCode& timeCode, bool closedGOP);

struct TPictureHeaderInfo {
    uint8_t PictType = 0;  // 0 I, 1 P, 2 B
    int32_t TemporalReference = 0;
    uint16_t VBVDelay = 0xFFFF;
    int32_t FCodes[4] = {15, 15, 15, 15};  // forward h, v, backward h, v; 15 unused
    bool TopFieldFirst = false;
    bool RepeatFirstField = false;
    bool ProgressiveFrame = true;
    // Repeat pictures (copies of a reference) use the fixed extension of their own.
    bool RepeatPicture = false;
};

// Picture header and, for MPEG-2, the picture coding extension. MPEG-1 writes forward_f_code =
// min(FCodes[0], 7) (backward likewise from FCodes[2]).
void WritePictureHeader(TLargeBitStreamWriter& w, const TMPEGVideoEncoder_DerivedConfig& d,
                        const TPictureHeaderInfo& info);

// Slice of macroblock row Row with its first quantiser_scale_code.
void WriteSliceHeader(TLargeBitStreamWriter& w, const TMPEGVideoEncoder_DerivedConfig& d,
                      int32_t row, int32_t quantiserCode);

void WriteSequenceEnd(TLargeBitStreamWriter& w);

// The scan-information placeholder of SuperVideoCD I pictures.
void WriteScanOffsetPlaceholder(TLargeBitStreamWriter& w);

// A repeat picture of PictType 1 (P) or 2 (B) that copies its forward reference exactly: the
// picture header with the fixed repeat extension, then per slice only the first and the last
// macroblock coded (forward, zero vector, no blocks), every other one skipped.
void WriteRepeatPicture(TLargeBitStreamWriter& w, const TMPEGVideoEncoder_DerivedConfig& d,
                        uint8_t pictType, int32_t temporalReference, uint16_t vbvDelay);
