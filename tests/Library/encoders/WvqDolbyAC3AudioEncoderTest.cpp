// The AC-3 sound plug-in binding and its encoder: open parameters, framing, pass-through, errors,
// the use count and the remembered load failure. A recording stand-in plays the plug-in, except
// where the real one (over libavcodec) is named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Library/encoders/WvqDolbyAC3AudioEncoder.h"
#include "Library/stream/LargeMemoryStream.h"
#include "platform/win32/Windows.h"

namespace {

// Runs the encoder against a plug-in DLL that records what it is given, so a test can check both
// the bytes in the output stream and the calls that reached the plug-in. The DLL name is
// process-wide state and has to be set before an encoder is constructed. The fixture sets it,
// keeps a module reference of its own so the record outlives the encoders, and puts the default
// name back afterwards. A test then feeds an encoder, reads the record through FakeLog and
// compares; failures are provoked through FakeControl.
constexpr const char* kFake = "VrSoundFake.dll";

// The DLL fills this struct through an untyped export, so field order and types must match on both
// sides. The two vectors are held by pointer: copying the log does not copy them, and a later
// encode can change what they show.
struct TFakeSoundLog {
    TSoundPluginEncodeParams params;
    const std::vector<int32_t>* encodeBytes;
    const std::vector<int16_t>* lastPCM;
    int32_t opens;
    int32_t closes;
};

HMODULE g_fake = nullptr;

TFakeSoundLog FakeLog() {
    TFakeSoundLog log{};
    reinterpret_cast<void (*)(TFakeSoundLog*)>(GetProcAddress(g_fake, "FakeSound_GetLog"))(&log);
    return log;
}

// The arguments make the plug-in refuse to open, or fail while encoding. The call also restarts
// the counters, which the tests that expect exact open counts rely on.
void FakeControl(bool failOpen, bool shortEncode) {
    reinterpret_cast<void (*)(bool, bool)>(GetProcAddress(g_fake, "FakeSound_Control"))(
        failOpen, shortEncode);
}

TMPEGAudioEncoder_EncodeConfig AC3(int32_t rate = 44100, uint8_t mode = 0,
                                   int32_t bitRate = 192000) {
    TMPEGAudioEncoder_EncodeConfig c{};
    c.StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
    c.SampleRate = rate;
    c.ChannelMode = mode;
    c.BitsPerSample = 16;
    c.BitRate = bitRate;
    return c;
}

// Only E is caught. An exception of another type leaves this helper and is reported by gtest as a
// failure, so the template argument is part of what is tested. Without a message only the code is
// compared.
template <typename E = EMPEGAudioEncoderError>
void ExpectCode(const std::function<void()>& f, uint32_t code, const char* message = nullptr) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        if (message != nullptr) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

// The result points into samples without copying them, so the vector must live until Encode
// returns. A frame here is one sample per channel: 1536 stereo frames need 3072 values.
TMPEGAudioEncoder_PCMBufferInfo PCM(const std::vector<int16_t>& samples, int32_t frames,
                                    int32_t rate = 44100, int32_t channels = 2) {
    return {pcm_format::kInt16, rate, channels, samples.data(), frames, 0};
}

class TWvqDolbyAC3AudioEncoderTest : public testing::Test {
  protected:
    void SetUp() override {
        SetSoundPluginFileName(kFake);
        // This extra reference keeps the DLL and its log in memory after the last encoder has
        // released the plug-in; closes can then still be read.
        g_fake = LoadLibraryA(kFake);
        ASSERT_NE(g_fake, nullptr);
        FakeControl(false, false);
    }
    void TearDown() override {
        // The encoders are locals of the test body and are gone by now, so a count other than zero
        // means that a use was not given back.
        EXPECT_EQ(SoundPluginUsers(), 0);
        FreeLibrary(g_fake);
        // The name outlives the fixture, and the test of the built plug-in asserts the default
        // one, whatever order the tests run in.
        SetSoundPluginFileName(kSoundPluginDefaultFileName);
    }
};

TEST_F(TWvqDolbyAC3AudioEncoderTest, OpenParametersFollowTheConfiguration) {
    const struct {
        TMPEGAudioEncoder_EncodeConfig config;
        TSoundPluginEncodeParams params;
    } cases[] = {
        {AC3(44100, 0, 192000), {2, 10, 1, 0, 0, 262144}},
        {AC3(48000, 3, 64000), {1, 4, 0, 0, 0, 262144}},
        {AC3(32000, 2, 448000), {0, 15, 2, 0, 0, 262144}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.params.BitRateIndex);
        // The fixture keeps the DLL loaded across passes, so without this restart the open count
        // would reach 2 on the second pass.
        FakeControl(false, false);
        TLargeMemoryStream out;
        TWvqDolbyAC3AudioEncoder encoder(&out, k.config);
        const TSoundPluginEncodeParams p = FakeLog().params;
        EXPECT_EQ(std::memcmp(&p, &k.params, sizeof p), 0);
        EXPECT_EQ(FakeLog().opens, 1);
        // A frame covers 1536 samples per channel, so 48000 Hz gives 31.25 frames per second and
        // 44100 Hz gives 28.7109375.
        EXPECT_DOUBLE_EQ(static_cast<double>(encoder.GetFrameRate()), k.config.SampleRate / 1536.0);
        // The plug-in's own table names the same rate for the index.
        EXPECT_EQ(kSoundPluginAC3BitRatesKbps[k.params.ChannelCoding == 1 ? 0 : 1]
                                             [k.params.BitRateIndex] * 1000,
                  k.config.BitRate);
        EXPECT_EQ(SoundPluginUsers(), 1);
    }
}

TEST_F(TWvqDolbyAC3AudioEncoderTest, PCMIsCutIntoFramesAndTheLastIsPaddedWithSilence) {
    TLargeMemoryStream out;
    TWvqDolbyAC3AudioEncoder encoder(&out, AC3());
    // 4708 sample frames make three full AC-3 frames and leave 100 over.
    const int32_t total = 1536 * 3 + 100;
    std::vector<int16_t> pcm(static_cast<size_t>(total) * 2);
    // The values run from 1 to 1000 and are never zero, so padding cannot be mistaken for input.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i % 1000 + 1);
    // Pieces of 1000 do not line up with 1536, so samples must be carried between calls. After two
    // pieces one frame is out and 464 samples wait; after the last piece, of 708, three are out
    // and 100 wait.
    for (int32_t done = 0; done < total; done += 1000) {
        const int32_t n = std::min(1000, total - done);
        // The piece is destroyed at the end of each pass, so the encoder needs its own copy of
        // whatever it has not yet encoded.
        std::vector<int16_t> piece(pcm.begin() + done * 2, pcm.begin() + (done + n) * 2);
        encoder.Encode(PCM(piece, n));
    }
    EXPECT_EQ(encoder.GetFrameCount(), 3);
    encoder.Finish();
    // A second Finish must change nothing: the count stays at 4 and the plug-in is closed once.
    encoder.Finish();
    EXPECT_EQ(encoder.GetFrameCount(), 4);
    const TFakeSoundLog log = FakeLog();
    // Each call gets a full frame of 1536 samples, two channels and two bytes, 6144 bytes in all,
    // including the padded one.
    EXPECT_EQ(*log.encodeBytes, std::vector<int32_t>(4, 1536 * 4));
    const std::vector<int16_t>& last = *log.lastPCM;
    // The 100 left-over stereo frames fill values 0 to 199 of the last buffer, and silence starts
    // at 200.
    EXPECT_EQ(last[199], pcm[1536 * 3 * 2 + 199]);
    EXPECT_EQ(last[200], 0);
    EXPECT_EQ(last.back(), 0);
    EXPECT_EQ(log.closes, 1);
    // The recording plug-in returns two bytes per frame, so four frames give eight.
    EXPECT_EQ(out.GetSize(), 8);
}

TEST_F(TWvqDolbyAC3AudioEncoderTest, AnEncoderWithoutAudioStillWritesOneSilentFrame) {
    TLargeMemoryStream out;
    TWvqDolbyAC3AudioEncoder encoder(&out, AC3(48000, 3, 96000));
    encoder.Finish();
    EXPECT_EQ(encoder.GetFrameCount(), 1);
    // Mode 3 is mono, so a frame is 1536 samples of two bytes, 3072 bytes.
    EXPECT_EQ(*FakeLog().encodeBytes, std::vector<int32_t>{1536 * 2});
    EXPECT_EQ(*FakeLog().lastPCM, std::vector<int16_t>(1536, 0));
}

TEST_F(TWvqDolbyAC3AudioEncoderTest, SilenceAndFloatInput) {
    TLargeMemoryStream out;
    TWvqDolbyAC3AudioEncoder encoder(&out, AC3(48000, 3, 96000));
    // Exactly one mono frame, so Encode passes it on at once and the log can be read without
    // Finish.
    std::vector<float> samples(1536, 0.5f);
    samples[0] = -1.0f;
    samples[1535] = 2.0f;
    encoder.Encode({pcm_format::kFloat32, 48000, 1, samples.data(), 1536, 0});
    // Copied because the next Encode replaces what the log points to.
    const std::vector<int16_t> first = *FakeLog().lastPCM;
    // Floats are scaled by 32768 and clamped: -1.0 gives -32768, 0.5 gives 16384, and 2.0 would
    // give 65536 but stops at 32767.
    EXPECT_EQ(first[0], -32768);
    EXPECT_EQ(first[1], 16384);
    EXPECT_EQ(first[1535], 32767);
    // Silence carries no samples, so the null pointer is allowed with a frame count above zero.
    encoder.Encode({pcm_format::kSilence, 48000, 1, nullptr, 1536, 0});
    EXPECT_EQ(*FakeLog().lastPCM, std::vector<int16_t>(1536, 0));
    encoder.Encode({pcm_format::kInt16, 48000, 1, nullptr, 0, 0});  // nothing to do
    EXPECT_EQ(encoder.GetFrameCount(), 2);
}

TEST_F(TWvqDolbyAC3AudioEncoderTest, ReadyFramesPassThroughAfterAFlush) {
    TLargeMemoryStream out;
    TWvqDolbyAC3AudioEncoder encoder(&out, AC3());
    std::vector<int16_t> pcm(200, 3);
    // Only 100 samples are waiting. They have to be padded and written before the ready frames, or
    // the audio would come out in the wrong order.
    encoder.Encode(PCM(pcm, 100));
    const std::vector<uint8_t> ready(3000, 0xAB);
    // 3072 samples are two frames of 1536. The 3000 bytes go to the stream unchanged and do not
    // reach the plug-in.
    encoder.Encode({pcm_format::kAC3Frames, 44100, 2, ready.data(), 3072, 3000});
    EXPECT_EQ(encoder.GetFrameCount(), 3);  // the flushed frame and two passed through
    EXPECT_EQ(FakeLog().closes, 1);
    EXPECT_EQ(out.GetSize(), 2 + 3000);
    // Bytes 0 and 1 belong to the flushed frame, so the ready data starts at 2.
    EXPECT_EQ(out.Memory()[2], 0xAB);
    // The same bytes are refused when they claim 1000 samples, which is not a whole number of
    // frames. The final count of 4 shows that the refused call added nothing.
    ExpectCode([&] {
        encoder.Encode({pcm_format::kAC3Frames, 44100, 2, ready.data(), 1000, 3000});
    }, 0xD0613030);
    // The next PCM opens the plug-in encoder again.
    encoder.Encode(PCM(pcm, 100));
    EXPECT_EQ(FakeLog().opens, 2);
    encoder.Finish();
    EXPECT_EQ(encoder.GetFrameCount(), 4);
}

TEST_F(TWvqDolbyAC3AudioEncoderTest, InvalidSettingsAndRequestsCarryTheirCodes) {
    TLargeMemoryStream out;
    auto layer2 = AC3();
    layer2.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    ExpectCode<EWvqDolbyAC3AudioEncoderError>([&] { TWvqDolbyAC3AudioEncoder e(&out, layer2); },
                                              0xD061302C);
    ExpectCode([&] { TWvqDolbyAC3AudioEncoder e(&out, AC3(22050)); }, 0xD061302F);
    // Mode 1 is the one gap among modes 0 to 3, matching the clear bit 1 in the ChannelModes
    // support mask; 9 lies beyond the range.
    for (uint8_t mode : {1, 9}) {
        ExpectCode<EWvqDolbyAC3AudioEncoderError>(
            [&] { TWvqDolbyAC3AudioEncoder e(&out, AC3(44100, mode)); }, 0xD061302E);
    }
    // The bit rate is judged together with the channel mode: mono has its own row of rates, and
    // 320000 is refused there.
    for (auto config : {AC3(44100, 0, 100000), AC3(44100, 3, 320000), AC3(44100, 0, 0)}) {
        ExpectCode<EWvqDolbyAC3AudioEncoderError>(
            [&] { TWvqDolbyAC3AudioEncoder e(&out, config); }, 0xD061302D);
    }
    // None of the refused constructors may leave a use of the plug-in behind.
    EXPECT_EQ(SoundPluginUsers(), 0);

    TWvqDolbyAC3AudioEncoder encoder(&out, AC3());
    std::vector<int16_t> pcm(64);
    // Each buffer differs from the configured format in one respect: rate, channel count or sample
    // type.
    for (const auto& bad : {PCM(pcm, 16, 48000), PCM(pcm, 16, 44100, 1),
                            TMPEGAudioEncoder_PCMBufferInfo{pcm_format::kUInt8, 44100, 2,
                                                            pcm.data(), 16, 0}}) {
        ExpectCode<EWvqDolbyAC3AudioEncoderError>([&] { encoder.Encode(bad); }, 0xD0613030);
    }
}

TEST_F(TWvqDolbyAC3AudioEncoderTest, PluginFailuresCarryTheirTexts) {
    TLargeMemoryStream out;
    FakeControl(true, false);
    ExpectCode<EWvqDolbyAC3AudioEncoderError>([&] { TWvqDolbyAC3AudioEncoder e(&out, AC3()); },
                                              0x8000FFFF,
                                              "Could not initialize Dolby Digital encoder.");
    // No destructor runs for an object whose constructor threw, so the constructor itself has to
    // give its use back.
    EXPECT_EQ(SoundPluginUsers(), 0);
    FakeControl(false, true);
    TWvqDolbyAC3AudioEncoder encoder(&out, AC3());
    // A whole frame is needed here; a shorter input would only be buffered and the plug-in would
    // not be called.
    std::vector<int16_t> pcm(1536 * 2);
    ExpectCode<EWvqDolbyAC3AudioEncoderError>([&] { encoder.Encode(PCM(pcm, 1536)); },
                                              0x8000FFFF, "An error occurred while encoding.");
}

TEST_F(TWvqDolbyAC3AudioEncoderTest, EncodersShareThePluginUnderAUseCount) {
    TLargeMemoryStream out1, out2;
    // Held by pointer so that each encoder's life can be ended separately and the count watched at
    // every step.
    auto first = std::make_unique<TWvqDolbyAC3AudioEncoder>(&out1, AC3());
    auto second = std::make_unique<TWvqDolbyAC3AudioEncoder>(&out2, AC3(48000, 3, 64000));
    EXPECT_EQ(SoundPluginUsers(), 2);
    first.reset();
    EXPECT_EQ(SoundPluginUsers(), 1);
    second.reset();
    EXPECT_EQ(SoundPluginUsers(), 0);

    TMPEGAudioEncoder_SupportInfo info;
    TWvqDolbyAC3AudioEncoder::GetSupportInfo(info);
    EXPECT_EQ(info.StreamTypes, 1u << 3);
    EXPECT_EQ(info.SampleRates, (std::vector<int32_t>{32000, 44100, 48000}));
    // Bits 0, 2 and 3 stand for the accepted channel modes of the same numbers.
    EXPECT_EQ(info.ChannelModes, 0b1101u);
    EXPECT_TRUE(info.BitsPerSample.empty());
    EXPECT_EQ(info.PrivateMode, 2);
}

// Names a broken plug-in, tries an encoder, then names a working one and tries again; exits 0
// when both failed and the working one was never loaded.
[[noreturn]] void RememberedFailureChild(const char* broken) {
    TLargeMemoryStream out;
    SetSoundPluginFileName(broken);
    bool failedFirst = false, failedAgain = false;
    try {
        TWvqDolbyAC3AudioEncoder e(&out, AC3());
    } catch (const EWvqDolbyAC3AudioEncoderError& e) {
        failedFirst = e.ErrorCode() == 0x8000FFFF;
    }
    // Renaming does not clear the remembered failure, so even this loadable plug-in must be
    // refused.
    SetSoundPluginFileName(kFake);
    try {
        TWvqDolbyAC3AudioEncoder e(&out, AC3());
    } catch (const EWvqDolbyAC3AudioEncoderError&) {
        failedAgain = true;
    }
    std::exit(failedFirst && failedAgain && SoundPluginFailed() && SoundPluginUsers() == 0 ? 0 : 1);
}

// A failed load is remembered until the program ends; each case runs in a child process.
TEST(TWvqDolbyAC3AudioEncoderDeathTest, AFailedLoadIsRememberedUntilExit) {
    // In this style the child starts the test program afresh, so each name meets a process with no
    // earlier load. Run in the parent, the remembered failure would break every later test that
    // needs an encoder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* broken : {"VrNoSuchPlugin.dll", "VrSoundIncomplete.dll"}) {
        SCOPED_TRACE(broken);
        EXPECT_EXIT(RememberedFailureChild(broken), testing::ExitedWithCode(0), "");
    }
}

TEST(TWvqDolbyAC3AudioEncoderPluginTest, TheBuiltPluginMakesAC3Frames) {
    ASSERT_EQ(GetSoundPluginFileName(), "VrSoundAC3.dll");
    TLargeMemoryStream out;
    {
        TWvqDolbyAC3AudioEncoder encoder(&out, AC3(48000, 0, 192000));
        // The table is read while the encoder is alive, because its use keeps the plug-in loaded
        // and the entry pointers valid.
        TSoundPluginTable table;
        GetSoundPluginTable(table);
        EXPECT_NE(table.ShowAbout, nullptr);
        EXPECT_NE(table.DecodeOpen, nullptr);
        // The decoding entries are offered but refuse.
        EXPECT_EQ(table.DecodeOpen("x", 0), 0u);
        EXPECT_LT(table.GetPluginStatus(0), 0);
        // One sample frame beyond two full AC-3 frames, so Finish has to pad a third.
        std::vector<int16_t> pcm((1536 * 2 + 1) * 2);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 97) % 20000);
        encoder.Encode(PCM(pcm, 1536 * 2 + 1, 48000));
        encoder.Finish();
        EXPECT_EQ(encoder.GetFrameCount(), 3);
    }
    // 192 kbit/s at 48 kHz: 768-byte frames, each starting with the sync word.
    ASSERT_EQ(out.GetSize(), 3 * 768);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.Memory()[i * 768], 0x0B);
        EXPECT_EQ(out.Memory()[i * 768 + 1], 0x77);
    }
    EXPECT_EQ(SoundPluginUsers(), 0);
}

}  // namespace
