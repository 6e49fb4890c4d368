/*
 * Tests the AC-3 encoder from its configuration checks to the bytes in the stream. PCM blocks are
 * gathered into frames of 1536 sample frames, each frame is handed to a loaded library in a
 * parameter block, and the words it returns are written out. Most tests use a fake library whose
 * log records what arrived and whose result can be set; others run the default library and parse
 * real frame headers. The library is shared by the whole process and serves one encoder at a time,
 * so the lifetimes of encoders and of the fake matter in every test that opens it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/DolbyAC3AudioEncoder.h"
#include "platform/win32/FaultInjection.h"
#include "platform/win32/Windows.h"
#include "tests/Library/wave/FakeDolbySub.h"
#include "tests/Library/wave/WaveTestUtil.h"

using wave_test::StreamBytes;

namespace {

// The defaults give the smallest setup with round numbers: 48 kHz stereo at 448 kbit/s makes
// frames of 448000 / 8 * 1536 / 48000 = 1792 bytes.
TMPEGAudioEncoder_EncodeConfig AC3Config(int32_t rate = 48000,
                                         uint8_t mode = audio_channel_mode::kStereo,
                                         int32_t bitRate = 448000) {
    TMPEGAudioEncoder_EncodeConfig c{};
    c.StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
    c.SampleRate = rate;
    c.ChannelMode = mode;
    c.BitsPerSample = 16;
    c.BitRate = bitRate;
    return c;
}

// The block points into the caller's vector, so the vector must outlive the Encode call. A
// temporary block is fine, a temporary vector is not. The frame count is per channel: 3072 stereo
// samples give 1536.
template <typename T>
TMPEGAudioEncoder_PCMBufferInfo AC3Block(const std::vector<T>& samples, int32_t channels,
                                         int32_t format, int32_t rate = 48000) {
    TMPEGAudioEncoder_PCMBufferInfo b{};
    b.SampleFormat = format;
    b.SampleRate = rate;
    b.Channels = channels;
    b.Data = samples.data();
    b.SampleFrames = static_cast<int32_t>(samples.size()) / channels;
    return b;
}

// Holds the fake library loaded for the test's duration and gives its log.
class FakeLibrary {
  public:
    // Takes its own reference on the module, so the log stays valid after an encoder has released
    // the library. Declare it before the encoder: it is then destroyed last.
    FakeLibrary() : module_(LoadLibraryA(kFakeDolbySubLibraryName)) {
        if (module_ != nullptr) {
            auto proc = reinterpret_cast<TFakeDolbySubLogProc>(
                GetProcAddress(module_, "fake_dolby_sub_log"));
            // The log lives inside the library and may hold counts from earlier use if the module
            // stayed loaded, so it is cleared for each test.
            log_ = proc();
            *log_ = FakeDolbySubLog{};
        }
    }
    ~FakeLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // Valid only when Loaded() is true; otherwise the pointer is null.
    FakeDolbySubLog* operator->() { return log_; }
    bool Loaded() const { return log_ != nullptr; }

  private:
    HMODULE module_;
    FakeDolbySubLog* log_ = nullptr;
};

// Requires both the common failure code and the exact text, since the code alone does not tell "in
// use" from "could not initialize". An exception of another type is not caught here and fails the
// test.
void ExpectBindingError(const std::function<void()>& action, const char* text) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const EDolbyAC3AudioEncoderError& e) {
        EXPECT_EQ(e.ErrorCode(), kAC3EncoderFailure);
        EXPECT_STREQ(e.what(), text);
    }
}

constexpr const char* kInUse =
    "Dolby Digital encoder is already in use.\r\rOnly single Dolby Digital can be used at a time.";
constexpr const char* kCouldNotInitialize = "Could not initialize Dolby Digital encoder.";

}  // namespace

// Each case changes one setting of an otherwise valid configuration. 64 kbit/s is refused for
// stereo, while the next test uses the same rate for mono.
TEST(DolbyAC3AudioEncoderTest, ConfigurationErrors) {
    FakeLibrary fake;
    ASSERT_TRUE(fake.Loaded());
    const struct {
        const char* name;
        TMPEGAudioEncoder_EncodeConfig config;
        uint32_t code;
        bool ac3Class;
    } cases[] = {
        {"layer II",
         [] {
             auto c = AC3Config();
             c.StreamType = 1;
             return c;
         }(),
         0xD061302C, true},
        {"22.05 kHz", AC3Config(22050), 0xD061302F, false},
        {"joint stereo", AC3Config(48000, audio_channel_mode::kJointStereo), 0xD061302E, true},
        {"four channels", AC3Config(48000, 6), 0xD061302E, true},
        {"bit rate not in the table", AC3Config(48000, 0, 100000), 0xD061302D, true},
        {"mono-only bit rate for stereo", AC3Config(48000, 0, 64000), 0xD061302D, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream stream;
        try {
            TDolbyAC3AudioEncoder encoder(&stream, kFakeDolbySubLibraryName, c.config);
            ADD_FAILURE() << "no exception";
        } catch (const EMPEGAudioEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            EXPECT_EQ(dynamic_cast<const EDolbyAC3AudioEncoderError*>(&e) != nullptr, c.ac3Class);
        }
    }
    // No open was logged, so a bad configuration is rejected before the library is opened.
    EXPECT_EQ(fake->opens, 0);
}

TEST(DolbyAC3AudioEncoderTest, HandsEachFrameToTheLibraryInItsParameterBlock) {
    const struct {
        const char* name;
        TMPEGAudioEncoder_EncodeConfig config;
        uint16_t modeWord;
        // The frame-size code sits in the high byte: 30 for 448 kbit/s, 28 for 384, 20 for 192 and
        // 8 for 64.
        uint16_t frameSizeWord;
        int channels;
        // Slots without a channel of their own read channel 0, so stereo gives {0, 0, 1, 0, 0, 0}
        // with the second channel in slot 2. For 5.1 the order changes: input channel 2 goes to
        // slot 1 and input channel 3 to the last slot.
        int slotChannel[6];  // the input channel each slot reads
    } cases[] = {
        {"48 kHz stereo 448k", AC3Config(), 0x0002, 30 << 8, 2, {0, 0, 1, 0, 0, 0}},
        {"32 kHz mono 64k",
         AC3Config(32000, audio_channel_mode::kMono, 64000),
         0x2001,
         8 << 8,
         1,
         {0, 0, 0, 0, 0, 0}},
        {"48 kHz dual channel 192k",
         AC3Config(48000, audio_channel_mode::kDualChannel, 192000),
         0x0000,
         20 << 8,
         2,
         {0, 0, 1, 0, 0, 0}},
        {"48 kHz 5.1 384k",
         AC3Config(48000, kAC3ChannelMode51, 384000),
         0x0407,
         28 << 8,
         6,
         {0, 2, 1, 4, 5, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLibrary fake;
        TLargeMemoryStream stream;
        TDolbyAC3AudioEncoder encoder(&stream, kFakeDolbySubLibraryName, c.config);
        EXPECT_EQ(fake->opens, 1);
        // Channel ch of sample frame i holds (ch + 1) * 1000 + i (scaled to 16 bits).
        std::vector<int16_t> samples(1536 * c.channels);
        // Each channel starts and ends on its own value, so a swapped slot is noticed. The largest
        // sample is 6000 + 1535 = 7535, well inside 16 bits.
        for (int i = 0; i < 1536; ++i) {
            for (int ch = 0; ch < c.channels; ++ch) {
                samples[i * c.channels + ch] = static_cast<int16_t>((ch + 1) * 1000 + i);
            }
        }
        // Exactly 1536 sample frames fill one AC-3 frame, so the library is called during Encode
        // and no Finish is needed.
        encoder.Encode(AC3Block(samples, c.channels, pcm_format::kInt16, c.config.SampleRate));
        ASSERT_EQ(fake->encodes, 1);
        EXPECT_EQ(encoder.GetFrameCount(), 1);
        const TDolbySubEncodeParams& p = fake->last;
        EXPECT_EQ(p.Tag, 10);
        EXPECT_EQ(p.ModeWord, c.modeWord);
        EXPECT_EQ(p.FrameSizeWord, c.frameSizeWord);
        EXPECT_EQ(p.Zero0, 0);
        EXPECT_EQ(p.Zero1, 0u);
        EXPECT_EQ(p.Zero2, 0u);
        for (int slot = 0; slot < 6; ++slot) {
            SCOPED_TRACE(slot);
            // The stride is 6 even for mono: the buffer handed over is always six slots wide,
            // whatever the input channel count.
            EXPECT_EQ(fake->strides[slot], 6);
            EXPECT_EQ(fake->zeroWords[slot], 0);
            const int ch = c.slotChannel[slot];
            // Slot values are samples divided by 32768. That is a power of two, so the doubles are
            // exact and can be compared with EXPECT_EQ; channel 0 runs from 1000 / 32768 to 2535 /
            // 32768.
            EXPECT_EQ(fake->first[slot], ((ch + 1) * 1000) / 32768.0);
            EXPECT_EQ(fake->final[slot], ((ch + 1) * 1000 + 1535) / 32768.0);
        }
        // The library's words go out big-endian.
        EXPECT_EQ(StreamBytes(stream),
                  (std::vector<uint8_t>{0x0B, 0x77, 0x0B, 0x78, 0x0B, 0x79, 0x0B, 0x7A}));
        EXPECT_EQ(encoder.GetFrameRate(), c.config.SampleRate / 1536.0L);
    }
}

TEST(DolbyAC3AudioEncoderTest, AFrameTheLibraryDoesNotProduceIsAnError) {
    FakeLibrary fake;
    TLargeMemoryStream stream;
    TDolbyAC3AudioEncoder encoder(&stream, kFakeDolbySubLibraryName, AC3Config());
    // Twice each: a failed frame must not leave the encoder's buffer in a bad state.
    for (const int16_t words : {0, -1, 0, -1}) {
        SCOPED_TRACE(words);
        // Both a zero and a negative word count mean that no frame was made, and both must raise
        // the error.
        fake->wordsToReport = words;
        const std::vector<float> samples(1536 * 2, 0.25f);
        try {
            encoder.Encode(AC3Block(samples, 2, pcm_format::kFloat32));
            ADD_FAILURE() << "no exception";
        } catch (const EDolbyAC3AudioEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), kAC3EncoderFailure);
        }
    }
    // A failed frame is neither counted nor written, not even in part.
    EXPECT_EQ(encoder.GetFrameCount(), 0);
    EXPECT_EQ(stream.GetSize(), 0);
    fake->wordsToReport = 4;
    // Once the library delivers four words again, Finish produces a single frame, so the four
    // failed ones have not piled up in the encoder.
    encoder.Finish();
    EXPECT_EQ(encoder.GetFrameCount(), 1);
}

TEST(DolbyAC3AudioEncoderTest, OnlyOneEncoderAtATime) {
    FakeLibrary fake;
    TLargeMemoryStream first, second;
    // Held by pointer so that the test can destroy it at a chosen point below.
    auto a = std::make_unique<TDolbyAC3AudioEncoder>(&first, kFakeDolbySubLibraryName, AC3Config());
    ExpectBindingError(
        [&] { TDolbyAC3AudioEncoder b(&second, kFakeDolbySubLibraryName, AC3Config()); }, kInUse);
    a->Finish();  // closes the library
    // Nothing was encoded, yet Finish still writes one frame, so the stream is not left empty.
    EXPECT_EQ(a->GetFrameCount(), 1);
    { TDolbyAC3AudioEncoder b(&second, kFakeDolbySubLibraryName, AC3Config()); }
    // A later block opens it again, with a new open command.
    const int opens = fake->opens;
    // Ten sample frames are far from a full frame: the library is opened again as soon as a block
    // arrives, not when a frame is ready.
    std::vector<int16_t> samples(2 * 10, 0);
    a->Encode(AC3Block(samples, 2, pcm_format::kInt16));
    EXPECT_EQ(fake->opens, opens + 1);
    ExpectBindingError(
        [&] { TDolbyAC3AudioEncoder b(&second, kFakeDolbySubLibraryName, AC3Config()); }, kInUse);
    // Destroying the encoder releases the library even with samples pending and no Finish call;
    // otherwise the next construction would throw.
    a.reset();
    TDolbyAC3AudioEncoder b(&second, kFakeDolbySubLibraryName, AC3Config());
}

TEST(DolbyAC3AudioEncoderTest, LibrariesThatCannotBeUsed) {
    TLargeMemoryStream stream;
    ExpectBindingError(
        [&] { TDolbyAC3AudioEncoder e(&stream, "NoSuchAC3Library.dll", AC3Config()); },
        kCouldNotInitialize);
    // Loadable, but without the entry point.
    ExpectBindingError([&] { TDolbyAC3AudioEncoder e(&stream, "libc.so.6", AC3Config()); },
                       kCouldNotInitialize);
    {
        // The forced load failure lasts for this scope only, so the fake library below can be
        // loaded normally.
        ScopedFault fault(FaultKind::LoadLibrary, 2 /* ENOENT */);
        ExpectBindingError([&] { TDolbyAC3AudioEncoder e(&stream, "", AC3Config()); },
                           kCouldNotInitialize);
    }
    // None of the failures left the library marked in use.
    FakeLibrary fake;
    TDolbyAC3AudioEncoder e(&stream, kFakeDolbySubLibraryName, AC3Config());
    EXPECT_EQ(fake->opens, 1);
    // The same stream was passed to each attempt, so this also shows that neither a failed nor a
    // successful construction writes anything.
    EXPECT_EQ(stream.GetSize(), 0);
}

TEST(DolbyAC3AudioEncoderTest, AnEmptyNameTakesTheDefaultLibrary) {
    {
        FakeLibrary fake;
        // This setting is shared by the whole process. It is put back right after the encoder is
        // gone, because the second half of this test and later tests rely on the built-in choice.
        SetAC3EncoderDefaultLibraryName(kFakeDolbySubLibraryName);
        TLargeMemoryStream stream;
        { TDolbyAC3AudioEncoder e(&stream, "", AC3Config()); }
        SetAC3EncoderDefaultLibraryName("");
        EXPECT_EQ(fake->opens, 1);
    }
    // With no default set, the adapter library built with the program.
    TLargeMemoryStream stream;
    TDolbyAC3AudioEncoder e(&stream, "", AC3Config());
    e.Finish();
    // A second Finish adds nothing: the frame count stays 1 and the size stays that of one frame.
    e.Finish();
    EXPECT_EQ(e.GetFrameCount(), 1);
    const std::vector<uint8_t> out = StreamBytes(stream);
    ASSERT_EQ(out.size(), 1792u);  // 448 kbit/s at 48 kHz
    EXPECT_EQ(out[0], 0x0B);
    EXPECT_EQ(out[1], 0x77);
    // Byte 4 follows the sync word and a two-byte checksum. Its top two bits are the sample-rate
    // code and the low six the frame-size code, so code 0 at 48 kHz leaves plain 30.
    EXPECT_EQ(out[4], 30);  // sample-rate code 0, frame-size code 30
}

TEST(DolbyAC3AudioEncoderTest, ReadyFramesAreWrittenAsTheyAre) {
    FakeLibrary fake;
    TLargeMemoryStream stream;
    TDolbyAC3AudioEncoder encoder(&stream, kFakeDolbySubLibraryName, AC3Config());
    // 100 sample frames are less than a frame, so they stay pending and nothing is counted yet.
    const std::vector<int16_t> pcm(2 * 100, 7);
    encoder.Encode(AC3Block(pcm, 2, pcm_format::kInt16));
    EXPECT_EQ(encoder.GetFrameCount(), 0);

    std::vector<uint8_t> frames(3000);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i * 7);
    TMPEGAudioEncoder_PCMBufferInfo ready{};
    ready.SampleFormat = pcm_format::kAC3Frames;
    ready.SampleRate = 48000;
    ready.Channels = 2;
    ready.Data = frames.data();
    // The number of ready frames comes from the sample count, 3072 / 1536 = 2, and not from the
    // bytes. The 3000 bytes are an arbitrary pattern, which shows that they are copied without
    // being parsed.
    ready.SampleFrames = 3072;
    ready.ByteCount = static_cast<int32_t>(frames.size());
    encoder.Encode(ready);
    // The pending PCM became one frame first, then the two ready frames.
    EXPECT_EQ(encoder.GetFrameCount(), 3);
    EXPECT_EQ(fake->last.FrameSizeWord, 30 << 8);
    EXPECT_NEAR(fake->first[0], 7 / 32768.0, 1e-12);
    // The last 1436 sample frames of the flushed frame are padding.
    EXPECT_EQ(fake->final[0], 0.0);  // padded with silence
    const std::vector<uint8_t> out = StreamBytes(stream);
    // The first 8 bytes are the four words the fake returned for the flushed PCM frame; the ready
    // bytes follow unchanged.
    ASSERT_EQ(out.size(), 8 + frames.size());
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), out.begin() + 8));

    ready.SampleFrames = 1000;  // not whole frames
    EXPECT_THROW(encoder.Encode(ready), EDolbyAC3AudioEncoderError);
}

TEST(DolbyAC3AudioEncoderTest, UnacceptableBlocksAreRefused) {
    FakeLibrary fake;
    TLargeMemoryStream stream;
    TDolbyAC3AudioEncoder encoder(&stream, kFakeDolbySubLibraryName, AC3Config());
    // Each refused block is a full frame long, so one that was wrongly accepted would reach the
    // library and show up in the encode count.
    const std::vector<uint8_t> eightBit(2 * 1536, 128);
    const std::vector<int16_t> mono(1536, 0);
    const std::vector<int16_t> stereo(2 * 1536, 0);
    const struct {
        const char* name;
        TMPEGAudioEncoder_PCMBufferInfo block;
    } cases[] = {
        {"8-bit", AC3Block(eightBit, 2, pcm_format::kUInt8)},
        {"other channel count", AC3Block(mono, 1, pcm_format::kInt16)},
        {"other rate", AC3Block(stereo, 2, pcm_format::kInt16, 44100)},
        {"unknown format", AC3Block(stereo, 2, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            encoder.Encode(c.block);
            ADD_FAILURE() << "no exception";
        } catch (const EDolbyAC3AudioEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), 0xD0613030u);
        }
    }
    EXPECT_EQ(fake->encodes, 0);
    // Silence blocks need no data.
    TMPEGAudioEncoder_PCMBufferInfo silence{};
    // Format and data pointer keep their zero values from the initializer. Such a block stands for
    // 1536 sample frames of silence and fills a frame by itself.
    silence.SampleRate = 48000;
    silence.Channels = 2;
    silence.SampleFrames = 1536;
    encoder.Encode(silence);
    EXPECT_EQ(fake->encodes, 1);
    // Slot 2 carries the second channel of a stereo stream, so this checks the right-hand side as
    // well.
    EXPECT_EQ(fake->first[2], 0.0);
}

TEST(DolbyAC3AudioEncoderTest, BlocksWithoutSamplesAreIgnored) {
    FakeLibrary fake;
    TLargeMemoryStream stream;
    TDolbyAC3AudioEncoder encoder(&stream, kFakeDolbySubLibraryName, AC3Config());
    for (int32_t format : {pcm_format::kInt16, pcm_format::kFloat32, pcm_format::kAC3Frames}) {
        SCOPED_TRACE(format);
        TMPEGAudioEncoder_PCMBufferInfo empty{};
        empty.SampleFormat = format;
        empty.SampleRate = 48000;
        empty.Channels = 2;
        // The counts are plausible on purpose: the null data pointer is the one reason to skip the
        // block. In these formats it means no samples, unlike the silence block of the test above.
        empty.SampleFrames = 1536;
        empty.ByteCount = 1792;
        encoder.Encode(empty);
    }
    EXPECT_EQ(fake->encodes, 0);
    EXPECT_EQ(encoder.GetFrameCount(), 0);
    EXPECT_EQ(stream.GetSize(), 0);
    // The encoder goes on as if the blocks had not come.
    const std::vector<int16_t> pcm(2 * 1536, 9);
    encoder.Encode(AC3Block(pcm, 2, pcm_format::kInt16));
    // One encode with 9 as its first sample shows that the skipped blocks did not enter the buffer
    // as silence.
    EXPECT_EQ(fake->encodes, 1);
    EXPECT_NEAR(fake->first[0], 9 / 32768.0, 1e-12);
}

// At 44.1 kHz a frame of the even code is a little short of the bit rate: the odd code (one word
// longer) must come often enough to keep the stream at its rate, and the library must agree.
TEST(DolbyAC3AudioEncoderTest, FrameSizesAlternateAt44100Hz) {
    for (const int32_t bitRate : {192000, 448000}) {
        SCOPED_TRACE(bitRate);
        // Uses the default library, because the frame-size codes are read back from real headers.
        TLargeMemoryStream stream;
        TDolbyAC3AudioEncoder encoder(&stream, "",
                                      AC3Config(44100, audio_channel_mode::kStereo, bitRate));
        // The input is a whole number of frames, so Finish has nothing to pad and the count must
        // be exactly 60.
        const int frames = 60;
        std::vector<int16_t> samples(2 * 1536 * frames);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>((i * 37) % 2000);
        encoder.Encode(AC3Block(samples, 2, pcm_format::kInt16, 44100));
        encoder.Finish();
        ASSERT_EQ(encoder.GetFrameCount(), frames);

        const std::vector<uint8_t> out = StreamBytes(stream);
        // Rounded down: 192 kbit/s needs 417.96 words a frame and gets 417, 448 kbit/s needs
        // 975.24 and gets 975. The odd code must therefore come in nearly all frames at the first
        // rate and in about a quarter at the second.
        const int evenWords = static_cast<int>(bitRate * 1536LL / (44100 * 16));
        size_t at = 0;
        int odd = 0;
        for (int f = 0; f < frames; ++f) {
            ASSERT_LT(at + 5, out.size());
            ASSERT_EQ(out[at], 0x0B);
            ASSERT_EQ(out[at + 1], 0x77);
            const int fscod = out[at + 4] >> 6;
            const int frmsizecod = out[at + 4] & 0x3F;
            ASSERT_EQ(fscod, 1);
            // The low bit only selects the longer frame; the rest is the bit-rate index, 10 for
            // 192 kbit/s and 15 for 448.
            ASSERT_EQ(frmsizecod >> 1, bitRate == 192000 ? 10 : 15);
            odd += frmsizecod & 1;
            // Sizes are in 16-bit words, so 418 words move on 836 bytes. The walk depends on the
            // header's size matching the real one: a mismatch misses the next sync word.
            at += 2 * (evenWords + (frmsizecod & 1));
        }
        EXPECT_EQ(at, out.size());
        EXPECT_GT(odd, 0);
        EXPECT_LT(odd, frames);
        // Within one frame-size step of the exact rate.
        const double ideal = bitRate / 8.0 * 1536 * frames / 44100;
        // Two bytes are one word. At 192 kbit/s the ideal for 60 frames is about 50155.1 bytes, so
        // the error must not build up from frame to frame.
        EXPECT_NEAR(static_cast<double>(out.size()), ideal, 2.0);
    }
}

TEST(DolbyAC3AudioEncoderTest, SupportInfo) {
    TMPEGAudioEncoder_SupportInfo info;
    TDolbyAC3AudioEncoder::GetSupportInfo(info);
    // Stream types and channel modes are bit masks, one bit per value; bit 1 of the modes is
    // clear. The rate list is narrower than what the encoder codes, as 44.1 kHz is used above but
    // not listed.
    EXPECT_EQ(info.StreamTypes, 1u << 3);
    EXPECT_EQ(info.SampleRates, (std::vector<int32_t>{32000, 48000}));
    EXPECT_EQ(info.ChannelModes, (1u << 0) | (1u << 2) | (1u << 3));
    EXPECT_TRUE(info.BitsPerSample.empty());
    EXPECT_EQ(info.CopyrightMode, 2);
    EXPECT_EQ(info.EmphasisTypes, 0u);
}
