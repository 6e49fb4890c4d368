// What the first bytes of an elementary stream say about it: picture size, rates, buffer sizes,
// matrices and extensions of MPEG video; sampling frequency, bit rate, layer and mode of MPEG
// audio; the same for Dolby Digital and linear PCM. The readers double as validators: a stream
// that cannot be summarised raises its kind's EMPEGSystemEncoderError (video 0xD061300E, MPEG
// audio 0xD061300F, Dolby Digital 0xD0613010, linear PCM 0xD061303B, sub-picture 0xD061303C), and
// nothing else, so that callers can try one kind after another.
//
// Every reader seeks the stream to 0 first and leaves its position undefined. The stream is not
// owned.
#pragma once

#include <array>
#include <cstdint>

#include "Library/stream/LargeStream.h"

struct TMPEGVideoStreamInfo {
    int32_t HorizontalSize;  // with the MPEG-2 size extension in bits 12 and 13
    int32_t VerticalSize;
    int32_t AspectRatio;  // aspect_ratio_information
    int32_t FrameRate;    // frame_rate_code 1..8
    int32_t BitRate;      // 400 bit/s units, with the MPEG-2 extension from bit 18
    uint8_t VariableBitRate;  // BitRate all ones
    int32_t VBVBufferSize;    // 2048-byte units, with the MPEG-2 extension from bit 10
    uint8_t ConstrainedParameters;
    std::array<uint8_t, 64> IntraMatrix;  // natural (row-major) order
    std::array<uint8_t, 64> NonIntraMatrix;
    uint8_t MPEG2;  // a sequence extension was found
    int32_t ProfileAndLevel;
    uint8_t ProgressiveSequence;  // true for MPEG-1
    int32_t ChromaFormat;
    uint8_t LowDelay;
    int32_t FrameRateExtensionN;
    int32_t FrameRateExtensionD;
    uint8_t HasDisplayExtension;
    int32_t VideoFormat;
    int32_t ColourDescription;
    int32_t ColourPrimaries;
    int32_t TransferCharacteristics;
    int32_t MatrixCoefficients;
    int32_t DisplayHorizontalSize;
    int32_t DisplayVerticalSize;
    int32_t PictureStructure;  // of the first picture coding extension; 3 for MPEG-1
    uint8_t TopFieldFirst;
};

struct TMPEGAudioStreamInfo {
    int32_t SamplingFrequency;  // Hz
    int32_t Channels;
    int32_t BitRate;  // bit/s
    int32_t Id;       // the header's ID bit: 1 MPEG-1, 0 the lower sampling frequencies
    int32_t Layer;    // the header's layer code: 3 layer I, 2 layer II, 1 layer III
    uint8_t Mode;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
};

struct TMPEGDolbyAC3StreamInfo {
    int32_t SamplingFrequency;
    int32_t BitRate;   // bit/s
    int32_t Channels;  // with the LFE channel
    uint8_t ChannelMode;  // acmod
    uint8_t LFE;
};

struct TMPEGLinearPCMStreamInfo {
    int32_t SamplingFrequency;
    int32_t Channels;
    int32_t BitRate;  // sampling frequency x channels x bits per sample
    int32_t BitsPerSample;
};

// One record for every kind; only the part of Kind is filled, the rest is zero.
struct TMPEGElementaryStreamInfo {
    uint8_t Kind;  // stream_kind::k* (EncoderTypes.h)
    TMPEGVideoStreamInfo Video;
    TMPEGAudioStreamInfo Audio;
    TMPEGDolbyAC3StreamInfo DolbyAC3;
    TMPEGLinearPCMStreamInfo LinearPCM;
    int32_t SubPicture;  // always 0
};

// Zeroes the record, stores Kind and runs the reader of the kind; sub-picture (4) always raises
// 0xD061303C, a kind above 4 raises 0xD061300D. The demultiplexer stream reads strictly, the
// stream enumeration leniently.
TMPEGElementaryStreamInfo AnalyseElementaryStream(uint8_t kind, TLargeStream& stream,
                                                  bool lenient);

// Strict: only zero bytes may precede the first sequence header. Lenient: anything may, within
// the first 2 MiB. Raises 0xD061300E.
TMPEGVideoStreamInfo ReadVideoStreamInfo(TLargeStream& stream, bool lenient);
// Finds the first run of valid frames in the first 8 KiB. Raises 0xD061300F, read errors too.
TMPEGAudioStreamInfo ReadAudioStreamInfo(TLargeStream& stream);
// Either byte order. Raises 0xD0613010.
TMPEGDolbyAC3StreamInfo ReadDolbyAC3StreamInfo(TLargeStream& stream);
// The 20-byte linear-PCM stream header at the start. Raises 0xD061303B, read errors too.
TMPEGLinearPCMStreamInfo ReadLinearPCMStreamInfo(TLargeStream& stream);

// True when the first 12 bytes are one of this program's own wrapped formats ("VDRS" followed
// by "LPCM", "DSPS" or "DSPU"). Read from position 0; the position is left undefined.
bool IsWrappedStream(TLargeStream& stream);

// Whether count bytes at data begin a run of valid MPEG audio frames: true when a frame ends
// exactly at count or three frames follow the first one with the same ID bit, layer and sampling
// frequency. Frames with ID bit 0 are measured with that row's bit rates and lengths.
bool IsMPEGAudioFrameRun(const uint8_t* data, int32_t count);
// The same for Dolby Digital frames in either byte order (the first frame's order throughout).
bool IsDolbyAC3FrameRun(const uint8_t* data, int32_t count);

// The MPEG audio frame length in bytes of a four-byte header, 0 when the header is not valid
// (no FF Fx sync, layer code 0, bit-rate index 0 or 15, sampling index 3).
int32_t MPEGAudioFrameLength(const uint8_t* header);
