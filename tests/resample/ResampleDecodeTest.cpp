// The decode family's contract without an outside encoder: ring limits, empty reads, formats
// before any PCM, refused data and calls on an empty context.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DecodeTestSupport.h"

namespace resample_test {
namespace {

// A context built over a few bytes and not yet run, so nothing reads its input ring.
class IdleDecode : public ::testing::Test {
  protected:
    // The last argument takes the bytes as MPEG audio, so four bytes are enough to build on; the 0
    // before it selects the grab sink. No test of this fixture calls Run, so what is posted stays
    // in the input ring.
    void SetUp() override {
        const DecodeInitArgs args{&context_, head_, sizeof head_, 0, 1};
        ASSERT_EQ(DS_Decode_Init(&args), 1);
    }
    // Runs even when the ASSERT in SetUp fails.
    void TearDown() override { EXPECT_EQ(DS_Decode_Exit(&context_, 0), 1); }

    uint8_t head_[4] = {0xFF, 0xFD, 0x90, 0x00};
    DecodeContext context_{};
};

TEST_F(IdleDecode, PostingBeyondTheInputRingStopsAtItsSize) {
    const std::vector<uint8_t> data(300000, 0x55);
    int32_t posted = -1;
    // The call reports 1 although it took only part of the data; posted alone tells how much went
    // in, and DecodeAll advances by that count.
    EXPECT_EQ(DS_Decode_PostDataStream(&context_, data.data(), static_cast<int32_t>(data.size()),
                                       &posted),
              1);
    EXPECT_EQ(posted, 262144);
    // A full ring is no error either: the result is still 1, with a count of 0.
    EXPECT_EQ(DS_Decode_PostDataStream(&context_, data.data(), 10, &posted), 1);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(DS_Decode_GetFilterStatus(&context_), 1);
}

TEST_F(IdleDecode, EmptyOutputAnswersAtOnceAndFormatIsUnknown) {
    uint8_t buffer[256];
    // Starts at -1 so that the 0 below proves the call wrote the count.
    int32_t received = -1;
    EXPECT_EQ(DS_Decode_GetPCMData(&context_, buffer, sizeof buffer, &received), 1);
    EXPECT_EQ(received, 0);
    // -1 means a built graph whose format is not known yet; an emptied context answers 0 for its
    // channels instead.
    EXPECT_EQ(DS_Decode_GetChannels(&context_), -1);
    EXPECT_EQ(DS_Decode_GetSampleRate(&context_), -1);
    EXPECT_EQ(DS_Decode_GetSampleBits(&context_), -1);
    EXPECT_EQ(DS_Decode_GetFilterStatus(&context_), 0);
    EXPECT_EQ(DS_Decode_WaitFor(&context_, 10), 0);
}

TEST_F(IdleDecode, ContextNamesItsPartsWithTheRightSink) {
    EXPECT_NE(context_.grabFilter, nullptr);
    EXPECT_EQ(context_.ripFilter, nullptr);
    EXPECT_NE(context_.graph, nullptr);
    EXPECT_NE(context_.inputRing, nullptr);
    EXPECT_NE(context_.outputRing, nullptr);
    EXPECT_NE(context_.dataCopy, head_);  // a copy, not the caller's bytes
    EXPECT_EQ(context_.reserved, nullptr);
}

TEST(ResampleDecode, UnrecognisedDataWithoutTheMpegSwitchBuildsNothing) {
    DecodeContext context;
    // Filled with a pattern so that the comparison below passes only if the refused Init itself
    // clears the whole context.
    std::memset(&context, 0x77, sizeof context);
    // The length matters: 20000 zero bytes are refused, while 1000 of them still build a graph in
    // a later test.
    const std::vector<uint8_t> noise(20000, 0x00);
    const DecodeInitArgs args{&context, noise.data(), static_cast<int32_t>(noise.size()), 0, 0};
    EXPECT_EQ(DS_Decode_Init(&args), 0);
    const DecodeContext empty{};
    EXPECT_EQ(std::memcmp(&context, &empty, sizeof context), 0);
    // Every call on the emptied context is answered without touching anything.
    EXPECT_EQ(DS_Decode_Run(&context), 0);
    EXPECT_EQ(DS_Decode_Pause(&context), 0);
    EXPECT_EQ(DS_Decode_Stop(&context), 0);
    EXPECT_EQ(DS_Decode_GetFilterStatus(&context), -1);
    EXPECT_EQ(DS_Decode_GetChannels(&context), 0);
    int32_t n = -1;
    uint8_t b[4];
    EXPECT_EQ(DS_Decode_GetPCMData(&context, b, 4, &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(DS_Decode_PostDataStream(&context, b, 4, &n), 1);
    EXPECT_EQ(DS_Decode_WaitFor(&context, 0), 0);
    EXPECT_EQ(DS_Decode_Exit(&context, 1), 1);
}

TEST(ResampleDecode, GarbageTakenAsMpegAudioEndsWithoutPcm) {
    std::vector<uint8_t> garbage(50000);
    // 131 is odd, so each run of 256 bytes holds every byte value once: 7, 138, 13 and so on, the
    // same on every run.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    const DecodedAudio got = DecodeAll(garbage, true);
    EXPECT_TRUE(got.built);
    EXPECT_TRUE(got.pcm.empty());
}

TEST(ResampleDecode, ShortUnrecognisedBlockIsLeftForTheStreamToResolve) {
    const std::vector<uint8_t> zeros(1000, 0x00);
    const DecodedAudio got = DecodeAll(zeros, false);
    EXPECT_TRUE(got.built);
    EXPECT_TRUE(got.pcm.empty());
    // The graph ran to its end without finding a stream, so the format stays unknown.
    EXPECT_EQ(got.channels, -1);
}

TEST(ResampleDecode, RunPauseRunAndStopAreAccepted) {
    std::vector<uint8_t> none(16, 0);
    DecodeContext context{};
    // The 1 before the MPEG switch selects the rip sink, so grabFilter stays null here.
    const DecodeInitArgs args{&context, none.data(), 16, 1, 1};
    ASSERT_EQ(DS_Decode_Init(&args), 1);
    EXPECT_NE(context.ripFilter, nullptr);
    EXPECT_EQ(context.grabFilter, nullptr);
    EXPECT_EQ(DS_Decode_Run(&context), 1);
    EXPECT_EQ(DS_Decode_Pause(&context), 1);
    EXPECT_EQ(DS_Decode_Run(&context), 1);
    EXPECT_EQ(DS_Decode_Stop(&context), 1);
    EXPECT_EQ(DS_Decode_Exit(&context, 1), 1);
}

}  // namespace
}  // namespace resample_test
