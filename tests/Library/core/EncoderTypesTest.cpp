/*
 * Pins the values and rules that encoder settings and stream headers rest on: enumeration
 * ordinals, record layout, pixel aspects, profile limits, audio rates and the linear PCM header.
 * The functions under test are plain lookups and calculations, so most tests are tables of inputs
 * and expected results. Where a function writes to an output argument, several tests fill it with
 * a known pattern first, to tell a value that was written from one that was left over.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Library/core/EncoderTypes.h"

// Members well into each enumeration are checked, so inserting or removing one ahead of them
// shifts the number and fails here.
TEST(EncoderTypesTest, EnumerationValuesAreTheirOrdinals) {
    // Settings and project files store these by ordinal.
    EXPECT_EQ(MPEGSystemEncoder_StreamType_MPEG2_Program, 5);
    EXPECT_EQ(MPEGSystemEncoder_StreamType_MPEG1_VideoCD_StillPicture, 8);
    EXPECT_EQ(MPEGVideoEncoder_RateControlMode_Realtime_CQ, 6);
    EXPECT_EQ(MPEGVideoEncoder_MotionSearchSpeed_MultiLayerSearch, 7);
    EXPECT_EQ(MPEGVideoEncoder_VBRRelativeQuality_High, 4);
    EXPECT_EQ(MPEGAudioEncoder_StreamType_LinearPCM, 4);
    EXPECT_EQ(MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown, 3);
}

TEST(EncoderTypesTest, InitSystemEncoderConfigZeroesAllButStreamType) {
    TMPEGSystemEncoder_EncodeConfig config;
    // The fill makes any byte that the initialiser skips show up as 0xAB, padding included.
    std::memset(&config, 0xAB, sizeof(config));
    InitSystemEncoderConfig(config);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&config);
    for (size_t i = 0; i < sizeof(config); ++i) {
        SCOPED_TRACE(i);
        // StreamType is the byte at offset 1 and the one byte that does not have to be zero.
        EXPECT_EQ(bytes[i], i == 1 ? MPEGSystemEncoder_StreamType_MPEG1 : 0);
    }
    // The offsets are fixed as well, so reordering or resizing a field is caught even when the
    // zeroing still works.
    EXPECT_EQ(offsetof(TMPEGSystemEncoder_EncodeConfig, DisplayWidth), 4u);
    EXPECT_EQ(offsetof(TMPEGSystemEncoder_EncodeConfig, KeepLinearPCM), 13u);
}

TEST(EncoderTypesTest, PacketizerTypes) {
    EXPECT_EQ(VideoPacketizerType(), 0);
    EXPECT_EQ(AudioPacketizerType(MPEGAudioEncoder_StreamType_MPEG1_Layer1), 1);
    EXPECT_EQ(AudioPacketizerType(MPEGAudioEncoder_StreamType_MPEG1_Layer2), 1);
    EXPECT_EQ(AudioPacketizerType(MPEGAudioEncoder_StreamType_MPEG1_Layer3), 1);
    EXPECT_EQ(AudioPacketizerType(MPEGAudioEncoder_StreamType_Dolby_AC3), 2);
    EXPECT_EQ(AudioPacketizerType(MPEGAudioEncoder_StreamType_LinearPCM), 3);
    // A stream type outside the enumeration falls back to the MPEG audio packetizer.
    EXPECT_EQ(AudioPacketizerType(static_cast<TMPEGAudioEncoder_StreamType>(9)), 1);
}

// The ratio is pixel height over pixel width, kept as an unreduced fraction. For 720x480 at 4:3 it
// is (704 x 3) / (480 x 4) = 2112/1920 = 1.1. Codes 1 to 4 stand for square pixels, 4:3, 16:9 and
// 2.21:1. The 704 rule also scales down, so a width of 360 counts as 352.
TEST(EncoderTypesTest, MPEG2PixelAspect) {
    struct Case {
        int32_t w, h, code, num, den;
    } cases[] = {
        {720, 480, 2, 704 * 3, 480 * 4},  // only 704 samples carry the 4:3 picture
        {720, 480, 1, 720 * 480, 480 * 720},
        {640, 480, 2, 1920, 1920},
        {720, 576, 3, 704 * 9, 576 * 16},
        {360, 240, 4, 352 * 100, 240 * 221},
        {720, 480, 0, 704, 480},              // unknown code: 1:1 display aspect, still 704 wide
        {1440, 1080, 2, 1440 * 3, 1080 * 4},  // too large for the 704 rule
        {720, 500, 2, 720 * 3, 500 * 4},      // height neither 120k nor 144k
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " code " << c.code);
        int32_t num = 0, den = 0;
        GetMPEG2PixelAspect(c.w, c.h, c.code, num, den);
        // Numerator and denominator are compared as they are, so a reduced fraction such as 11/10
        // would fail even though its value is equal.
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
        EXPECT_DOUBLE_EQ(static_cast<double>(MPEG2PixelAspectRatio(c.w, c.h, c.code)),
                         static_cast<double>(c.num) / c.den);
    }
    // A zero height would make the denominator zero, so the ratio function answers 1 instead of
    // dividing.
    EXPECT_EQ(MPEG2PixelAspectRatio(720, 0, 2), 1.0L);  // no picture height: no ratio
}

// Here the code selects a ratio in ten-thousandths, and CCIR-601-like sizes scale it by 704/720.
// For 352x240 with code 12 that is 1.1250 x 704/720 = 1.1. Codes 0, 1 and 15 give square pixels
// whatever the size.
TEST(EncoderTypesTest, MPEG1PixelAspect) {
    struct Case {
        int32_t w, h, code, num, den;
    } cases[] = {
        {352, 288, 8, 9375 * 704, 10000 * 720},
        {352, 240, 12, 11250 * 704, 10000 * 720},
        {352, 288, 1, 1, 1},
        {352, 288, 15, 1, 1},
        {352, 288, 0, 1, 1},
        {640, 480, 3, 7031, 10000},  // not a CCIR-601-like size
        {720, 576, 2, 6735 * 704, 10000 * 720},
        {180, 144, 14, 12015 * 704, 10000 * 720},
        {900, 576, 2, 6735, 10000},  // a multiple of 180 but wider than 720
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " code " << c.code);
        int32_t num = 0, den = 0;
        GetMPEG1PixelAspect(c.w, c.h, c.code, num, den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
        EXPECT_DOUBLE_EQ(static_cast<double>(MPEG1PixelAspectRatio(c.w, c.h, c.code)),
                         static_cast<double>(c.num) / c.den);
    }
}

TEST(EncoderTypesTest, ProfileLevelLimits) {
    TMPEGVideoEncoder_ProfileLevelLimits limits{};
    ASSERT_TRUE(GetProfileLevelLimits(4, 8, limits));
    // The indication packs the profile into the high four bits and the level into the low four: 4
    // and 8 give 0x48, 4 and 10 give 0x4A.
    EXPECT_EQ(limits.ProfileAndLevelIndication, 0x48);
    EXPECT_FALSE(limits.ChromaFormatsOtherThan420);
    EXPECT_FALSE(limits.DCPrecision11Bits);
    EXPECT_EQ(limits.MaxHorizontalFCode, 8);
    EXPECT_EQ(limits.MaxVerticalFCode, 5);
    EXPECT_EQ(limits.MaxWidth, 720);
    EXPECT_EQ(limits.MaxHeight, 576);
    // This is 720 x 576 at 25 pictures a second, and equally 720 x 480 at 30. The lower level's
    // 3041280 is 352 x 288 at 30.
    EXPECT_EQ(limits.MaxLumaSampleRate, 10368000);
    EXPECT_EQ(limits.MaxBitRate, 15000000);
    // The size is in bytes: 112 units of 2048. The 59392 of the lower level is 29 such units.
    EXPECT_EQ(limits.MaxVBVBufferSize, 229376);
    EXPECT_FALSE(limits.Above30FPS);

    ASSERT_TRUE(GetProfileLevelLimits(4, 10, limits));
    EXPECT_EQ(limits.ProfileAndLevelIndication, 0x4A);
    EXPECT_EQ(limits.MaxHorizontalFCode, 7);
    EXPECT_EQ(limits.MaxVerticalFCode, 4);
    EXPECT_EQ(limits.MaxWidth, 352);
    EXPECT_EQ(limits.MaxHeight, 288);
    EXPECT_EQ(limits.MaxLumaSampleRate, 3041280);
    EXPECT_EQ(limits.MaxBitRate, 4000000);
    EXPECT_EQ(limits.MaxVBVBufferSize, 59392);

    ASSERT_TRUE(GetProfileLevelLimits(5, 8, limits));
    EXPECT_EQ(limits.ProfileAndLevelIndication, 0x58);
    EXPECT_EQ(limits.MaxWidth, 720);
}

TEST(EncoderTypesTest, UnsupportedProfileLevelLeavesLimitsUntouched) {
    // Profile and level are judged as a pair: level 10 is accepted with profile 4 above but
    // refused here with profile 5.
    const std::pair<int32_t, int32_t> refused[] = {
        {5, 10}, {4, 4}, {4, 6}, {1, 8}, {4, 0}, {0, 0}, {3, 8}, {6, 8}, {5, 4},
    };
    for (auto [profile, level] : refused) {
        SCOPED_TRACE(testing::Message() << profile << "/" << level);
        TMPEGVideoEncoder_ProfileLevelLimits limits;
        // With the record filled beforehand, even a partial write before the refusal is noticed.
        std::memset(&limits, 0x5A, sizeof(limits));
        EXPECT_FALSE(GetProfileLevelLimits(profile, level, limits));
        const auto* bytes = reinterpret_cast<const uint8_t*>(&limits);
        for (size_t i = 0; i < sizeof(limits); ++i) ASSERT_EQ(bytes[i], 0x5A);
    }
}

// The index is the channel mode. Modes 0 to 2 carry two channels and mode 3 carries one; the count
// then rises to six at mode 9, and modes past that give 0.
TEST(EncoderTypesTest, AudioChannelCount) {
    const int32_t expected[] = {2, 2, 2, 1, 3, 3, 4, 4, 5, 6, 0, 0};
    for (int mode = 0; mode < 12; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(GetAudioChannelCount(static_cast<uint8_t>(mode)), expected[mode]);
        // The top bit is not part of the mode.
        EXPECT_EQ(GetAudioChannelCount(static_cast<uint8_t>(mode | 0x80)), expected[mode]);
    }
    EXPECT_EQ(GetAudioChannelCount(0x83), 1);
    // Without the top bit this is still mode 127, far beyond the known modes, so it has no
    // channels.
    EXPECT_EQ(GetAudioChannelCount(0x7F), 0);
}

// The position in the list is the bit rate index, so a rate that is not offered for a channel
// count leaves a 0 instead of closing the gap. Layer 2 at index 1 gives 32000 for one channel and
// 0 for two, while index 4 gives 64000 for both.
TEST(EncoderTypesTest, AudioBitRateLists) {
    struct Case {
        TMPEGAudioEncoder_StreamType type;
        uint8_t mode;
        int32_t kbps[16];
    } cases[] = {
        {MPEGAudioEncoder_StreamType_MPEG1_Layer1,
         3,
         {0, 32, 64, 96, 128, 160, 192, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {MPEGAudioEncoder_StreamType_MPEG1_Layer1,
         0,
         {0, 0, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
        {MPEGAudioEncoder_StreamType_MPEG1_Layer2,
         3,
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 0, 0, 0, 0, 0}},
        {MPEGAudioEncoder_StreamType_MPEG1_Layer2,
         1,
         {0, 0, 0, 0, 64, 0, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}},
        {MPEGAudioEncoder_StreamType_MPEG1_Layer3,
         3,
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 0, 0, 0, 0, 0}},
        {MPEGAudioEncoder_StreamType_MPEG1_Layer3,
         2,
         {0, 0, 0, 0, 0, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {MPEGAudioEncoder_StreamType_Dolby_AC3,
         3,
         {0, 0, 0, 0, 64, 80, 96, 112, 128, 160, 192, 224, 256, 0, 0, 0}},
        {MPEGAudioEncoder_StreamType_Dolby_AC3,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 128, 160, 192, 224, 256, 320, 384, 448}},
        // More than two channels use the two-channel rows.
        {MPEGAudioEncoder_StreamType_Dolby_AC3,
         9,
         {0, 0, 0, 0, 0, 0, 0, 0, 128, 160, 192, 224, 256, 320, 384, 448}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " mode " << int(c.mode));
        // The old entries must be replaced and not added to, which the size check would reveal.
        TMPEGAudioEncoder_StreamTypeInfo_BitRateList list{1, 2, 3};
        GetAudioBitRateList(c.type, 48000, c.mode, 16, list);
        ASSERT_EQ(list.size(), 16u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(list[i], c.kbps[i] * 1000) << "index " << i;
    }
}

TEST(EncoderTypesTest, AudioBitRateListEdgeCases) {
    // Mode 10 has no channels. The list starts with an entry so that an empty result proves it was
    // cleared.
    TMPEGAudioEncoder_StreamTypeInfo_BitRateList list{7};
    GetAudioBitRateList(MPEGAudioEncoder_StreamType_MPEG1_Layer2, 48000, 10, 16, list);
    EXPECT_TRUE(list.empty()) << "no channels, no rates";

    GetAudioBitRateList(MPEGAudioEncoder_StreamType_LinearPCM, 48000, 0, 16, list);
    ASSERT_EQ(list.size(), 1u);
    // Linear PCM has one possible rate, sample rate x bits x channels: 48000 x 16 x 2 = 1536000.
    // Mode 9 below has six channels, so 96000 x 24 x 6 = 13824000.
    EXPECT_EQ(list[0], 48000 * 16 * 2);
    GetAudioBitRateList(MPEGAudioEncoder_StreamType_LinearPCM, 96000, 9, 24, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], 96000 * 24 * 6);

    // Filled again so that the unknown type has something to clear.
    list = {7};
    GetAudioBitRateList(static_cast<TMPEGAudioEncoder_StreamType>(5), 48000, 0, 16, list);
    EXPECT_TRUE(list.empty());
}

namespace {

// Multi-byte fields are little-endian. After eight magic bytes come the version (2 bytes), the
// header size (2), the bits per sample (1), the sample rate (4), the channel count (1), the flags
// and the dynamic range. The rate bytes 80 BB 00 00 read as 0xBB80 = 48000.
std::vector<uint8_t> ValidLinearPCMHeader() {
    std::vector<uint8_t> h = {'V', 'D', 'R', 'S', 'L',  'P',  'C', 'M', 2,
                              0,   20,  0,   16,  0x80, 0xBB, 0,   0,  // 48000
                              2,   0,   0x80};
    return h;
}

}  // namespace

TEST(EncoderTypesTest, LinearPCMHeaderCheck) {
    // The unpatched header must pass first, otherwise a rejection below would say nothing about
    // the patched byte.
    ASSERT_TRUE(CheckLinearPCMStreamHeader(ValidLinearPCMHeader().data(), 20));
    struct Case {
        const char* what;
        // Offsets count from the start of the header. Patching byte 11 to 1 makes the size 0x0114
        // = 276, which passes because sizes of 20 and above are accepted. Bytes 00 77 01 at offset
        // 13 make the rate 0x17700 = 96000.
        std::vector<std::pair<size_t, uint8_t>> patch;  // (offset, byte)
        bool valid;
    } cases[] = {
        {"first magic", {{0, 'W'}}, false},
        {"second magic", {{7, 'N'}}, false},
        {"version 1", {{8, 1}}, false},
        {"version 0x102", {{9, 1}}, false},
        {"header size 19", {{10, 19}}, false},
        {"header size 24", {{10, 24}}, true},
        {"header size 0x114", {{11, 1}}, true},
        {"bits 20", {{12, 20}}, true},
        {"bits 24", {{12, 24}}, true},
        {"bits 8", {{12, 8}}, false},
        {"bits 32", {{12, 32}}, false},
        {"rate 96000", {{13, 0x00}, {14, 0x77}, {15, 0x01}}, true},
        {"rate 44100", {{13, 0x44}, {14, 0xAC}}, false},
        {"rate high byte", {{16, 1}}, false},
        {"channels 0", {{17, 0}}, false},
        {"channels 1", {{17, 1}}, true},
        {"channels 8", {{17, 8}}, true},
        {"channels 9", {{17, 9}}, false},
        {"flags ignored", {{18, 0xFF}}, true},
        {"dynamic range ignored", {{19, 0x00}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case patches a fresh header, so changes do not build up from one case to the next.
        auto h = ValidLinearPCMHeader();
        for (auto [offset, value] : c.patch) h[offset] = value;
        EXPECT_EQ(CheckLinearPCMStreamHeader(h.data(), h.size()), c.valid);
    }
}

TEST(EncoderTypesTest, LinearPCMHeaderCheckNeedsTheWholeHeader) {
    // Every byte present is correct and only the length is one short, so the refusal comes from
    // the size check alone.
    EXPECT_FALSE(CheckLinearPCMStreamHeader(ValidLinearPCMHeader().data(), 19));
    // A null pointer is refused even when the stated length is sufficient.
    EXPECT_FALSE(CheckLinearPCMStreamHeader(nullptr, 20));
}
