// The vocabulary the encoders, the system encoder, the settings model and the MPEG tools share:
// stream types and modes, pixel aspect of the MPEG-1/MPEG-2 aspect codes, MPEG-2 profile and
// level limits, audio channel counts and allowed bit rates, the system encoder's configuration
// and stream descriptor, and the check of the linear-PCM stream header.
//
// Frame-rate codes live in FrameRate.h, colour matrices and tables in ColorTables.h.
// Everything here is a constant table or a pure function; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Enumerations: the order gives the values, from 0 (settings and project files store ordinals).

enum TMPEGSystemEncoder_StreamType : uint8_t {
    MPEGSystemEncoder_StreamType_ElementaryStream,
    MPEGSystemEncoder_StreamType_MPEG1,
    MPEGSystemEncoder_StreamType_MPEG1_VBR,
    MPEGSystemEncoder_StreamType_MPEG1_VideoCD,
    MPEGSystemEncoder_StreamType_MPEG1_VideoCD_Illegal,
    MPEGSystemEncoder_StreamType_MPEG2_Program,
    MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR,
    MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB,
    MPEGSystemEncoder_StreamType_MPEG1_VideoCD_StillPicture,
};

enum TMPEGVideoEncoder_PictType : uint8_t {
    MPEGVideoEncoder_PictType_I,
    MPEGVideoEncoder_PictType_P,
    MPEGVideoEncoder_PictType_B,
};

enum TMPEGVideoEncoder_StreamType : uint8_t {
    MPEGVideoEncoder_StreamType_MPEG1,
    MPEGVideoEncoder_StreamType_MPEG2,
};

enum TMPEGVideoEncoder_VideoEncodeMode : uint8_t {
    MPEGVideoEncoder_VideoEncodeMode_Progressive,
    MPEGVideoEncoder_VideoEncodeMode_Interlace,
    MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown,
    MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown,
};

enum TMPEGVideoEncoder_RateControlMode : uint8_t {
    MPEGVideoEncoder_RateControlMode_CBR,
    MPEGVideoEncoder_RateControlMode_VBR_2PASS,
    MPEGVideoEncoder_RateControlMode_VBR_Manual,
    MPEGVideoEncoder_RateControlMode_VBR_Auto,
    MPEGVideoEncoder_RateControlMode_CQ,
    MPEGVideoEncoder_RateControlMode_Realtime_CBR,
    MPEGVideoEncoder_RateControlMode_Realtime_CQ,
};

enum TMPEGVideoEncoder_MultipassVBRAlgorithm : uint8_t {
    MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS,
    MPEGVideoEncoder_MultipassVBRAlgorithm_MultipassCQ,
};

enum TMPEGVideoEncoder_MotionSearchSpeed : uint8_t {
    MPEGVideoEncoder_MotionSearchSpeed_Fast,
    MPEGVideoEncoder_MotionSearchSpeed_FastWide,
    MPEGVideoEncoder_MotionSearchSpeed_Normal,
    MPEGVideoEncoder_MotionSearchSpeed_Slow,
    MPEGVideoEncoder_MotionSearchSpeed_HighCQ,
    MPEGVideoEncoder_MotionSearchSpeed_MotionEstimate,
    MPEGVideoEncoder_MotionSearchSpeed_TelescopicSearch,
    MPEGVideoEncoder_MotionSearchSpeed_MultiLayerSearch,
};

enum TMPEGVideoEncoder_VBRRelativeQuality : uint8_t {
    MPEGVideoEncoder_VBRRelativeQuality_Low,
    MPEGVideoEncoder_VBRRelativeQuality_BelowNormal,
    MPEGVideoEncoder_VBRRelativeQuality_Normal,
    MPEGVideoEncoder_VBRRelativeQuality_AboveNormal,
    MPEGVideoEncoder_VBRRelativeQuality_High,
};

enum TMPEGAudioEncoder_StreamType : uint8_t {
    MPEGAudioEncoder_StreamType_MPEG1_Layer1,
    MPEGAudioEncoder_StreamType_MPEG1_Layer2,
    MPEGAudioEncoder_StreamType_MPEG1_Layer3,
    MPEGAudioEncoder_StreamType_Dolby_AC3,
    MPEGAudioEncoder_StreamType_LinearPCM,
};

// Records of the encoders whose fields belong to the encoders themselves. They are declared here
// so that the base classes can name them; each is defined once, in its encoder's header:
//   TMPEGVideoEncoder_EncodeConfig   - the video encoder's configuration header
//   TMPEGAudioEncoder_EncodeConfig, TMPEGAudioEncoder_SupportInfo,
//   TMPEGAudioEncoder_PCMBufferInfo  - the MPEG audio encoder's header
struct TMPEGVideoEncoder_EncodeConfig;
struct TMPEGAudioEncoder_EncodeConfig;
struct TMPEGAudioEncoder_SupportInfo;
struct TMPEGAudioEncoder_PCMBufferInfo;

// Allowed bit rates in bit/s, indexed by the stream's bitrate_index; 0 = index not allowed.
using TMPEGAudioEncoder_StreamTypeInfo_BitRateList = std::vector<int32_t>;

// The system encoder's configuration: 24 bytes, passed by value. Byte-sized Booleans so that the
// layout matches the original record field for field.
struct TMPEGSystemEncoder_EncodeConfig {
    uint8_t MultiplexAfterEncoding;  // Boolean: spool every stream whole, multiplex in Finish
    uint8_t StreamType;              // a TMPEGSystemEncoder_StreamType value
    uint8_t OverrideDisplaySize;     // Boolean: rewrite MPEG-2 sequence display extensions
    int32_t DisplayWidth;
    int32_t DisplayHeight;
    uint8_t RemoveSequenceEndCode;  // Boolean: overwrite sequence end codes with zeros
    uint8_t KeepLinearPCM;          // Boolean: elementary LPCM output stays LPCM, not WAVE
    uint8_t Reserved[10];           // zero; completes the 24-byte record
};
static_assert(sizeof(TMPEGSystemEncoder_EncodeConfig) == 24);

// Zeroes all 24 bytes, then StreamType := MPEGSystemEncoder_StreamType_MPEG1.
void InitSystemEncoderConfig(TMPEGSystemEncoder_EncodeConfig& config);

// Elementary stream kinds of a stream descriptor.
namespace stream_kind {
constexpr uint8_t kMPEGVideo = 0;   // stream ids $E0-$EF
constexpr uint8_t kMPEGAudio = 1;   // $C0-$CF
constexpr uint8_t kDolbyAC3 = 2;    // private stream 1 ($BD), sub-streams $80-$87
constexpr uint8_t kLinearPCM = 3;   // $BD, $A0-$A7
constexpr uint8_t kSubPicture = 4;  // $BD, $20-$3F; read, never written
}  // namespace stream_kind

// The three-byte stream descriptor handed to AddStream / AddSourceStream by address; the engine
// writes the identifiers it chooses back into it.
struct TMPEGSystemEncoder_StreamInfo {
    uint8_t Kind;         // stream_kind::k*
    uint8_t StreamId;     // MPEG stream identifier; 0 asks the engine to choose
    uint8_t SubstreamId;  // inside private stream 1 ($BD); 0 asks the engine to choose
};
static_assert(sizeof(TMPEGSystemEncoder_StreamInfo) == 3);

// The stream kind of MPEG video in a stream descriptor (0).
uint8_t VideoPacketizerType();
// 1 for the MPEG audio layers, 2 for AC-3, 3 for linear PCM; any other value gives 1.
uint8_t AudioPacketizerType(TMPEGAudioEncoder_StreamType streamType);

// Pixel aspect: the height-to-width ratio of one pixel, as Numerator / Denominator.
// MPEG-1 pel_aspect_ratio codes 2..14 come from the standard's table (with 0.9375 and 1.125 for
// codes 8 and 12); other codes are square. For CCIR-601-like sizes only 704 of 720 samples carry
// the picture, which scales the ratio by 704/720.
void GetMPEG1PixelAspect(int32_t width, int32_t height, int32_t pelAspectCode, int32_t& numerator,
                         int32_t& denominator);
long double MPEG1PixelAspectRatio(int32_t width, int32_t height, int32_t code);
// MPEG-2 aspect_ratio_information: 1 square pixels, 2 4:3, 3 16:9, 4 2.21:1, others 1:1 display.
void GetMPEG2PixelAspect(int32_t width, int32_t height, int32_t aspectCode, int32_t& numerator,
                         int32_t& denominator);
long double MPEG2PixelAspectRatio(int32_t width, int32_t height, int32_t code);

// MPEG-2 profile and level codes this encoder supports.
namespace mpeg2_profile {
constexpr int32_t kMain = 4;
constexpr int32_t kSimple = 5;
}  // namespace mpeg2_profile
namespace mpeg2_level {
constexpr int32_t kMain = 8;
constexpr int32_t kLow = 10;
}  // namespace mpeg2_level

// The limits of one MPEG-2 profile at one level.
struct TMPEGVideoEncoder_ProfileLevelLimits {
    bool ChromaFormatsOtherThan420;  // 4:2:2 allowed
    bool DCPrecision11Bits;          // intra_dc_precision 11 bits allowed
    int32_t MaxHorizontalFCode;
    int32_t MaxVerticalFCode;
    int32_t MaxWidth;
    int32_t MaxHeight;
    int32_t MaxLumaSampleRate;          // luminance samples per second
    int32_t MaxBitRate;                 // bit/s
    int32_t MaxVBVBufferSize;           // bytes
    bool Above30FPS;                    // more than 30 frames per second allowed
    uint8_t ProfileAndLevelIndication;  // level or (profile shl 4)
};

// False, with Limits untouched, for an unsupported profile, a level without limits or a level
// the profile does not accept.
bool GetProfileLevelLimits(int32_t profile, int32_t level,
                           TMPEGVideoEncoder_ProfileLevelLimits& limits);

// Channel count of an audio channel mode (low 7 bits): 0..2 -> 2, 3 -> 1, 4,5 -> 3, 6,7 -> 4,
// 8 -> 5, 9 -> 6, anything else 0.
int32_t GetAudioChannelCount(uint8_t channelMode);

// The allowed bit rates of a stream type. MPEG layers and AC-3: 16 entries by bitrate_index, in
// bit/s, 0 where not allowed, chosen by channel count (one, or two and more); a channel count of
// 0 gives an empty list. Linear PCM: one entry, SampleRate x BitsPerSample x channels. Other
// types: empty. The list is replaced.
void GetAudioBitRateList(TMPEGAudioEncoder_StreamType streamType, int32_t sampleRate,
                         uint8_t channelMode, int32_t bitsPerSample,
                         TMPEGAudioEncoder_StreamTypeInfo_BitRateList& list);

// The linear-PCM stream header: "VDRS", "LPCM", then little-endian fields.
constexpr size_t kLinearPCMStreamHeaderSize = 20;
// True when the Size bytes at Header hold a valid header: both magics, version 2 (UInt16 at 8),
// header size above 19 (UInt16 at 10), 16/20/24 bits (byte 12), 48000 or 96000 Hz (UInt32 at
// 13) and 1..8 channels (byte 17). Fewer than 20 bytes are never valid.
bool CheckLinearPCMStreamHeader(const void* header, size_t size);
