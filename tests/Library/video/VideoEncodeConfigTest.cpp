/*
 * Checks the step that turns an encode configuration into its derived form: which settings are
 * refused and with which error code, and which are rounded, clamped or filled in. The tests start
 * from one of two accepted base configurations, alter a few fields and pass the result to
 * CheckVideoEncodeConfig, which either throws EMPEGVideoEncoderError or returns the derived values
 * along with a corrected copy of the configuration. Nothing is shared between tests except the two
 * builders, so a change to a builder shifts the starting point of nearly everything here. The last
 * test looks only at a default-constructed configuration.
 */
#include "Library/video/VideoEncodeConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "Library/base/Exceptions.h"
#include "Library/video/QuantiserContext.h"

namespace {

// This base must pass each check and also qualify for the constrained parameters flag. Average and
// maximum rate are equal, and 40,960 is 20 x 2,048, so the buffer size meets the 2 KB multiple
// rule.
TMPEGVideoEncoder_EncodeConfig Mpeg1Vcd() {
    TMPEGVideoEncoder_EncodeConfig c;
    c.StreamType = MPEGVideoEncoder_StreamType_MPEG1;
    c.Width = 352;
    c.Height = 240;
    c.FrameRate = 4;
    c.AspectRatio = 1;
    c.AvgBitRate = 1150000;
    c.MaxBitRate = 1150000;
    c.VBVBufferSize = 40960;
    return c;
}

// The refusal table relies on this base being accepted as it stands, so that an error comes from
// the altered field. Stream type, GOP counts and VBV size stay at their defaults. The interlaced
// mode matters too: switching only the stream type to MPEG-1 is already an error.
TMPEGVideoEncoder_EncodeConfig Mpeg2Dvd() {
    TMPEGVideoEncoder_EncodeConfig c;
    c.Width = 720;
    c.Height = 480;
    c.FrameRate = 4;
    c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Interlace;
    c.AvgBitRate = 6000000;
    c.MaxBitRate = 9000000;
    return c;
}

TEST(VideoEncodeConfigTest, EveryFailedCheckRaisesItsCode) {
    struct Case {
        const char* name;
        std::function<void(TMPEGVideoEncoder_EncodeConfig&)> change;
        uint32_t code;
    };
    // Each change must reach its own check without tripping an earlier one. That is why the MPEG-1
    // rate and DC precision rows also select progressive mode, while the MPEG-1 4:2:2 row can stay
    // interlaced: its format code is expected ahead of the interlace code. Likewise the 50
    // frames/s row shrinks the picture, so that the frame rate and not the sample rate is what
    // fails.
    const Case cases[] = {
        {"half-pel optimisation", [](auto& c) { c.HalfPelOptimisation = true; }, 0xD0613039},
        {"chroma low-pass", [](auto& c) { c.ChromaLowPass = true; }, 0xD061303A},
        {"YUV format 3", [](auto& c) { c.YUVFormat = 3; }, 0xD0613014},
        {"MPEG-1 4:2:2", [](auto& c) { c.StreamType = MPEGVideoEncoder_StreamType_MPEG1; c.YUVFormat = 2; }, 0xD0613014},
        {"chroma matrix", [](auto& c) { c.ChromaMatrixEnable = true; }, 0xD0613037},
        {"width 4", [](auto& c) { c.Width = 4; }, 0xD0613015},
        {"width 4096", [](auto& c) { c.Width = 4096; }, 0xD0613015},
        {"height 481", [](auto& c) { c.Height = 481; }, 0xD0613015},
        {"aspect 0", [](auto& c) { c.AspectRatio = 0; }, 0xD0613017},
        {"MPEG-2 aspect 5", [](auto& c) { c.AspectRatio = 5; }, 0xD0613017},
        {"video format 6", [](auto& c) { c.VideoFormat = 6; }, 0xD0613016},
        {"DC precision 4", [](auto& c) { c.DC_prec = 4; }, 0xD061301F},
        {"MPEG-1 DC precision 1", [](auto& c) { c.StreamType = MPEGVideoEncoder_StreamType_MPEG1; c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive; c.DC_prec = 1; }, 0xD061301F},
        {"frame rate 9", [](auto& c) { c.FrameRate = 9; }, 0xD0613018},
        {"frame rate 0", [](auto& c) { c.FrameRate = 0; }, 0xD0613018},
        {"MPEG-1 interlaced", [](auto& c) { c.StreamType = MPEGVideoEncoder_StreamType_MPEG1; }, 0xD0613019},
        {"pull-down at 25", [](auto& c) { c.FrameRate = 3; c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown; }, 0xD061301A},
        {"inverse pull-down at 25", [](auto& c) { c.FrameRate = 3; c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown; }, 0xD061301B},
        {"MPEG-1 rate too high", [](auto& c) { c.StreamType = MPEGVideoEncoder_StreamType_MPEG1; c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive; c.AvgBitRate = 120000000; }, 0xD061301C},
        {"VBR max below min", [](auto& c) { c.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS; c.MinBitRate = 9400000; }, 0xD061301D},
        {"CQ max below min", [](auto& c) { c.RateControlMode = MPEGVideoEncoder_RateControlMode_CQ; c.MinBitRate = 9400000; }, 0xD061301D},
        {"VBV not a multiple of 2 KB", [](auto& c) { c.VBVBufferSize = 50000; }, 0xD061301E},
        {"VBV below range", [](auto& c) { c.VBVBufferSize = 2048; c.CheckVBVRange = true; }, 0xD061301E},
        {"profile 1", [](auto& c) { c.Profile = 1; }, 0xD0613020},
        {"main profile level 4", [](auto& c) { c.Level = 4; }, 0xD0613020},
        {"main profile 4:2:2", [](auto& c) { c.YUVFormat = 2; }, 0xD0613021},
        {"11-bit DC", [](auto& c) { c.DC_prec = 3; }, 0xD0613022},
        {"50 frames/s", [](auto& c) { c.FrameRate = 6; c.Width = 352; c.Height = 288; }, 0xD0613023},
        {"too wide for main level", [](auto& c) { c.Width = 1920; c.Height = 480; }, 0xD0613024},
        {"sample rate", [](auto& c) { c.Width = 720; c.Height = 576; }, 0xD0613025},
        {"level bit rate", [](auto& c) { c.MaxBitRate = 16000000; c.AvgBitRate = 16000000; }, 0xD0613026},
        {"level VBV", [](auto& c) { c.VBVBufferSize = 240 * 1024; }, 0xD0613027},
        {"alternate rate control", [](auto& c) { c.AlternateRateControl = true; }, 0xD0613035},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TMPEGVideoEncoder_EncodeConfig c = Mpeg2Dvd();
        k.change(c);
        try {
            CheckVideoEncodeConfig(c);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const EMPEGVideoEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), k.code);
            // Only the start is compared, because the thrown text can have arguments filled in
            // further on. For "The bitrate is too high." the 12 characters are "The bitrate " with
            // its trailing space.
            EXPECT_EQ(e.Message().substr(0, 12), EMPEGError(k.code).Message().substr(0, 12));
        }
    }
}

TEST(VideoEncodeConfigTest, MessagesCarryTheirArguments) {
    TMPEGVideoEncoder_EncodeConfig c = Mpeg1Vcd();
    c.AvgBitRate = 120000000;
    try {
        CheckVideoEncodeConfig(c);
        FAIL();
    } catch (const EMPEGVideoEncoderError& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The rate is shown in thousands: 120,000,000 becomes 120000.
        EXPECT_EQ(e.Message().rfind("The bitrate is too high. (120000 kbit/s)", 0), 0u);
    }
    c = Mpeg1Vcd();
    c.VBVBufferSize = 50000;
    try {
        CheckVideoEncodeConfig(c);
        FAIL();
    } catch (const EMPEGVideoEncoderError& e) {
        // 50,000 / 1,024 is 48.8, shown as 48. The closing parenthesis right after KB keeps this
        // from matching the recommended size in the same message.
        EXPECT_NE(e.Message().find("(48 KB)"), std::string::npos) << e.Message();
        // Matched character for character, so this string and the message text have to change
        // together.
        EXPECT_NE(e.Message().find("For MPEG-1, 1150Kbits/s, 29.97fps, the rage needs to be set "
                                   "between 6 KB and 102 KB.(48 KB recommended)"),
                  std::string::npos)
            << e.Message();
    }
}

TEST(VideoEncodeConfigTest, InterlacedGeometryAndBlockTables) {
    const auto d = CheckVideoEncodeConfig(Mpeg2Dvd());
    EXPECT_EQ(d.MBWidth, 45);
    EXPECT_EQ(d.MBHeight, 30);
    EXPECT_EQ(d.MBCount, 1350);
    EXPECT_FALSE(d.ProgressiveSequence);
    EXPECT_TRUE(d.InterlacedCoding);
    EXPECT_EQ(d.BlocksPerMacroblock, 6);
    EXPECT_EQ(d.LumaWidth, 720);
    EXPECT_EQ(d.ChromaWidth, 360);
    EXPECT_EQ(d.ChromaHeight, 240);

    // Macroblock (1, 1): luma origin 16 lines down and 16 samples across.
    const int mb = 1 * 45 + 1;
    const int yOrigin = 16 * 720 + 16;
    // Offsets count samples from the start of one buffer holding luma, then the two chroma planes.
    // For macroblock 46 the luma origin is 11,536, the lower left block starts at 17,296, and the
    // first chroma block at 345,600 + 2,888 = 348,488.
    const int expectFrame[6] = {yOrigin, yOrigin + 8, yOrigin + 8 * 720, yOrigin + 8 * 720 + 8,
                                720 * 480 + 8 * 360 + 8, 720 * 480 + 360 * 240 + 8 * 360 + 8};
    // For field DCT the lower pair of luma blocks starts one line down instead of eight: 11,536 +
    // 720 = 12,256. Stepping by the doubled pitch of 1,440 then keeps each block on lines of one
    // parity.
    const int expectField[6] = {yOrigin, yOrigin + 8, yOrigin + 720, yOrigin + 720 + 8,
                                expectFrame[4], expectFrame[5]};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.FrameBlockOffsets[mb * 6 + i], expectFrame[i]);
        EXPECT_EQ(d.FieldBlockOffsets[mb * 6 + i], expectField[i]);
    }
    EXPECT_EQ(d.BlockFieldPitch[0], 1440);
    EXPECT_EQ(d.BlockFieldPitch[4], 360);  // 4:2:0 chroma is never split into fields
}


TEST(VideoEncodeConfigTest, ConstrainedParametersFlag) {
    auto d = CheckVideoEncodeConfig(Mpeg1Vcd());
    EXPECT_TRUE(d.ConstrainedParameters);
    EXPECT_EQ(d.MBCount, 330);

    TMPEGVideoEncoder_EncodeConfig c = Mpeg1Vcd();
    // Above the 1,856,000 bit/s that MPEG-1 allows for constrained parameters.
    c.AvgBitRate = 2000000;
    EXPECT_FALSE(CheckVideoEncodeConfig(c).ConstrainedParameters);
    c = Mpeg1Vcd();
    c.FixedMaximumFCode = true;  // f_code 7 breaks the constraints
    EXPECT_FALSE(CheckVideoEncodeConfig(c).ConstrainedParameters);
    c = Mpeg1Vcd();
    c.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_Manual;
    EXPECT_FALSE(CheckVideoEncodeConfig(c).ConstrainedParameters);
    EXPECT_FALSE(CheckVideoEncodeConfig(Mpeg2Dvd()).ConstrainedParameters);
}

TEST(VideoEncodeConfigTest, GOPIsShortenedToItsLimit) {
    struct Case {
        int32_t i, p, b, max;
        bool closed;
        int32_t frameRate;
        int32_t expectP, expectB, expectLength;
    };
    const Case cases[] = {
        {1, 5, 2, 6, false, 4, 1, 2, 7},     // 1 x 3 + 1 + 2 = 6; length 6 becomes 7
        {1, 4, 2, 0, false, 4, 4, 2, 15},    // 0 means 1,020
        {1, 4, 2, 0, true, 4, 4, 2, 13},     // closed GOPs carry no trailing B pictures
        {2, 4, 2, 0, false, 4, 4, 2, 30},
        {1, 4, 2, 1, false, 4, 0, 0, 7},
        {1, 1, 3, 3, false, 4, 1, 0, 7},     // P 1 does not drop: B goes instead
        {1, 4, 2, 0, false, 0x20004, 4, 0, 7},  // a frame-rate divisor switches B pictures off
        {0, -1, -1, 2000, false, 4, 0, 0, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.i << " " << k.p << " " << k.b << " max " << k.max);
        TMPEGVideoEncoder_EncodeConfig c = Mpeg2Dvd();
        c.GOP_I_FrameCount = k.i;
        c.GOP_P_FrameCount = k.p;
        c.GOP_B_FrameCount = k.b;
        c.GOP_MaxFrameCount = k.max;
        c.GOP_BitStreamForEdit = k.closed;
        c.FrameRate = k.frameRate;
        const auto d = CheckVideoEncodeConfig(c);
        EXPECT_EQ(d.GOP_P, k.expectP);
        EXPECT_EQ(d.GOP_B, k.expectB);
        EXPECT_EQ(d.GOPLength, k.expectLength);
        // The pool holds two GOPs of the final length, after shortening and the floor: 15 pictures
        // need 30 frames.
        EXPECT_EQ(d.FramePoolSize, 2 * k.expectLength);
    }
}

TEST(VideoEncodeConfigTest, BitRatesAndVBV) {
    TMPEGVideoEncoder_EncodeConfig c = Mpeg1Vcd();
    // Zero asks the check to pick a size. The results are the 6, 102 and 48 KB that the error
    // message quotes for this same configuration.
    c.VBVBufferSize = 0;
    auto d = CheckVideoEncodeConfig(c);
    EXPECT_EQ(d.VBVMinSize, 6144);
    EXPECT_EQ(d.VBVMaxSize, 104448);
    EXPECT_EQ(d.Config.VBVBufferSize, 49152);
    EXPECT_TRUE(d.VBVSizeChosen);

    c = Mpeg2Dvd();
    // MPEG codes the bit rate in units of 400 bit/s, and 5,999,999 is rounded up to the next unit.
    c.AvgBitRate = c.MaxBitRate = c.MinBitRate = 5999999;
    d = CheckVideoEncodeConfig(c);
    EXPECT_EQ(d.Config.AvgBitRate, 6000000);
    EXPECT_EQ(d.Config.MaxBitRate, 6000000);
    EXPECT_EQ(d.Config.MinBitRate, 6000000);
    EXPECT_TRUE(d.Config.EnablePadding);

    c = Mpeg2Dvd();
    c.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    c.AvgBitRate = 4000000;
    c.MaxBitRate = 3000000;
    // A minimum of zero is raised to 1,200, three units of 400.
    c.MinBitRate = 0;
    d = CheckVideoEncodeConfig(c);
    EXPECT_EQ(d.Config.MinBitRate, 1200);
    EXPECT_EQ(d.Config.MaxBitRate, 4000000);  // never below the average
    EXPECT_TRUE(d.NeedsAnalysisPass);

    c = Mpeg2Dvd();
    c.RateControlMode = MPEGVideoEncoder_RateControlMode_CQ;
    // In constant quality mode a negative average is replaced by the maximum rate, here 9,000,000.
    c.AvgBitRate = -1;
    c.Quality = 140;
    d = CheckVideoEncodeConfig(c);
    EXPECT_EQ(d.Config.AvgBitRate, 9000000);
    EXPECT_EQ(d.Config.Quality, 100.0);

    // A chosen VBV size above the level's limit is clamped to it; a given one is refused.
    c = Mpeg2Dvd();
    // 15 Mbit/s is still accepted, whereas the refusal table uses 16 Mbit/s. The clamped size is
    // 224 KB; the table's explicit 240 KB raises an error instead.
    c.MaxBitRate = 15000000;
    d = CheckVideoEncodeConfig(c);
    EXPECT_EQ(d.Config.VBVBufferSize, 229376);

    // An Int32 field cannot overflow when rounded up.
    c = Mpeg2Dvd();
    c.Level = 8;
    c.Profile = 4;
    c.RateControlMode = MPEGVideoEncoder_RateControlMode_CQ;
    // The next multiple of 400 is 2,147,484,000, which no longer fits in 32 signed bits.
    c.MaxBitRate = 2147483647;
    EXPECT_THROW(CheckVideoEncodeConfig(c), EMPEGVideoEncoderError);  // above the level's rate
}

TEST(VideoEncodeConfigTest, FrameRatesAndPullDown) {
    TMPEGVideoEncoder_EncodeConfig c = Mpeg2Dvd();
    c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    c.FrameRate = 1;
    auto d = CheckVideoEncodeConfig(c);
    EXPECT_EQ(d.FrameRateCode, 4);
    EXPECT_NEAR(static_cast<double>(d.InputFrameRate), 23.976, 1e-3);
    // Pull-down makes five stream frames out of four input frames: 23.976 x 5 / 4 = 29.97.
    EXPECT_NEAR(static_cast<double>(d.StreamFrameRate), 29.97, 1e-3);
    // Pull-down repeats single fields, which an MPEG-2 progressive sequence cannot express, so the
    // sequence flag is off although the pictures themselves are coded as progressive.
    EXPECT_TRUE(d.ProgressiveSequence == false);
    EXPECT_FALSE(d.InterlacedCoding);

    c = Mpeg2Dvd();
    c.FrameRate = 0x20004;  // 14.985 frames/s: each picture repeated once
    d = CheckVideoEncodeConfig(c);
    // The low half of 0x20004 is the rate code 4 written to the stream, and the upper half divides
    // it: 29.97 / 2 = 14.985. One repeat per picture restores the stream rate.
    EXPECT_EQ(d.FrameRateCode, 4);
    EXPECT_EQ(d.RepeatCount, 1);
    EXPECT_NEAR(static_cast<double>(d.InputFrameRate), 14.985, 1e-3);
    EXPECT_EQ(d.GOP_B, 0);

    c = Mpeg2Dvd();
    c.DisplayWidth = 0;
    c.AnalyzeThreadCount = 9;
    d = CheckVideoEncodeConfig(c);
    // A display width of 0 falls back to the coded width.
    EXPECT_EQ(d.Config.DisplayWidth, 720);
    EXPECT_EQ(d.Config.DisplayHeight, 480);
    // An excessive thread count is cut to 2, not refused.
    EXPECT_EQ(d.Config.AnalyzeThreadCount, 2);
}

}  // namespace

namespace {

TEST(VideoEncodeConfigTest, DefaultMatricesAreTheStandardOnes) {
    // A record filled by nobody must not code with all-255 matrices.
    const TMPEGVideoEncoder_EncodeConfig c;
    // The length comes from the configuration's matrix, so the default table must hold at least as
    // many entries.
    EXPECT_TRUE(std::equal(std::begin(c.QuantizeMatrix_Intra), std::end(c.QuantizeMatrix_Intra),
                           kDefaultIntraMatrix));
    for (uint8_t v : c.QuantizeMatrix_NonIntra) EXPECT_EQ(v, 16);
}

}  // namespace
