// The MPGE_ library over libmp3lame, driven through its exports as the binding drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/mpge/MPGE.h"
#include "platform/win32/Windows.h"

namespace {

// SetUp fills these from GetProcAddress. They point into the loaded module, so they are valid only
// until FreeLibrary.
struct Entries {
    HMODULE module = nullptr;
    TMPGEInitializeWork initializeWork;
    TMPGESetConfigure setConfigure;
    TMPGEGetConfigure getConfigure;
    TMPGEDetectConfigure detectConfigure;
    TMPGEProcessFrame processFrame;
    TMPGECloseCoder closeCoder;
    TMPGEEndCoder endCoder;
    TMPGEGetVersion getVersion;
};

// What the routines work on.
struct Feed {
    int32_t channels = 2;
    // Counts single 16-bit values over all channels, so a stereo frame advances it by two.
    int64_t sample = 0;
    int32_t readResult = kMPGERoutineOk;
    int32_t writeResult = kMPGERoutineOk;
    std::vector<uint8_t> coded;
} g_feed;

// The length is in bytes. The integer division by channels comes before the conversion to double,
// so values 0 and 1 of a stereo stream are both time 0 and the two sides match. The tone is
// computed for 44100 Hz whatever rate is configured, and the buffer is filled even when readResult
// reports a failure.
int32_t ReadTone(void* buffer, int32_t length) {
    auto* out = static_cast<int16_t*>(buffer);
    for (int32_t i = 0; i < length / 2; ++i) {
        out[i] = static_cast<int16_t>(
            12000 * std::sin(2 * M_PI * 440 * static_cast<double>(g_feed.sample++ / g_feed.channels) /
                             44100));
    }
    return g_feed.readResult;
}

// A chunk is kept only when the result is success; a failing call leaves the coded bytes as they
// were.
int32_t Collect(const void* buffer, int32_t length) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (g_feed.writeResult == kMPGERoutineOk) g_feed.coded.insert(g_feed.coded.end(), in, in + length);
    return g_feed.writeResult;
}

class MPGEAdapterTest : public testing::Test {
  protected:
    void SetUp() override {
        e_.module = LoadLibraryA("VrMPGE.dll");
        ASSERT_NE(e_.module, nullptr);
        auto get = [&](const char* name) { return GetProcAddress(e_.module, name); };
        e_.initializeWork = reinterpret_cast<TMPGEInitializeWork>(get("MPGE_initializeWork"));
        e_.setConfigure = reinterpret_cast<TMPGESetConfigure>(get("MPGE_setConfigure"));
        e_.getConfigure = reinterpret_cast<TMPGEGetConfigure>(get("MPGE_getConfigure"));
        e_.detectConfigure = reinterpret_cast<TMPGEDetectConfigure>(get("MPGE_detectConfigure"));
        e_.processFrame = reinterpret_cast<TMPGEProcessFrame>(get("MPGE_processFrame"));
        e_.closeCoder = reinterpret_cast<TMPGECloseCoder>(get("MPGE_closeCoder"));
        e_.endCoder = reinterpret_cast<TMPGEEndCoder>(get("MPGE_endCoder"));
        e_.getVersion = reinterpret_cast<TMPGEGetVersion>(get("MPGE_getVersion"));
        ASSERT_NE(get("MPGE_getUnitStates"), nullptr);
        // The routines get no context argument, so their state is global and has to be reset for
        // each test.
        g_feed = Feed{};
        ASSERT_EQ(e_.initializeWork(), kMPGENoError);
    }
    void TearDown() override {
        // The endCoder pointer leads into the module, so the call must come before the module is
        // freed.
        e_.endCoder();
        FreeLibrary(e_.module);
    }

    // The binding's settings for a stream.
    void Configure(int32_t rate, uintptr_t mode, int32_t kbps, int32_t channels) {
        // The library receives the address of this record as an integer. As a member it outlives
        // the call and stays in place until the test is over.
        input_ = {ReadTone, -1, 16, rate, channels};
        g_feed.channels = channels;
        // An ASSERT that fails in here returns from Configure only; the test that called it goes
        // on.
        ASSERT_EQ(e_.setConfigure(kMPGEConfigInput, kMPGEInputUserFunction,
                                  reinterpret_cast<uintptr_t>(&input_)), kMPGENoError);
        ASSERT_EQ(e_.setConfigure(kMPGEConfigOutput, kMPGEOutputUserFunction,
                                  reinterpret_cast<uintptr_t>(&Collect)), kMPGENoError);
        ASSERT_EQ(e_.setConfigure(26, 0, 0), kMPGENoError);  // unknown numbers are accepted
        ASSERT_EQ(e_.setConfigure(kMPGEConfigChannelMode, mode, 0), kMPGENoError);
        ASSERT_EQ(e_.setConfigure(kMPGEConfigBitRate, kbps, 0), kMPGENoError);
        ASSERT_EQ(e_.setConfigure(kMPGEConfigInputRate, rate, 0), kMPGENoError);
        ASSERT_EQ(e_.setConfigure(kMPGEConfigOutputRate, rate, 0), kMPGENoError);
    }

    Entries e_;
    TMPGEInputDescription input_{};
};

TEST_F(MPGEAdapterTest, CodesFramesThroughTheRoutinesAndFlushesOnClose) {
    Configure(44100, kMPGEModeStereo, 128, 2);
    ASSERT_EQ(e_.detectConfigure(), kMPGENoError);
    int32_t samples = 0;
    ASSERT_EQ(e_.getConfigure(kMPGEConfigFrameSamples, &samples), kMPGENoError);
    EXPECT_EQ(samples, 1152);
    EXPECT_NE(e_.getConfigure(99, &samples), kMPGENoError);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(e_.processFrame(), kMPGENoError);
    EXPECT_EQ(g_feed.sample, 40 * 1152 * 2);  // exactly one frame of PCM per call
    // The coder's output lags behind its input, so the size is noted here and its growth shows
    // that closeCoder writes out what was held back.
    const size_t beforeClose = g_feed.coded.size();
    EXPECT_GT(beforeClose, 0u);
    ASSERT_EQ(e_.closeCoder(), kMPGENoError);
    EXPECT_GT(g_feed.coded.size(), beforeClose);
    // MPEG-1 layer III without CRC, 128 kbit/s (index 9), 44.1 kHz (index 0).
    ASSERT_GE(g_feed.coded.size(), 4u);
    EXPECT_EQ(g_feed.coded[0], 0xFF);
    EXPECT_EQ(g_feed.coded[1], 0xFB);
    EXPECT_EQ(g_feed.coded[2] >> 4, 9);
    EXPECT_EQ((g_feed.coded[2] >> 2) & 3, 0);
    // 417 or 418 bytes a frame at this rate: 40 frames and the flushed ones.
    EXPECT_NEAR(static_cast<double>(g_feed.coded.size()) / 417.96, 41, 2);
    TMPGEVersion version{};
    EXPECT_EQ(e_.getVersion(&version), kMPGENoError);
    EXPECT_EQ(version.Major, 1);
}

TEST_F(MPGEAdapterTest, RefusesSettingsItCannotKeep) {
    TMPGEInputDescription input{ReadTone, -1, 16, 44100, 2};
    // The description itself is complete; it is the second argument, 1, that is refused.
    EXPECT_NE(e_.setConfigure(kMPGEConfigInput, 1, reinterpret_cast<uintptr_t>(&input)),
              kMPGENoError);
    EXPECT_NE(e_.setConfigure(kMPGEConfigInput, kMPGEInputUserFunction, 0), kMPGENoError);
    EXPECT_NE(e_.setConfigure(kMPGEConfigChannelMode, 3, 0), kMPGENoError);
    EXPECT_NE(e_.setConfigure(kMPGEConfigEmphasis, 2, 0), kMPGENoError);
    EXPECT_NE(e_.detectConfigure(), kMPGENoError);  // no routines yet

    const struct {
        const char* name;
        int32_t rate;
        uintptr_t mode;
        int32_t kbps;
        int32_t channels;
    } cases[] = {
        {"mono mode with two channels", 44100, kMPGEModeMono, 128, 2},
        {"stereo mode with one channel", 44100, kMPGEModeStereo, 128, 1},
        {"no such layer III rate", 44100, kMPGEModeStereo, 130, 2},
        {"not an MPEG-1 sample rate", 22050, kMPGEModeStereo, 64, 2},
    };
    // The setters accept all of these values, and detectConfigure is where the combination is
    // judged. Each case spoils one thing: 64 kbit/s does exist in MPEG-1 layer III, so the last
    // one fails on its sample rate.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(e_.initializeWork(), kMPGENoError);
        Configure(k.rate, k.mode, k.kbps, k.channels);
        EXPECT_NE(e_.detectConfigure(), kMPGENoError);
        EXPECT_NE(e_.processFrame(), kMPGENoError);  // nothing is open
    }
}

TEST_F(MPGEAdapterTest, RoutineFailuresComeBackFromProcessFrame) {
    Configure(32000, kMPGEModeMono, 64, 1);
    ASSERT_EQ(e_.detectConfigure(), kMPGENoError);
    EXPECT_NE(e_.setConfigure(kMPGEConfigBitRate, 96, 0), kMPGENoError);  // already open
    g_feed.readResult = kMPGERoutineShort;
    EXPECT_EQ(e_.processFrame(), kMPGEInternalError);
    g_feed.readResult = kMPGERoutineNoEncoder;
    // A failed read does not close the coder: the same open coder reports the next result code
    // here and encodes again further down.
    EXPECT_EQ(e_.processFrame(), kMPGEEndOfInput);
    g_feed.readResult = kMPGERoutineOk;
    g_feed.writeResult = kMPGERoutineShort;
    int32_t result = kMPGENoError;
    // The write routine matters only when there are coded bytes, and the coder may take in several
    // frames before its first output. The loop allows ten calls and stops at the first failure.
    for (int i = 0; i < 10 && result == kMPGENoError; ++i) result = e_.processFrame();
    EXPECT_EQ(result, kMPGEInternalError);  // once the coder hands out bytes
}

}  // namespace
