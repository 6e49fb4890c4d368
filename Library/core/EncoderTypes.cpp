/*
 * Answers the encoders' questions about stream parameters from small fixed tables: pixel shape,
 * profile and level limits, channel counts, audio bit rates and the check of a PCM stream header.
 * The functions keep no state and can be called in any order. The pixel aspect functions give an
 * integer fraction of pixel height to width, which the ratio functions divide. The bit rate list
 * is built on the channel count. Unsupported input is reported through the result (false, 0 or an
 * empty list) or falls to a default, not by an exception.
 */
#include "Library/core/EncoderTypes.h"

#include <cstring>

void InitSystemEncoderConfig(TMPEGSystemEncoder_EncodeConfig& config) {
    // Clears the whole record first, so the stream type has to be set after it.
    std::memset(&config, 0, sizeof(config));
    config.StreamType = MPEGSystemEncoder_StreamType_MPEG1;
}

uint8_t VideoPacketizerType() { return stream_kind::kMPEGVideo; }

uint8_t AudioPacketizerType(TMPEGAudioEncoder_StreamType streamType) {
    switch (streamType) {
        case MPEGAudioEncoder_StreamType_Dolby_AC3:
            return stream_kind::kDolbyAC3;
        case MPEGAudioEncoder_StreamType_LinearPCM:
            return stream_kind::kLinearPCM;
        // Every type not named above, including an unknown value, is packetized as MPEG audio.
        default:
            return stream_kind::kMPEGAudio;
    }
}

namespace {

// Only 704 of the 720 samples of a CCIR-601-like line carry the picture.
bool IsCCIR601Height(int32_t height) {
    // Accepts heights such as 240, 288, 480 and 576; 0 also passes, which is why the division
    // later checks for it.
    return (height % 120 == 0 || height % 144 == 0) && height <= 576;
}

// MPEG-1 pel_aspect_ratio codes 2..14 as height/width x 10000.
constexpr int32_t kMPEG1PelAspect[15] = {0,    0,    6735,  7031,  7615,  8055,  8437, 8935,
                                         9375, 9815, 10255, 10695, 11250, 11575, 12015};

long double Quotient(int32_t numerator, int32_t denominator) {
    // A zero height would give no ratio at all; square pixels are the harmless answer.
    if (denominator == 0) return 1.0L;
    // The cast comes before the division, which would otherwise drop the fraction.
    return static_cast<long double>(numerator) / denominator;
}

}  // namespace

void GetMPEG1PixelAspect(int32_t width, int32_t height, int32_t pelAspectCode, int32_t& numerator,
                         int32_t& denominator) {
    // Code 1 and codes outside the table give square pixels, and the bounds keep the index inside
    // the array.
    if (pelAspectCode >= 2 && pelAspectCode <= 14) {
        numerator = kMPEG1PelAspect[pelAspectCode];
        denominator = 10000;
    } else {
        numerator = 1;
        denominator = 1;
    }
    // Square pixels stay exactly 1:1. For 720x480 with code 12 the fraction 11250/10000 becomes
    // 7920000/7200000, which is 1.1.
    if (numerator != denominator && (width % 176 == 0 || width % 180 == 0) && width <= 720 &&
        IsCCIR601Height(height)) {
        numerator *= 704;
        denominator *= 720;
    }
}

long double MPEG1PixelAspectRatio(int32_t width, int32_t height, int32_t code) {
    int32_t numerator, denominator;
    GetMPEG1PixelAspect(width, height, code, numerator, denominator);
    return Quotient(numerator, denominator);
}

void GetMPEG2PixelAspect(int32_t width, int32_t height, int32_t aspectCode, int32_t& numerator,
                         int32_t& denominator) {
    // Code 1 means square pixels, so its width is left alone. Widths that pass are multiples of
    // 180, so scaling by 704/720 leaves no remainder: 720 gives 704 and 360 gives 352.
    if (aspectCode != 1 && width % 180 == 0 && width <= 720 && IsCCIR601Height(height)) {
        width = width * 704 / 720;
    }
    int32_t e = 1, d = 1;  // display aspect e:d
    switch (aspectCode) {
        case 1:
            // Taking the picture's own shape as display aspect makes both products below equal,
            // hence a ratio of 1.
            e = width;
            d = height;
            break;
        case 2:
            e = 4;
            d = 3;
            break;
        case 3:
            e = 16;
            d = 9;
            break;
        case 4:
            e = 221;
            d = 100;
            break;
        default:
            break;
    }
    // Pixel height over width is (width / height) / (e / d). For 720x480 with code 2 this is 704 *
    // 3 = 2112 over 480 * 4 = 1920, or 1.1, the same as MPEG-1 code 12.
    numerator = width * d;
    denominator = height * e;
}

long double MPEG2PixelAspectRatio(int32_t width, int32_t height, int32_t code) {
    int32_t numerator, denominator;
    GetMPEG2PixelAspect(width, height, code, numerator, denominator);
    return Quotient(numerator, denominator);
}

namespace {

// What a profile allows whatever the level, plus the levels it may be combined with.
struct TProfileFlags {
    int32_t profile;
    bool chromaFormatsOtherThan420;
    bool dcPrecision11Bits;
    int32_t levels[4];  // accepted levels; 0 ends the list
};

// Levels 4 and 6 are accepted by the Main profile but have no limits, so they are refused below.
constexpr TProfileFlags kProfiles[] = {
    {mpeg2_profile::kMain, false, false, {4, 6, 8, 10}},
    {mpeg2_profile::kSimple, false, false, {8, 0, 0, 0}},
};

struct TLevelLimits {
    int32_t level;
    int32_t maxHorizontalFCode, maxVerticalFCode;
    int32_t maxWidth, maxHeight;
    int32_t maxLumaSampleRate;
    int32_t maxBitRateMbps;
    int32_t maxVBVBufferKB;
    bool above30FPS;
};

// The sample rate binds separately from the size: 10368000 is 720x576 at 25 pictures per second or
// 720x480 at 30, so the largest size does not go with the highest rate.
constexpr TLevelLimits kLevels[] = {
    {mpeg2_level::kMain, 8, 5, 720, 576, 10368000, 15, 224, false},
    {mpeg2_level::kLow, 7, 4, 352, 288, 3041280, 4, 58, false},
};

}  // namespace

// Succeeds only if the profile is known, lists the level, and the level has a row of limits. On
// false, limits is left untouched, since nothing is written before the last check.
bool GetProfileLevelLimits(int32_t profile, int32_t level,
                           TMPEGVideoEncoder_ProfileLevelLimits& limits) {
    const TProfileFlags* p = nullptr;
    for (const auto& candidate : kProfiles) {
        if (candidate.profile == profile) p = &candidate;
    }
    if (!p) return false;
    bool accepted = false;
    for (int32_t l : p->levels) {
        // The test for 0 keeps a requested level of 0 from matching the unused slots.
        if (l != 0 && l == level) accepted = true;
    }
    if (!accepted) return false;
    const TLevelLimits* lv = nullptr;
    for (const auto& candidate : kLevels) {
        if (candidate.level == level) lv = &candidate;
    }
    if (!lv) return false;

    limits.ChromaFormatsOtherThan420 = p->chromaFormatsOtherThan420;
    limits.DCPrecision11Bits = p->dcPrecision11Bits;
    limits.MaxHorizontalFCode = lv->maxHorizontalFCode;
    limits.MaxVerticalFCode = lv->maxVerticalFCode;
    limits.MaxWidth = lv->maxWidth;
    limits.MaxHeight = lv->maxHeight;
    limits.MaxLumaSampleRate = lv->maxLumaSampleRate;
    limits.MaxBitRate = lv->maxBitRateMbps * 1000000;
    // Scales the table's unit by 1024, so 224 becomes 229376; the bit rate above uses decimal
    // millions.
    limits.MaxVBVBufferSize = lv->maxVBVBufferKB * 1024;
    limits.Above30FPS = lv->above30FPS;
    // Profile goes in the high four bits and level in the low four: profile 4 with level 8 gives
    // 0x48.
    limits.ProfileAndLevelIndication = static_cast<uint8_t>(level | (profile << 4));
    return true;
}

int32_t GetAudioChannelCount(uint8_t channelMode) {
    // The top bit is ignored, so 0x81 counts as mode 1 and gives 2 channels. An unknown mode gives
    // 0, which the bit rate list tests for.
    switch (channelMode & 0x7F) {
        case 0:
        case 1:
        case 2:
            return 2;
        case 3:
            return 1;
        case 4:
        case 5:
            return 3;
        case 6:
        case 7:
            return 4;
        case 8:
            return 5;
        case 9:
            return 6;
        default:
            return 0;
    }
}

namespace {

// kbit/s by bitrate_index; 0 = not allowed. [stream type][0 one channel, 1 two or more][index]
constexpr int16_t kAudioBitRates[4][2][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 64, 0, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}},
    {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 0, 0, 0, 64, 80, 96, 112, 128, 160, 192, 224, 256, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0, 0, 128, 160, 192, 224, 256, 320, 384, 448}},
};

}  // namespace

void GetAudioBitRateList(TMPEGAudioEncoder_StreamType streamType, int32_t sampleRate,
                         uint8_t channelMode, int32_t bitsPerSample,
                         TMPEGAudioEncoder_StreamTypeInfo_BitRateList& list) {
    list.clear();
    const int32_t channels = GetAudioChannelCount(channelMode);
    switch (streamType) {
        case MPEGAudioEncoder_StreamType_MPEG1_Layer1:
        case MPEGAudioEncoder_StreamType_MPEG1_Layer2:
        case MPEGAudioEncoder_StreamType_MPEG1_Layer3:
        case MPEGAudioEncoder_StreamType_Dolby_AC3: {
            if (channels == 0) return;
            // The stream type's value is the first index, so the table's blocks must stay in the
            // order of the enum.
            const auto& row = kAudioBitRates[streamType][channels == 1 ? 0 : 1];
            // All 16 entries are kept, zeros included, so that a position in the list is still the
            // bitrate index. Callers must skip the zeros. An entry of 128 becomes 128000 bit/s.
            list.resize(16);
            for (int i = 0; i < 16; ++i) list[i] = row[i] * 1000;
            return;
        }
        case MPEGAudioEncoder_StreamType_LinearPCM:
            // PCM has a single possible rate: 48000 Hz, 16 bits and 2 channels give 1536000. The
            // product is formed in 64 bits and then narrowed. An unknown channel mode gives one
            // entry of 0 here, not an empty list.
            list.push_back(static_cast<int32_t>(int64_t{sampleRate} * bitsPerSample * channels));
            return;
        default:
            return;
    }
}

bool CheckLinearPCMStreamHeader(const void* header, size_t size) {
    // Must come before the reads below, which go up to offset 17.
    if (header == nullptr || size < kLinearPCMStreamHeaderSize) return false;
    const auto* b = static_cast<const uint8_t*>(header);
    if (std::memcmp(b, "VDRS", 4) != 0 || std::memcmp(b + 4, "LPCM", 4) != 0) return false;
    const uint32_t version = b[8] | (b[9] << 8);
    const uint32_t headerSize = b[10] | (b[11] << 8);
    const uint32_t bits = b[12];
    // Assembled byte by byte as little-endian, so alignment and host byte order do not matter: 80
    // BB 00 00 is 48000. The top byte is widened to unsigned first because shifting a promoted int
    // by 24 could reach the sign bit.
    const uint32_t rate = b[13] | (b[14] << 8) | (b[15] << 16) | (uint32_t{b[16]} << 24);
    const uint32_t channels = b[17];
    // Version and sample format must match exactly, while any header length from 20 up is
    // accepted.
    return version == 2 && headerSize > 19 && (bits == 16 || bits == 20 || bits == 24) &&
           (rate == 48000 || rate == 96000) && channels >= 1 && channels <= 8;
}
