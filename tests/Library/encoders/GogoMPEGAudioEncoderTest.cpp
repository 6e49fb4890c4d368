// The layer III encoder over the outside library: the settings it makes, how it feeds PCM, its
// failures, and the library's use count. A recording stand-in library plays the outside one.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Library/encoders/GogoMPEGAudioEncoder.h"
#include "Library/stream/LargeMemoryStream.h"
#include "platform/mpge/MPGE.h"
#include "platform/win32/Windows.h"

namespace {

constexpr const char* kFake = "VrMPGEFake.dll";

struct Setting {
    uint32_t mode;
    uintptr_t param1;
    uintptr_t param2;
};

struct TFakeMPGELog {
    int32_t settingCount;
    const Setting* settings;
    TMPGEInputDescription input;
    int32_t frames;
    int32_t closes;
    int32_t ends;
    int32_t lastRead;
    const std::vector<uint8_t>* lastPCM;
};

// The stand-in stays loaded for the whole test, so that its record outlives the encoders.
HMODULE g_fake = nullptr;

TFakeMPGELog FakeLog() {
    auto get = reinterpret_cast<void (*)(TFakeMPGELog*)>(GetProcAddress(g_fake, "FakeMPGE_GetLog"));
    TFakeMPGELog log{};
    get(&log);
    return log;
}

// The refusal outlasts the library's initialization, so it can be set before an encoder is
// constructed. Mode 0 lifts it.
void RefuseMode(uint32_t mode) {
    reinterpret_cast<void (*)(uint32_t)>(GetProcAddress(g_fake, "FakeMPGE_RefuseMode"))(mode);
}

TMPEGAudioEncoder_EncodeConfig Layer3(int32_t rate = 44100, uint8_t mode = 0,
                                      int32_t bitRate = 128000) {
    TMPEGAudioEncoder_EncodeConfig c{};
    c.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer3;
    c.SampleRate = rate;
    c.ChannelMode = mode;
    c.BitsPerSample = 16;
    c.BitRate = bitRate;
    return c;
}

// Mode -> Param1 of the recorded settings, in call order.
std::vector<std::pair<uint32_t, uintptr_t>> Settings(const TFakeMPGELog& log) {
    std::vector<std::pair<uint32_t, uintptr_t>> out;
    for (int32_t i = 0; i < log.settingCount; ++i) {
        out.emplace_back(log.settings[i].mode, log.settings[i].param1);
    }
    return out;
}

// Passes only if f throws the audio encoder error with this code. Any other exception type escapes
// and fails the test, and the message is compared only when one is given.
void ExpectCode(const std::function<void()>& f, uint32_t code, const char* message = nullptr) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const EMPEGAudioEncoderError& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        if (message != nullptr) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

class TGogoMPEGAudioEncoderTest : public testing::Test {
  protected:
    void SetUp() override {
        // The encoder loads the library by the same name and so gets this same module, which is
        // why its calls appear in the record read through g_fake.
        g_fake = LoadLibraryA(kFake);
        ASSERT_NE(g_fake, nullptr);
    }
    void TearDown() override {
        // Must come before the library is freed, because it calls into it. It also keeps one
        // test's refusal from reaching the next.
        RefuseMode(0);
        FreeLibrary(g_fake);
        g_fake = nullptr;
        // Encoders are locals of the test bodies and are gone by now, so a count above 0 means a
        // library reference was leaked.
        EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 0);
    }
};

TEST_F(TGogoMPEGAudioEncoderTest, SettingsFollowTheConfiguration) {
    // The library numbers its modes differently: channel modes 0, 1, 2 and 3 become 1, 2, 4 and 0,
    // and emphasis 2 becomes 3.
    const struct {
        int32_t rate;
        uint8_t mode;
        int32_t bitRate;
        uintptr_t libraryMode;
        int32_t channels;
        uint8_t emphasis;
        uintptr_t libraryEmphasis;
    } cases[] = {
        {44100, 0, 128000, 1, 2, 0, 0},
        {32000, 3, 64000, 0, 1, 1, 1},
        {48000, 1, 320000, 2, 2, 2, 3},
        {44100, 2, 192000, 4, 2, 0, 0},
    };
    for (const auto& k : cases) {
        // The sum tells the two 44100 Hz rows apart, as 44100 and 44102.
        SCOPED_TRACE(k.rate + k.mode);
        TLargeMemoryStream out;
        TMPEGAudioEncoder_EncodeConfig config = Layer3(k.rate, k.mode, k.bitRate);
        config.Emphasis = k.emphasis;
        TGogoMPEGAudioEncoder encoder(&out, kFake, config);
        const TFakeMPGELog log = FakeLog();
        // The whole sequence is compared, so an extra, missing or moved setting fails. The bit
        // rate goes over in kbit/s (128000 becomes 128), while settings 5 and 6 both carry the
        // sample rate in Hz.
        const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
            {1, 2},  {2, 2},  {26, 0},  {3, k.libraryMode},
            {4, static_cast<uintptr_t>(k.bitRate / 1000)},
            {5, static_cast<uintptr_t>(k.rate)}, {6, static_cast<uintptr_t>(k.rate)},
            {8, 0},  {9, 0},  {17, k.libraryEmphasis}, {19, 0}};
        EXPECT_EQ(Settings(log), expected);
        EXPECT_EQ(log.input.TotalSize, -1);
        EXPECT_EQ(log.input.BitsPerSample, 16);
        EXPECT_EQ(log.input.SampleRate, k.rate);
        EXPECT_EQ(log.input.Channels, k.channels);
        // A layer III frame holds 1152 samples, so 44100 Hz gives about 38.28 frames a second.
        EXPECT_DOUBLE_EQ(static_cast<double>(encoder.GetFrameRate()), k.rate / 1152.0);
        EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 1);
    }
    EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 0);
}

TEST_F(TGogoMPEGAudioEncoderTest, PCMWaitsForHalfTheRingAndTheLastFrameIsPadded) {
    TLargeMemoryStream out;
    {
        TGogoMPEGAudioEncoder encoder(&out, kFake, Layer3());
        // 131072 bytes are 32768 stereo sample frames: no frame is asked for below that.
        std::vector<int16_t> pcm(32768 * 2, 0x1234);
        // 32767 sample frames of 4 bytes are 131068 bytes, one sample frame short of the
        // threshold.
        encoder.Encode({pcm_format::kInt16, 44100, 2, pcm.data(), 32767, 0});
        EXPECT_EQ(FakeLog().frames, 0);
        encoder.Encode({pcm_format::kInt16, 44100, 2, pcm.data(), 1, 0});
        // Silence comes without a data pointer, so the encoder has to supply the 4 zero bytes
        // itself.
        encoder.Encode({pcm_format::kSilence, 44100, 2, nullptr, 1, 0});
        // Frames are taken while 128 KiB wait: 131072 + 4 bytes leave 1 frame of 4608 bytes.
        EXPECT_EQ(FakeLog().frames, 1);
        encoder.Finish();
        const TFakeMPGELog log = FakeLog();
        // (131076 bytes) / 4608 per frame = 28.4: 29 frames, the last padded with zeros.
        EXPECT_EQ(log.frames, 29);
        EXPECT_EQ(log.lastRead, 0);
        const std::vector<uint8_t>& last = *log.lastPCM;
        // 28 full frames take 129024 bytes, which leaves 2052 bytes of input in the last one.
        const size_t used = 131076 - 28 * 4608;
        // Byte 2047 is the high byte of the last real sample, since 0x1234 is stored low byte
        // first.
        EXPECT_EQ(last[used - 5], 0x12);  // the one real sample frame before the silent one
        EXPECT_EQ(last[used - 4], 0);
        EXPECT_EQ(last.back(), 0);
        EXPECT_EQ(log.closes, 1);
        encoder.Finish();  // once only
        EXPECT_EQ(FakeLog().frames, 29);
        // This encoder keeps no frame count of its own and reports 0 even after 29 frames.
        EXPECT_EQ(encoder.GetFrameCount(), 0);
    }
    EXPECT_EQ(out.GetSize(), 29 * 4);
    EXPECT_EQ(FakeLog().ends, 1);
}

TEST_F(TGogoMPEGAudioEncoderTest, FinishWithAFewBytesStillMakesAFrame) {
    TLargeMemoryStream out;
    TGogoMPEGAudioEncoder encoder(&out, kFake, Layer3(32000, 3, 64000));
    std::vector<int16_t> pcm(500, 7);  // 1000 bytes of mono PCM
    // A mono frame is 1152 * 2 = 2304 bytes. These 1000 bytes stay far below the 128 KiB
    // threshold, so the only frame comes from Finish.
    encoder.Encode({pcm_format::kInt16, 32000, 1, pcm.data(), 500, 0});
    encoder.Finish();
    EXPECT_EQ(FakeLog().frames, 1);
    EXPECT_EQ(out.GetSize(), 4);
}

TEST_F(TGogoMPEGAudioEncoderTest, InvalidSettingsCarryTheirCodes) {
    TLargeMemoryStream out;
    // Each row spoils one setting of an otherwise valid configuration, so its code points at that
    // setting: stream type, sample rate, channel mode or bit rate.
    const struct {
        TMPEGAudioEncoder_EncodeConfig config;
        uint32_t code;
    } cases[] = {
        {[] { auto c = Layer3(); c.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2; return c; }(),
         0xD061302C},
        {Layer3(22050), 0xD061302F},
        {Layer3(44100, 4), 0xD061302E},
        {Layer3(44100, 0, 0), 0xD061302D},
        {Layer3(44100, 0, 130000), 0xD061302D},
        {Layer3(44100, 3, 320000), 0xD061302D},  // mono tops out at 160 kbit/s
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        ExpectCode([&] { TGogoMPEGAudioEncoder e(&out, kFake, k.config); }, k.code);
    }
    // No destructor runs for an object whose constructor threw, so the constructor has to leave
    // the use count as it found it.
    EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 0);
}

TEST_F(TGogoMPEGAudioEncoderTest, MissingIncompleteOrRefusingLibraryCannotInitialize) {
    TLargeMemoryStream out;
    for (const char* name : {"", "VrNoSuchEncoder.dll", "VrMPGEIncomplete.dll"}) {
        SCOPED_TRACE(name);
        ExpectCode([&] { TGogoMPEGAudioEncoder e(&out, name, Layer3()); }, 0x8000FFFF,
                   "Could not initialize Gogo engine.");
        EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 0);
    }
    // A setting the library refuses.
    RefuseMode(kMPGEConfigOutputRate);
    // This refusal comes after the library was loaded and initialized, so the constructor must
    // undo more than in the cases above: end the coder, then release the library.
    ExpectCode([&] { TGogoMPEGAudioEncoder e(&out, kFake, Layer3()); }, 0x8000FFFF,
               "Could not initialize Gogo engine.");
    EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 0);
    EXPECT_EQ(FakeLog().ends, 1);  // the refused coder was ended
}

TEST_F(TGogoMPEGAudioEncoderTest, OnlyOneEncoderAtATime) {
    // The library's read and write routines carry no context argument, so they can serve only one
    // current encoder.
    TLargeMemoryStream out1, out2;
    auto first = std::make_unique<TGogoMPEGAudioEncoder>(&out1, kFake, Layer3());
    ExpectCode([&] { TGogoMPEGAudioEncoder second(&out2, kFake, Layer3()); }, 0x8000FFFF,
               "Gogo engine is already in use.\r\rOnly one Gogo engine can be used at a time.");
    // The refused attempt must neither add to the count nor take away the first encoder's hold.
    EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 1);
    // The first still works.
    std::vector<int16_t> pcm(1152 * 2, 1);
    // 1152 stereo sample frames are exactly one frame of 4608 bytes, written when Finish drains
    // the ring, and out2 must stay empty.
    first->Encode({pcm_format::kInt16, 44100, 2, pcm.data(), 1152, 0});
    first->Finish();
    EXPECT_EQ(out1.GetSize(), 4);
    EXPECT_EQ(out2.GetSize(), 0);
    first.reset();
    EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 0);
    // A new encoder can be created once the first is destroyed, so the refusal was not permanent.
    TGogoMPEGAudioEncoder again(&out2, kFake, Layer3());
    EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 1);
}

TEST_F(TGogoMPEGAudioEncoderTest, InputOfAnotherFormatIsRefused) {
    TLargeMemoryStream out;
    TGogoMPEGAudioEncoder encoder(&out, kFake, Layer3());
    std::vector<float> samples(64, 0.5f);
    // Each row differs from the encoder's setup in one field: sample format, rate or channel
    // count. All three give the same code.
    const TMPEGAudioEncoder_PCMBufferInfo bad[] = {
        {pcm_format::kFloat32, 44100, 2, samples.data(), 32, 0},
        {pcm_format::kInt16, 48000, 2, samples.data(), 32, 0},
        {pcm_format::kInt16, 44100, 1, samples.data(), 32, 0},
    };
    for (const auto& b : bad) {
        ExpectCode([&] { encoder.Encode(b); }, 0xD0613030);
    }
    TMPEGAudioEncoder_SupportInfo info;
    TGogoMPEGAudioEncoder::GetSupportInfo(info);
    // The masks have one bit per value: bit 2 stands for stream type 2, layer III, and 0x0F covers
    // channel modes 0 to 3.
    EXPECT_EQ(info.StreamTypes, 1u << 2);
    EXPECT_EQ(info.SampleRates, (std::vector<int32_t>{32000, 44100, 48000}));
    EXPECT_EQ(info.ChannelModes, 0x0Fu);
    EXPECT_EQ(info.CRCMode, 2);
    EXPECT_EQ(info.EmphasisTypes, 0u);
}

TEST_F(TGogoMPEGAudioEncoderTest, RoutinesWithoutACurrentEncoder) {
    uint8_t buffer[8] = {};
    // The static routines are called here while no encoder exists, so they have to check for a
    // current one before using it. Reading reports the lack with its own code, while writing
    // returns success.
    EXPECT_EQ(TGogoMPEGAudioEncoder::GogoReadPCM(buffer, 8), kMPGERoutineNoEncoder);
    EXPECT_EQ(TGogoMPEGAudioEncoder::GogoWriteFrames(buffer, 8), kMPGERoutineOk);
}

}  // namespace
