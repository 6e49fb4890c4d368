/*
 * Checks the linear PCM encoder by writing to memory streams and reading the bytes back. Config
 * supplies a valid set-up that tests alter, Block wraps a sample vector as encoder input, and
 * SampleAt picks one sample out of the result. The expected layout is a 20-byte header followed by
 * frames of 80 sample frames, stored as 16-bit values with the high byte first. Encode writes only
 * full frames and holds the rest; Finish pads that rest with silence.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/LinearPCMAudioEncoder.h"
#include "tests/Library/wave/WaveTestUtil.h"

using wave_test::StreamBytes;

namespace {

TMPEGAudioEncoder_EncodeConfig Config(uint8_t mode = audio_channel_mode::kStereo) {
    TMPEGAudioEncoder_EncodeConfig c{};
    c.StreamType = MPEGAudioEncoder_StreamType_LinearPCM;
    c.SampleRate = 48000;
    c.ChannelMode = mode;
    c.BitsPerSample = 16;
    // The rate is 48000 * 16 bits * channels: 768000 for mono, 1536000 for two channels.
    c.BitRate = mode == audio_channel_mode::kMono ? 768000 : 1536000;
    return c;
}

// The block only points into the vector, which must therefore outlive every use of the block.
// SampleFrames counts samples per channel, so 160 stereo values make 80.
template <typename T>
TMPEGAudioEncoder_PCMBufferInfo Block(const std::vector<T>& samples, int32_t channels,
                                      int32_t format, int32_t rate = 48000) {
    TMPEGAudioEncoder_PCMBufferInfo b{};
    b.SampleFormat = format;
    b.SampleRate = rate;
    b.Channels = channels;
    b.Data = samples.data();
    b.SampleFrames = static_cast<int32_t>(samples.size()) / channels;
    return b;
}

int16_t SampleAt(const std::vector<uint8_t>& out, size_t frameIndex, int channels, int frame,
                 int channel) {
    // The 320 is the size of a stereo frame (80 * 2 * 2 bytes), so for mono only frame 0 is
    // addressed correctly. Stereo frame 0, sample frame 79, channel 1 lies at 20 + 159 * 2 = 338,
    // the last two bytes of a 340-byte stream.
    const size_t at = 20 + frameIndex * 320 + static_cast<size_t>(frame * channels + channel) * 2;
    return static_cast<int16_t>((out[at] << 8) | out[at + 1]);
}

}  // namespace

TEST(LinearPCMAudioEncoderTest, ConfigurationErrors) {
    const struct {
        const char* name;
        // Each entry spoils one field of a valid configuration, so the code can be traced to that
        // field. The last one uses 768000, which is right for mono but not for the stereo default.
        void (*change)(TMPEGAudioEncoder_EncodeConfig&);
        uint32_t code;
    } cases[] = {
        {"stream type", [](auto& c) { c.StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3; },
         0xD061302C},
        {"sample rate", [](auto& c) { c.SampleRate = 44100; }, 0xD061302F},
        {"joint stereo", [](auto& c) { c.ChannelMode = audio_channel_mode::kJointStereo; },
         0xD061302E},
        {"dual channel", [](auto& c) { c.ChannelMode = audio_channel_mode::kDualChannel; },
         0xD061302E},
        {"24 bits", [](auto& c) { c.BitsPerSample = 24; }, 0xD061303D},
        {"bit rate", [](auto& c) { c.BitRate = 768000; }, 0xD061302D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream stream;
        auto config = Config();
        c.change(config);
        try {
            // The constructor itself has to throw; the line after it is reached only if it
            // accepted the configuration.
            TLinearPCMAudioEncoder encoder(&stream, u"", config);
            ADD_FAILURE() << "no exception";
        } catch (const ELinearPCMAudioEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
        // A refused configuration must not leave a header behind in the caller's stream.
        EXPECT_EQ(stream.GetSize(), 0);
    }
}

TEST(LinearPCMAudioEncoderTest, FramesOfStereo16Bit) {
    TLargeMemoryStream stream;
    TLinearPCMAudioEncoder encoder(&stream, u"", Config());
    // 48000 / 80 is exactly 600, so an exact comparison of floating-point values works.
    EXPECT_EQ(encoder.GetFrameRate(), 600.0L);
    // 100 sample frames fill one frame of 80 and leave 20 over. Left values rise from 1 and right
    // values mirror them below zero, so a swapped or shifted sample is noticed.
    std::vector<int16_t> samples(100 * 2);
    for (int i = 0; i < 100; ++i) {
        samples[2 * i] = static_cast<int16_t>(i + 1);
        samples[2 * i + 1] = static_cast<int16_t>(-(i + 1));
    }
    // Two different bytes, to show below that the high byte is stored first.
    samples[0] = 0x1234;
    encoder.Encode(Block(samples, 2, pcm_format::kInt16));
    // The 20 left-over sample frames are still held inside the encoder and reach the stream only
    // with Finish.
    EXPECT_EQ(encoder.GetFrameCount(), 1);
    EXPECT_EQ(stream.GetSize(), 20 + 320);
    encoder.Finish();
    encoder.Finish();  // once only
    EXPECT_EQ(encoder.GetFrameCount(), 2);

    const std::vector<uint8_t> out = StreamBytes(stream);
    ASSERT_EQ(out.size(), 20u + 2 * 320);
    EXPECT_TRUE(CheckLinearPCMStreamHeader(out.data(), out.size()));
    EXPECT_EQ(out[20], 0x12);
    EXPECT_EQ(out[21], 0x34);
    EXPECT_EQ(SampleAt(out, 0, 2, 79, 1), -80);
    EXPECT_EQ(SampleAt(out, 1, 2, 0, 0), 81);  // 20 real sample frames in the second frame
    EXPECT_EQ(SampleAt(out, 1, 2, 19, 1), -100);
    for (int f = 20; f < 80; ++f) {  // then silence
        EXPECT_EQ(SampleAt(out, 1, 2, f, 0), 0);
        EXPECT_EQ(SampleAt(out, 1, 2, f, 1), 0);
    }
}

TEST(LinearPCMAudioEncoderTest, FloatSamplesAreClampedAndRoundedHalfAwayFromZero) {
    TLargeMemoryStream stream;
    TLinearPCMAudioEncoder encoder(&stream, u"", Config(audio_channel_mode::kMono));
    // Scaled by 32768, 1.0 becomes 32768 and is clamped to 32767, while -1.0 just fits. The values
    // of half a step must give 1 and -1, where rounding to even would give 0; 1.4 steps round down
    // to 1.
    const std::vector<float> samples = {1.0f, -1.0f, 0.5f / 32768, -0.5f / 32768,
                                        2.0f, -3.0f, 0.25f,        1.4f / 32768};
    encoder.Encode(Block(samples, 1, pcm_format::kFloat32));
    encoder.Finish();
    const std::vector<uint8_t> out = StreamBytes(stream);
    // Eight samples are padded to one mono frame of 80 * 2 = 160 bytes.
    ASSERT_EQ(out.size(), 20u + 160);
    EXPECT_EQ(out[17], 1);  // channels
    const int16_t expected[] = {32767, -32768, 1, -1, 32767, -32768, 8192, 1};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<int16_t>((out[20 + 2 * i] << 8) | out[21 + 2 * i]), expected[i]);
    }
}

TEST(LinearPCMAudioEncoderTest, AStreamWithoutInputHasAHeaderAndOneSilentFrame) {
    TLargeMemoryStream stream;
    {
        // The encoder is destroyed before the stream is read, so the size check also shows that
        // its destructor adds nothing after Finish.
        TLinearPCMAudioEncoder encoder(&stream, u"", Config());
        encoder.Finish();
        EXPECT_EQ(encoder.GetFrameCount(), 1);
    }
    const std::vector<uint8_t> out = StreamBytes(stream);
    ASSERT_EQ(out.size(), 340u);
    for (size_t i = 20; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(LinearPCMAudioEncoderTest, UnacceptableBlocksAreRefusedAndNotConsumed) {
    TLargeMemoryStream stream;
    TLinearPCMAudioEncoder encoder(&stream, u"", Config());
    // 160 stereo values are exactly one frame. Had the encoder taken such a block, a header and a
    // frame would be in the stream, so the size of 0 at the end proves that nothing was consumed.
    const std::vector<int16_t> stereo(160, 100);
    const std::vector<int16_t> mono(80, 100);
    const std::vector<uint8_t> eightBit(160, 128);
    const struct {
        const char* name;
        TMPEGAudioEncoder_PCMBufferInfo block;
    } cases[] = {
        {"other rate", Block(stereo, 2, pcm_format::kInt16, 44100)},
        {"other channel count", Block(mono, 1, pcm_format::kInt16)},
        {"silence", Block(stereo, 2, pcm_format::kSilence)},
        {"8-bit", Block(eightBit, 2, pcm_format::kUInt8)},
        {"AC-3 frames", Block(stereo, 2, pcm_format::kAC3Frames)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            encoder.Encode(c.block);
            ADD_FAILURE() << "no exception";
        } catch (const ELinearPCMAudioEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), 0xD0613030u);
        }
    }
    // Also shows that the header is not written on construction but waits for the first frame or
    // Finish.
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(encoder.GetFrameCount(), 0);
}

TEST(LinearPCMAudioEncoderTest, BlocksWithoutSamplesAreIgnored) {
    TLargeMemoryStream stream;
    TLinearPCMAudioEncoder encoder(&stream, u"", Config());
    for (int32_t format : {pcm_format::kInt16, pcm_format::kFloat32}) {
        SCOPED_TRACE(format);
        TMPEGAudioEncoder_PCMBufferInfo empty{};
        empty.SampleFormat = format;
        empty.SampleRate = 48000;
        empty.Channels = 2;
        // Data stays null while the count claims 800 sample frames. Taken as silence, that would
        // write ten frames.
        empty.SampleFrames = 800;
        encoder.Encode(empty);
    }
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(encoder.GetFrameCount(), 0);
    // One real frame afterwards is the stream's first.
    std::vector<int16_t> stereo(160);
    // The values follow the index, so the last one, 159 * 3 = 477, confirms that the frame starts
    // with this block and not with leftovers.
    for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<int16_t>(i * 3);
    encoder.Encode(Block(stereo, 2, pcm_format::kInt16));
    EXPECT_EQ(encoder.GetFrameCount(), 1);
    const std::vector<uint8_t> out = StreamBytes(stream);
    ASSERT_EQ(out.size(), 340u);
    EXPECT_EQ(SampleAt(out, 0, 2, 0, 1), 3);
    EXPECT_EQ(SampleAt(out, 0, 2, 79, 1), 477);
}

TEST(LinearPCMAudioEncoderTest, SupportInfo) {
    TMPEGAudioEncoder_SupportInfo info;
    TLinearPCMAudioEncoder::GetSupportInfo(info);
    EXPECT_EQ(info.StreamTypes, 1u << 4);
    // 48000 and 16 agree with ConfigurationErrors, which expects 44100 Hz and 24 bits to be
    // refused.
    EXPECT_EQ(info.SampleRates, std::vector<int32_t>{48000});
    EXPECT_EQ(info.ChannelModes, (1u << 0) | (1u << 3));
    EXPECT_EQ(info.BitsPerSample, std::vector<int32_t>{16});
    EXPECT_EQ(info.CRCMode, 2);
    EXPECT_EQ(info.PrivateMode, 2);
    EXPECT_EQ(info.EmphasisTypes, 0u);
}

TEST(LinearPCMAudioEncoderTest, OutputErrorsPassThroughAndLeaveTheEncoderUsable) {
    // A stream that takes nothing: WriteBuffer raises its writing error.
    class NoRoomStream : public TLargeMemoryStream {
      public:
        int32_t Write(const void*, int32_t) override { return 0; }
    } stream;
    TLinearPCMAudioEncoder encoder(&stream, u"", Config());
    // Exactly one frame, so each Encode call has something to write and runs into the error at
    // once.
    const std::vector<int16_t> samples(2 * 80, 5);
    // Repeated because a failed write must not be remembered as done: the later calls have to try
    // again and raise the same error.
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(encoder.Encode(Block(samples, 2, pcm_format::kInt16)), EWriteError);
    }
    // Only frames that reached the stream count. The encoder is then destroyed while the stream
    // still takes nothing, so its destructor must not let a write error escape, which would end
    // the program.
    EXPECT_EQ(encoder.GetFrameCount(), 0);
}
