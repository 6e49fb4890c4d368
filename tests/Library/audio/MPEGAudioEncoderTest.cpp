#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/audio/MPEGAudioEncoder.h"
#include "Library/base/Exceptions.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

TMPEGAudioEncoder_EncodeConfig Config(int layer, int32_t rate, uint8_t mode, int32_t bitRate) {
    TMPEGAudioEncoder_EncodeConfig c{};
    c.StreamType = layer == 1 ? MPEGAudioEncoder_StreamType_MPEG1_Layer1
                              : MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    c.SampleRate = rate;
    c.ChannelMode = mode;
    c.BitsPerSample = 16;
    c.BitRate = bitRate;
    return c;
}

TMPEGAudioEncoder_PCMBufferInfo Block(int32_t format, int32_t rate, int32_t channels,
                                      const void* data, int32_t frames) {
    return TMPEGAudioEncoder_PCMBufferInfo{format, rate, channels, data, frames, 0};
}

// Frame lengths and padding bits of a layer I/II stream, read from the headers.
struct FrameList {
    std::vector<int> bytes;
    std::vector<int> padding;
};
FrameList SplitFrames(TLargeMemoryStream& s) {
    static const int kL1[] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    static const int kL2[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int kRates[] = {44100, 48000, 32000};
    FrameList list;
    const uint8_t* d = s.Memory();
    int64_t pos = 0;
    while (pos + 4 <= s.GetSize()) {
        EXPECT_EQ(d[pos], 0xFF);
        EXPECT_EQ(d[pos + 1] & 0xF0, 0xF0);
        const int layer = 4 - ((d[pos + 1] >> 1) & 3);
        const int index = d[pos + 2] >> 4;
        const int rate = kRates[(d[pos + 2] >> 2) & 3];
        const int pad = (d[pos + 2] >> 1) & 1;
        const int len = layer == 1 ? (12 * kL1[index] * 1000 / rate + pad) * 4
                                   : 144 * kL2[index] * 1000 / rate + pad;
        list.bytes.push_back(len);
        list.padding.push_back(pad);
        pos += len;
    }
    EXPECT_EQ(pos, s.GetSize());
    return list;
}

TEST(MPEGAudioEncoder, RejectsBadConfigurations) {
    struct Case {
        const char* name;
        TMPEGAudioEncoder_EncodeConfig config;
        uint32_t code;
    };
    TMPEGAudioEncoder_EncodeConfig layer3 = Config(2, 48000, 0, 224000);
    layer3.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer3;
    TMPEGAudioEncoder_EncodeConfig lpcm = Config(2, 48000, 0, 224000);
    lpcm.StreamType = MPEGAudioEncoder_StreamType_LinearPCM;
    const Case cases[] = {
        {"layer 3", layer3, mpeg_error::kLayer3NotSupported},
        {"linear PCM", lpcm, mpeg_error::kLayer3NotSupported},
        {"22050 Hz", Config(2, 22050, 0, 128000), mpeg_error::kIllegalSampleFormat},
        {"mode 4", Config(2, 48000, 4, 224000), mpeg_error::kInvalidChannelMode},
        {"bit rate 0", Config(2, 48000, 0, 0), mpeg_error::kIllegalBitrate},
        {"layer I stereo 32k", Config(1, 48000, 0, 32000), mpeg_error::kIllegalBitrate},
        {"layer II stereo 80k", Config(2, 48000, 0, 80000), mpeg_error::kIllegalBitrate},
        {"layer II mono 224k", Config(2, 48000, 3, 224000), mpeg_error::kIllegalBitrate},
        {"224 not 224000", Config(2, 48000, 0, 224), mpeg_error::kIllegalBitrate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream out;
        try {
            TMPEGAudioEncoder encoder(&out, c.config);
            ADD_FAILURE() << "accepted";
        } catch (const EMPEGAudioEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            EXPECT_FALSE(e.WideMessage().empty());
        }
    }
}

TEST(MPEGAudioEncoder, ReportsItsConfigurationAndSupport) {
    TLargeMemoryStream out;
    TMPEGAudioEncoder_EncodeConfig config = Config(1, 32000, 3, 192000);
    config.Emphasis = audio_emphasis::kCCITTJ17;
    TMPEGAudioEncoder encoder(&out, config);
    TMPEGAudioEncoder_EncodeConfig back{};
    encoder.GetConfig(back);
    EXPECT_EQ(std::memcmp(&back, &config, sizeof(config)), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(encoder.GetFrameRate()), 32000.0 / 384.0);
    EXPECT_EQ(encoder.SamplesPerFrame(), 384);

    TMPEGAudioEncoder_SupportInfo info;
    TMPEGAudioEncoder::GetSupportInfo(info);
    EXPECT_EQ(info.StreamTypes, 3u);
    EXPECT_EQ(info.SampleRates, (std::vector<int32_t>{32000, 44100, 48000}));
    EXPECT_EQ(info.ChannelModes, 0x0Fu);
    EXPECT_TRUE(info.BitsPerSample.empty());
    EXPECT_EQ(info.EmphasisTypes, 0x07u);

    // Emphasis setting 2 is written as header code 3.
    encoder.Finish();
    ASSERT_GE(out.GetSize(), 4);
    EXPECT_EQ(out.Memory()[3] & 3, 3);
}

// 44.1 kHz at 224 kbit/s: 731.43 bytes per frame on average, padding 0, 1, 0, 1, 0, ...;
// 48 kHz at 192 kbit/s: always 576 bytes without padding.
TEST(MPEGAudioEncoder, PaddingFollowsTheSlotLag) {
    struct Case {
        int layer;
        int32_t rate;
        int32_t bitRate;
        uint8_t mode;
        std::vector<int> padding;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {2, 44100, 224000, 0, {0, 1, 0, 1, 0, 1, 0}, {731, 732, 731, 732, 731, 732, 731}},
        {2, 48000, 192000, 1, {0, 0, 0, 0, 0, 0, 0}, {576, 576, 576, 576, 576, 576, 576}},
        // Layer I, 44.1 kHz, 32 kbit/s mono: 8.707 slots of 4 bytes.
        {1, 44100, 32000, 3, {1, 1, 0, 1, 1, 0, 1}, {36, 36, 32, 36, 36, 32, 36}},
        // 32 kHz at 56 kbit/s: 252 bytes exactly.
        {2, 32000, 56000, 3, {0, 0, 0, 0, 0, 0, 0}, {252, 252, 252, 252, 252, 252, 252}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layer << " " << c.rate << " " << c.bitRate);
        TLargeMemoryStream out;
        TMPEGAudioEncoder encoder(&out, Config(c.layer, c.rate, c.mode, c.bitRate));
        const int frames = static_cast<int>(c.padding.size());
        int progress = 0;
        encoder.OnProgress = [&](TMPEGBaseEncoder*) { ++progress; };
        encoder.Encode(
            Block(pcm_format::kSilence, c.rate, 1, nullptr, frames * encoder.SamplesPerFrame()));
        EXPECT_EQ(encoder.GetFrameCount(), frames);
        EXPECT_EQ(progress, frames);
        const FrameList list = SplitFrames(out);
        EXPECT_EQ(list.padding, c.padding);
        EXPECT_EQ(list.bytes, c.bytes);
    }
}

TEST(MPEGAudioEncoder, FinishWithoutSamplesWritesOneSilentFrame) {
    TLargeMemoryStream out;
    TMPEGAudioEncoder encoder(&out, Config(2, 48000, 0, 192000));
    encoder.Start();
    encoder.Finish();
    EXPECT_EQ(encoder.GetFrameCount(), 1);
    EXPECT_EQ(out.GetSize(), 576);
    encoder.Finish();  // acts once
    EXPECT_EQ(encoder.GetFrameCount(), 1);
    EXPECT_EQ(out.GetSize(), 576);
}

// Samples still inside the filter bank are encoded: Finish feeds the filter bank's span of
// zeros before closing the last frame.
TEST(MPEGAudioEncoder, FinishEncodesTheFilterBankTail) {
    struct Case {
        int layer;
        int32_t samples;
        int frames;
    };
    // Layer II: 1152 samples + 544 tail = 1696 -> 2 frames; 600 + 544 = 1144 -> 1 frame.
    // Layer I: 384 + 608 = 992 -> 3 frames.
    for (const Case c : {Case{2, 1152, 2}, Case{2, 600, 1}, Case{1, 384, 3}, Case{2, 2304, 3}}) {
        SCOPED_TRACE(testing::Message() << c.layer << " " << c.samples);
        TLargeMemoryStream out;
        TMPEGAudioEncoder encoder(&out, Config(c.layer, 48000, 3, 192000));
        encoder.Encode(Block(pcm_format::kSilence, 48000, 1, nullptr, c.samples));
        encoder.Finish();
        EXPECT_EQ(encoder.GetFrameCount(), c.frames);
    }
}

TEST(MPEGAudioEncoder, ConvertsChannelsAndSampleFormats) {
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t format;
        int32_t channels;
        std::vector<uint8_t> data;  // one sample frame
        int32_t left, right;
    };
    const Case cases[] = {
        {"8-bit mono to mono", 3, 1, 1, {0x00}, -32768, -32768},
        {"8-bit mono to stereo", 0, 1, 1, {0xFF}, 32512, 32512},
        {"8-bit stereo to mono", 3, 1, 2, {0x00, 0x81}, -16256, -16256},
        {"8-bit stereo to stereo", 0, 1, 2, {0x80, 0x7F}, 0, -256},
        {"16-bit mono to stereo", 2, 2, 1, {0x34, 0x92}, -28108, -28108},
        {"16-bit stereo to mono truncates toward zero", 3, 2, 2, {0xFD, 0xFF, 0x00, 0x00}, -1, -1},
        {"16-bit stereo to mono, positive", 3, 2, 2, {0x03, 0x00, 0x00, 0x00}, 1, 1},
        {"16-bit stereo to stereo", 1, 2, 2, {0xFF, 0x7F, 0x00, 0x80}, 32767, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream out;
        TMPEGAudioEncoder encoder(&out, Config(2, 48000, c.mode, c.mode == 3 ? 192000 : 224000));
        encoder.Encode(Block(c.format, 48000, c.channels, c.data.data(), 1));
        ASSERT_EQ(encoder.BufferedCount(), 1);
        EXPECT_EQ(encoder.BufferedSample(0, 0), c.left);
        if (c.mode != 3) {
            EXPECT_EQ(encoder.BufferedSample(1, 0), c.right);
        }
    }
}

// 44.1 kHz into 48 kHz: step 940; each output sample frame holds input frame position div 1024,
// and the fraction carries from block to block.
TEST(MPEGAudioEncoder, ConvertsTheSampleRateBySampleAndHold) {
    TLargeMemoryStream out;
    TMPEGAudioEncoder encoder(&out, Config(2, 48000, 3, 192000));
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<int16_t>(i);
    encoder.Encode(Block(pcm_format::kInt16, 44100, 1, ramp.data(), 500));
    EXPECT_EQ(encoder.ConversionStep(), 940);
    encoder.Encode(Block(pcm_format::kInt16, 44100, 1, ramp.data() + 500, 500));
    const int32_t produced = encoder.BufferedCount();
    EXPECT_EQ(produced, 1000 * 1024 / 940 + 1);  // positions 0, 940, ... below 1,024,000
    for (int n = 0; n < produced; ++n) ASSERT_EQ(encoder.BufferedSample(0, n), n * 940 / 1024) << n;
}

TEST(MPEGAudioEncoder, RejectsBlocksItCannotConvert) {
    struct Case {
        const char* name;
        int32_t format, rate, channels;
    };
    const int16_t data[8] = {};
    const Case cases[] = {
        {"float samples", pcm_format::kFloat32, 48000, 2},
        {"AC-3 frames", pcm_format::kAC3Frames, 48000, 2},
        {"three channels", pcm_format::kInt16, 48000, 3},
        {"no channels", pcm_format::kUInt8, 48000, 0},
        {"rate 0", pcm_format::kInt16, 0, 2},
        {"negative rate", pcm_format::kInt16, -44100, 2},
        {"step below 1/1024", pcm_format::kInt16, 46, 2},  // 46 * 1024 / 48000 = 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream out;
        TMPEGAudioEncoder encoder(&out, Config(2, 48000, 0, 224000));
        try {
            encoder.Encode(Block(c.format, c.rate, c.channels, data, 2));
            ADD_FAILURE() << "accepted";
        } catch (const EMPEGAudioEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), mpeg_error::kIllegalSampleFormat2);
        }
        EXPECT_EQ(encoder.BufferedCount(), 0);
    }
    // Silence at rate 0 would never advance either.
    TLargeMemoryStream out;
    TMPEGAudioEncoder encoder(&out, Config(2, 48000, 0, 224000));
    EXPECT_THROW(encoder.Encode(Block(pcm_format::kSilence, 0, 2, nullptr, 10)),
                 EMPEGAudioEncoderError);
    // The lowest rate that still moves: 47 Hz gives step 1.
    encoder.Encode(Block(pcm_format::kSilence, 47, 2, nullptr, 1));
    EXPECT_EQ(encoder.ConversionStep(), 1);
    EXPECT_EQ(encoder.BufferedCount(), 1024);
}

TEST(MPEGAudioEncoder, NullDataIsSilenceOnlyForFormatZero) {
    TLargeMemoryStream out;
    TMPEGAudioEncoder encoder(&out, Config(2, 48000, 0, 224000));
    encoder.Encode(Block(pcm_format::kInt16, 48000, 2, nullptr, 100));
    EXPECT_EQ(encoder.BufferedCount(), 0);
    encoder.Encode(Block(pcm_format::kFloat32, 48000, 2, nullptr, 100));  // ignored, no error
    EXPECT_EQ(encoder.BufferedCount(), 0);
    encoder.Encode(Block(pcm_format::kSilence, 48000, 2, nullptr, 100));
    EXPECT_EQ(encoder.BufferedCount(), 100);
}

// 2^22 sample frames and more: the position in 1/1024 frames no longer fits 32 bits. At
// 10^9 Hz into 48 kHz (step 21,333,333) the block still yields its 202 output samples.
TEST(MPEGAudioEncoder, LargeBlocksDoNotOverflowThePosition) {
    TLargeMemoryStream out;
    TMPEGAudioEncoder encoder(&out, Config(2, 48000, 0, 224000));
    const int32_t frames = 1 << 22;
    encoder.Encode(Block(pcm_format::kSilence, 1000000000, 2, nullptr, frames));
    const int64_t step = int64_t{1000000000} * 1024 / 48000;
    EXPECT_EQ(encoder.ConversionStep(), step);
    const int64_t expected = (int64_t{frames} * 1024 + step - 1) / step;
    EXPECT_EQ(encoder.BufferedCount(), expected);
    // A second block continues from the carried fraction.
    encoder.Encode(Block(pcm_format::kSilence, 1000000000, 2, nullptr, frames));
    EXPECT_EQ(encoder.BufferedCount(), (int64_t{frames} * 2048 + step - 1) / step);
}

}  // namespace
