// The settings model: defaults, deep copies, derived rate records, totals and encoder records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Library/config/MPEGConfig.h"
#include "Library/core/ColorTables.h"
#include "tests/Library/config/ConfigTestUtil.h"

using config_test::CeilF;

// The constructed settings are 1150000 bit/s CBR video and 192000 bit/s audio in a system stream,
// so flags of 0 already include the container factor.
TEST(TMPEGConfigTest, FreshSettingsGiveMpgAndTheSystemTotals) {
    TMPEGConfig c;
    AnsiString ext;
    c.GetFileExtension(ext);
    EXPECT_EQ(ext, "mpg");
    TMPEGConfig_TotalBitRate t{};
    c.CalcTotalBitRate(0, t);
    EXPECT_EQ(t.CBR, 1);
    EXPECT_EQ(t.TotalAvgBitRate, CeilF(1150000) + CeilF(192000));
    // Written out as numbers, this also pins CeilF. Each part is rounded up before adding:
    // 1170576.5 becomes 1170577 and 195435.4 becomes 195436, in sum 1366013. Scaling the sum of
    // 1342000 once would give 1366012.
    EXPECT_EQ(t.TotalAvgBitRate, 1170577 + 195436);
    // The audio field keeps the plain rate; the factor goes into the totals.
    EXPECT_EQ(t.AudioAvgBitRate, 192000);
    EXPECT_DOUBLE_EQ(t.VideoContainerFactor, 2048.0 / 2012.0);
    // Elementary output counts without the pack overhead unless asked to.
    c.OutputStreamType = MPEG_OutputStreamType_VideoAudio;
    c.CalcTotalBitRate(0, t);
    EXPECT_EQ(t.TotalAvgBitRate, 1150000 + 192000);
    // The flag brings the factor back for an output type that would otherwise be counted without
    // it.
    c.CalcTotalBitRate(total_bitrate_flag::kSystemFactor, t);
    EXPECT_EQ(t.TotalAvgBitRate, CeilF(1150000) + CeilF(192000));
}

// Each case sets all three stream types, though the output type decides which of them counts. The
// audio-only rows, for example, carry MPEG-2 video and must still give an audio extension.
TEST(TMPEGConfigTest, FileExtensionsFollowOutputAndStreamTypes) {
    struct Case {
        TMPEGConfig_OutputStreamType out;
        TMPEGVideoEncoder_StreamType video;
        TMPEGAudioEncoder_StreamType audio;
        TMPEGSystemEncoder_StreamType system;
        const char* ext;
    } cases[] = {
        {MPEG_OutputStreamType_VideoOnly, MPEGVideoEncoder_StreamType_MPEG1,
         MPEGAudioEncoder_StreamType_MPEG1_Layer2, MPEGSystemEncoder_StreamType_MPEG1, "m1v"},
        {MPEG_OutputStreamType_VideoOnly, MPEGVideoEncoder_StreamType_MPEG2,
         MPEGAudioEncoder_StreamType_MPEG1_Layer2, MPEGSystemEncoder_StreamType_MPEG1, "m2v"},
        {MPEG_OutputStreamType_AudioOnly, MPEGVideoEncoder_StreamType_MPEG2,
         MPEGAudioEncoder_StreamType_MPEG1_Layer1, MPEGSystemEncoder_StreamType_MPEG1, "mpa"},
        {MPEG_OutputStreamType_AudioOnly, MPEGVideoEncoder_StreamType_MPEG2,
         MPEGAudioEncoder_StreamType_MPEG1_Layer3, MPEGSystemEncoder_StreamType_MPEG1, "mp3"},
        {MPEG_OutputStreamType_AudioOnly, MPEGVideoEncoder_StreamType_MPEG2,
         MPEGAudioEncoder_StreamType_Dolby_AC3, MPEGSystemEncoder_StreamType_MPEG1, "ac3"},
        {MPEG_OutputStreamType_AudioOnly, MPEGVideoEncoder_StreamType_MPEG2,
         MPEGAudioEncoder_StreamType_LinearPCM, MPEGSystemEncoder_StreamType_MPEG1, "wav"},
        {MPEG_OutputStreamType_VideoAudio, MPEGVideoEncoder_StreamType_MPEG2,
         MPEGAudioEncoder_StreamType_MPEG1_Layer2, MPEGSystemEncoder_StreamType_MPEG1, "[m2v+mp2]"},
        {MPEG_OutputStreamType_System_AudioOnly, MPEGVideoEncoder_StreamType_MPEG2,
         MPEGAudioEncoder_StreamType_MPEG1_Layer2, MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB, "mpg"},
        {MPEG_OutputStreamType_System_VideoOnly, MPEGVideoEncoder_StreamType_MPEG2,
         MPEGAudioEncoder_StreamType_MPEG1_Layer2, MPEGSystemEncoder_StreamType_ElementaryStream, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ext);
        TMPEGConfig c;
        c.OutputStreamType = k.out;
        c.Video().StreamType = k.video;
        c.Audio().StreamType = k.audio;
        c.System().StreamType = k.system;
        // The dummy text proves that the method writes its result even when that is empty, as in
        // the elementary stream case at the end of the table.
        AnsiString ext = "x";
        c.GetFileExtension(ext);
        EXPECT_EQ(ext, k.ext);
    }
}

TEST(TMPEGVideoConfigTest, BitRateRangeAppliesNoLimitAndTheLevelLimit) {
    TMPEGVideoConfig v;
    int32_t maxRate = 0, minRate = 0, minAvg = 0;
    v.MinBitRate = 500000;
    v.MinAvgBitRate = 400000;
    // The flag asks for the level limit, but the fresh settings are MPEG-1, where this call still
    // reports 100000000, the value that stands for no limit.
    v.GetBitRateRange(true, maxRate, minRate, minAvg);
    EXPECT_EQ(maxRate, 100000000);
    EXPECT_EQ(minRate, 500000);
    EXPECT_EQ(minAvg, 500000);  // never below the minimum

    v.StreamType = MPEGVideoEncoder_StreamType_MPEG2;  // Main profile at Main level
    v.MinBitRate = 20000000;
    v.MinAvgBitRate = 30000000;
    // The limit of 15000000 caps the maximum and pulls the minimum down from 20000000. The minimum
    // average is not capped and keeps its 30000000.
    v.GetBitRateRange(true, maxRate, minRate, minAvg);
    EXPECT_EQ(maxRate, 15000000);
    EXPECT_EQ(minRate, 15000000);
    EXPECT_EQ(minAvg, 30000000);
    v.GetBitRateRange(false, maxRate, minRate, minAvg);
    EXPECT_EQ(maxRate, 100000000);

    // Outside CBR, two-pass VBR and realtime CBR the minimum average is the minimum.
    v.RateControlMode = MPEGVideoEncoder_RateControlMode_CQ;
    // Without the level limit the minimum is back at its stored 20000000, and the stored minimum
    // average of 30000000 is ignored in this mode.
    v.GetBitRateRange(false, maxRate, minRate, minAvg);
    EXPECT_EQ(minAvg, 20000000);
}

TEST(TMPEGVideoConfigTest, RateControlParamsByMode) {
    TMPEGVideoConfig v;
    // A quality q becomes the factor 1 / (1 + q / 100), with the divisor held at 0.01 or more.
    // Here 1 - 1.5 = -0.5 is raised to 0.01, giving 100; a quality of 100 gives 1 / 2 and one of
    // -50 gives 1 / 0.5 = 2.
    v.VBR_Quality_P = -150;  // factor 1 / 0.01
    v.VBR_Quality_B = 100;   // factor 1 / 2
    v.MVBR_Quality_P = 50;
    v.CQ_Quality_B = -50;
    v.AVBR_Quality = 70;
    v.CQ_Quality = 65;
    // The CBR modes report one rate as average, maximum and minimum. Quality-driven modes report
    // an average of -1, meaning unknown, and two-pass VBR is the one mode here with a pass count.
    // The value 9 is no known mode and must give an all-zero record.
    struct Case {
        TMPEGVideoEncoder_RateControlMode mode;
        uint8_t cbr;
        int32_t avg, max, min;
        double quality, p, b;
        int32_t passes;
    } cases[] = {
        {MPEGVideoEncoder_RateControlMode_CBR, 1, 1150000, 1150000, 1150000, 0, 0, 0, 0},
        {MPEGVideoEncoder_RateControlMode_Realtime_CBR, 1, 1150000, 1150000, 1150000, 0, 0, 0, 0},
        {MPEGVideoEncoder_RateControlMode_VBR_2PASS, 0, 1150000, 3000000, 300000, 0, 100.0, 0.5, 2},
        {MPEGVideoEncoder_RateControlMode_VBR_Manual, 0, -1, 3000000, 0, 0, 1 / 1.5, 1 / 1.2, 0},
        {MPEGVideoEncoder_RateControlMode_VBR_Auto, 0, -1, 3000000, 0, 70, 0, 0, 0},
        {MPEGVideoEncoder_RateControlMode_CQ, 0, -1, 3000000, 0, 65, 1.0, 2.0, 0},
        {MPEGVideoEncoder_RateControlMode_Realtime_CQ, 0, -1, 3000000, 0, 65, 1.0, 2.0, 0},
        {static_cast<TMPEGVideoEncoder_RateControlMode>(9), 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.mode));
        // The same settings object serves all cases, so the results differ through the mode alone:
        // each mode has to pick its own fields and ignore the qualities stored for the others.
        v.RateControlMode = k.mode;
        TMPEGVideoConfig_RateControlParams p;
        // The filler makes a field that the method forgets to write visible, above all in the
        // cases that expect 0. It works because the record is plain data.
        std::memset(&p, 0xCC, sizeof p);
        v.GetRateControlParams(p);
        EXPECT_EQ(p.CBR, k.cbr);
        EXPECT_EQ(p.EnablePadding, k.cbr);
        EXPECT_EQ(p.AvgBitRate, k.avg);
        EXPECT_EQ(p.MaxBitRate, k.max);
        EXPECT_EQ(p.MinBitRate, k.min);
        EXPECT_DOUBLE_EQ(p.Quality, k.quality);
        EXPECT_DOUBLE_EQ(p.QualityFactorP, k.p);
        EXPECT_DOUBLE_EQ(p.QualityFactorB, k.b);
        EXPECT_EQ(p.MaxPassCount, k.passes);
    }
}

// Writes through SetBitRates and reads back through GetRateControlParams, so both must map a mode
// to the same fields. The mode has to be set before either call.
TEST(TMPEGVideoConfigTest, SetBitRatesStoresIntoTheCurrentModesFields) {
    const TMPEGVideoEncoder_RateControlMode modes[] = {
        MPEGVideoEncoder_RateControlMode_CBR,       MPEGVideoEncoder_RateControlMode_VBR_2PASS,
        MPEGVideoEncoder_RateControlMode_VBR_Manual, MPEGVideoEncoder_RateControlMode_VBR_Auto,
        MPEGVideoEncoder_RateControlMode_CQ,        MPEGVideoEncoder_RateControlMode_Realtime_CBR,
        MPEGVideoEncoder_RateControlMode_Realtime_CQ};
    for (auto mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        TMPEGVideoConfig v;
        v.RateControlMode = mode;
        // The arguments are average, maximum and minimum, in that order.
        v.SetBitRates(5000000, 8000000, 1000000);
        TMPEGVideoConfig_RateControlParams p{};
        v.GetRateControlParams(p);
        // The CBR modes keep just the average, and the VBR maximum stays at its default of
        // 3000000. In the other direction, the VBR and CQ modes must leave CBR_BitRate at 1150000.
        if (p.CBR) {
            EXPECT_EQ(p.AvgBitRate, 5000000);
            EXPECT_EQ(v.VBR_MaxBitRate, 3000000);
        } else {
            EXPECT_EQ(p.MaxBitRate, 8000000);
            EXPECT_EQ(p.MinBitRate, 1000000);
            // Two-pass VBR alone among these modes has an average to store; the others drop the
            // 5000000 and go on reporting -1.
            EXPECT_EQ(p.AvgBitRate, mode == MPEGVideoEncoder_RateControlMode_VBR_2PASS ? 5000000 : -1);
            EXPECT_EQ(v.CBR_BitRate, 1150000);
        }
    }
}

TEST(TMPEGConfigTest, AudioOnlyOutputLeavesTheVideoPartZero) {
    TMPEGConfig c;
    c.OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    c.Audio().StreamType = MPEGAudioEncoder_StreamType_LinearPCM;
    c.Audio().SamplingFrequency = 48000;
    // Mode 3 is mono, so PCM runs at 48000 x 16 x 1 = 768000 bit/s. Elementary output adds no
    // container factor to that.
    c.Audio().ChannelMode = 3;
    TMPEGConfig_TotalBitRate t{};
    c.CalcTotalBitRate(total_bitrate_flag::kAudioAsLinearPCM, t);
    EXPECT_EQ(t.Video.MaxBitRate, 0);
    EXPECT_EQ(t.Video.AvgBitRate, 0);
    EXPECT_EQ(t.LimitedMaxBitRate, 48000 * 16);
    EXPECT_EQ(t.TotalAvgBitRate, 48000 * 16);
    EXPECT_EQ(t.AudioMinBitRate, 48000 * 16);

    TMPEGSystemEncoder_EncodeConfig s;
    std::memset(&s, 0xAA, sizeof s);
    c.GetSystemEncodeConfig(s);
    // The output type overrides the stored system type: elementary output reports an elementary
    // stream although the settings still hold MPEG-1. Once the output becomes a system stream
    // below, the stored type shows through.
    EXPECT_EQ(s.StreamType, MPEGSystemEncoder_StreamType_ElementaryStream);
    EXPECT_EQ(s.MultiplexAfterEncoding, 0);
    c.OutputStreamType = MPEG_OutputStreamType_System_AudioOnly;
    c.GetSystemEncodeConfig(s);
    EXPECT_EQ(s.StreamType, MPEGSystemEncoder_StreamType_MPEG1);

    // Both parts left out: every total is zero.
    c.CalcTotalBitRate(total_bitrate_flag::kWithoutAudio | total_bitrate_flag::kWithoutVideo, t);
    EXPECT_EQ(t.TotalAvgBitRate, 0);
    EXPECT_EQ(t.TotalMaxBitRate, 0);
}

// An unknown video average must not be added up as a number: -1 + 192000 would look like a real
// rate, so the total average has to be -1 itself. The maximum and minimum are known and are summed
// as usual.
TEST(TMPEGConfigTest, QualityDrivenVideoMakesTheTotalAverageUnknown) {
    TMPEGConfig c;
    c.Video().RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_Auto;
    c.Video().AVBR_MinBitRate = 100000;
    TMPEGConfig_TotalBitRate t{};
    // Fresh settings write a system stream, whose totals would be scaled; this flag keeps them
    // plain sums.
    c.CalcTotalBitRate(total_bitrate_flag::kNoContainerFactor, t);
    EXPECT_EQ(t.CBR, 0);
    EXPECT_EQ(t.TotalAvgBitRate, -1);
    EXPECT_EQ(t.TotalMaxBitRate, 3000000 + 192000);
    EXPECT_EQ(t.TotalMinBitRate, 100000 + 192000);
    // The limited maximum comes from the bit rate range, which has no limit for MPEG-1, while the
    // total maximum above uses the mode's own 3000000.
    EXPECT_EQ(t.LimitedMaxBitRate, 100000000 + 192000);
    // The minimum average of a quality-driven rate is the range's minimum.
    EXPECT_EQ(t.LimitedMinAvgBitRate, 0 + 192000);
}

// Everything is set away from its default first, so a switch that reads off in the record was
// really held back and not just left alone.
TEST(TMPEGConfigTest, VideoEncodeConfigKeepsTheExperimentalSwitchesOff) {
    TMPEGConfig c;
    TMPEGVideoConfig& v = c.Video();
    v.VBR_ConstantCQMode = true;
    v.VBR_CQCorrection_Enabled = true;
    v.VBR_CQCorrection_TargetCQ = 80;
    v.VBR_CQCorrection_Down = 3;
    v.MotionSearch_OptimizeHalfPel = true;
    v.YUVConvert_ChromaLPF = true;
    v.IntraSensitivity_Interlace_B = 7.5;
    v.QuantizeMode = true;
    v.QuantizeModeVal_Intra = 40;
    v.QuantizeModeVal_NonIntra = 25;
    v.YUVFormat = 2;
    v.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Interlace;
    v.MPEG1Ext_DC11bit = true;
    c.System().EnableCommentText = true;
    c.System().CommentText = "note";
    // The record holds a text member, so it cannot be filled with a byte pattern as the plain
    // records in the other tests are.
    TMPEGVideoEncoder_EncodeConfig e;
    c.GetVideoEncodeConfig(e);
    EXPECT_FALSE(e.HalfPelOptimisation);
    EXPECT_FALSE(e.ChromaLowPass);
    EXPECT_FALSE(e.TuningFlags[0]);
    EXPECT_FALSE(e.TuningFlags[1]);
    // The stored target of 80 must not come through; the record carries 50.0 instead.
    EXPECT_DOUBLE_EQ(e.TuningValues2[0], 50.0);
    EXPECT_DOUBLE_EQ(e.TuningValues2[1], 1.0);
    // Unlike the held-back switches, an intra sensitivity does reach the record unchanged.
    EXPECT_DOUBLE_EQ(e.TuningValues1[3], 7.5);
    // The settings hold percentages and the encoder takes fractions: 40 becomes 0.40 and 25
    // becomes 0.25.
    EXPECT_DOUBLE_EQ(e.QuantizeRounding_Intra, 0.40);
    EXPECT_DOUBLE_EQ(e.QuantizeRounding_NonIntra, 0.25);
    // MPEG-1 is 4:2:0 progressive; the 11-bit DC extension sets DC precision 3.
    EXPECT_EQ(e.YUVFormat, 1);
    // Both the interlace mode and the YUV format of 2 are still stored in the settings; the MPEG-1
    // stream type overrides them in the record alone.
    EXPECT_EQ(e.VideoEncodeMode, MPEGVideoEncoder_VideoEncodeMode_Progressive);
    EXPECT_TRUE(e.MPEG1ExtendedDC);
    EXPECT_EQ(e.DC_prec, 3);
    EXPECT_EQ(e.CommentText, "note");
    EXPECT_EQ(e.AvgBitRate, 1150000);
    EXPECT_EQ(0, std::memcmp(e.QuantizeMatrix_NonIntra, kDefaultNonIntraQuantizeMatrix, 64));
    EXPECT_EQ(0, std::memcmp(&e.ColorConversion, &ColorMatrix601, sizeof e.ColorConversion));
    v.YUVBasicYCbCr = true;
    // The record is filled a second time, so the conversion matrix must be replaced by the
    // full-range one.
    c.GetVideoEncodeConfig(e);
    EXPECT_EQ(0, std::memcmp(&e.ColorConversion, &ColorMatrixFullRange601, sizeof e.ColorConversion));
}

TEST(TMPEGConfigTest, ColourDescriptionFollowsTheVideoFormat) {
    // Formats 2 and 1 have their own codes. The others tried, 0 and 5, share a fallback in which
    // primaries and transfer are 2 while the matrix stays 6.
    const struct {
        int32_t format;
        uint8_t primaries, transfer, matrix;
    } cases[] = {{2, 6, 6, 6}, {1, 5, 5, 5}, {0, 2, 2, 6}, {5, 2, 2, 6}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.format);
        TMPEGConfig c;
        c.Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
        c.Video().VideoFormat = k.format;
        c.System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
        TMPEGVideoEncoder_EncodeConfig e;
        c.GetVideoEncodeConfig(e);
        EXPECT_EQ(e.ColourPrimaries, k.primaries);
        EXPECT_EQ(e.TransferCharacteristics, k.transfer);
        EXPECT_EQ(e.MatrixCoefficients, k.matrix);
        // The flag follows from the system stream type set above; nothing in the video part asks
        // for it.
        EXPECT_TRUE(e.SuperVideoCD);
        EXPECT_EQ(e.CommentText, "");
    }
}

TEST(TMPEGConfigTest, AudioEncodeConfigCopiesTheAudioPart) {
    TMPEGConfig c;
    TMPEGAudioConfig& a = c.Audio();
    a.StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
    a.SamplingFrequency = 48000;
    a.ChannelMode = 2;
    a.BitRate = 384000;
    a.CopyrightFlag = true;
    a.EmphasisType = 2;
    TMPEGAudioEncoder_EncodeConfig e;
    // The pattern would make an unwritten flag nonzero, so the CRC check for false further down
    // shows that the field was really written.
    std::memset(&e, 0x55, sizeof e);
    c.GetAudioEncodeConfig(e);
    EXPECT_EQ(e.StreamType, MPEGAudioEncoder_StreamType_Dolby_AC3);
    EXPECT_EQ(e.SampleRate, 48000);
    EXPECT_EQ(e.ChannelMode, 2);
    // The sample size is not among the values set above, yet the record must carry 16 bits.
    EXPECT_EQ(e.BitsPerSample, 16);
    EXPECT_EQ(e.BitRate, 384000);
    EXPECT_FALSE(e.CRC);
    EXPECT_TRUE(e.Copyright);
    EXPECT_EQ(e.Emphasis, 2);
}

// Changes at least one value in each part of the settings, so a part that the copy or the reset
// skips would show.
TEST(TMPEGConfigTest, AssignCopiesDeeplyAndResetRestoresDefaults) {
    TMPEGConfig a;
    a.Text = "name";
    a.WizardTargetMedia = MPEGConfig_TargetMediaType_DVD_47GB;
    a.Video().Width = 720;
    a.Video().VBR_CQCorrection_Up = 4.0;  // not streamed, still copied
    a.Video().QuantizeMatrix_Intra[5] = 99;
    a.Audio().CantUseMono = true;
    a.System().CommentText = "c";
    a.WizardAutoChooseList().EnableVideoGOP = true;
    a.WizardAutoChooseList().VideoSize.push_back({1000000, 352, 288});

    TMPEGConfig b;
    // Callers may hold a pointer to a part across Assign, so the part must stay the same object
    // and just take over the values.
    TMPEGVideoConfig* videoBefore = &b.Video();
    b.Assign(a);
    EXPECT_EQ(&b.Video(), videoBefore);  // assigned into, never replaced
    EXPECT_EQ(b.Text, "name");
    EXPECT_EQ(b.WizardTargetMedia, MPEGConfig_TargetMediaType_DVD_47GB);
    EXPECT_EQ(b.Video().Width, 720);
    EXPECT_DOUBLE_EQ(b.Video().VBR_CQCorrection_Up, 4.0);
    EXPECT_EQ(b.Video().QuantizeMatrix_Intra[5], 99);
    EXPECT_TRUE(b.Audio().CantUseMono);
    EXPECT_EQ(b.System().CommentText, "c");
    ASSERT_EQ(b.WizardAutoChooseList().VideoSize.size(), 1u);
    EXPECT_EQ(b.WizardAutoChooseList().VideoSize[0].Height, 288);
    // Changing the source afterwards must not reach the copy: the item list has to be duplicated,
    // not shared.
    a.WizardAutoChooseList().VideoSize[0].Height = 1;
    EXPECT_EQ(b.WizardAutoChooseList().VideoSize[0].Height, 288);

    // Resetting the whole settings has to reach the owned parts too, including the unstreamed 4.0,
    // the changed matrix entry and the added list item.
    b.Reset();
    EXPECT_EQ(b.Text, "");
    EXPECT_EQ(b.Video().Width, 352);
    EXPECT_DOUBLE_EQ(b.Video().VBR_CQCorrection_Up, 1.0);
    EXPECT_EQ(b.Video().QuantizeMatrix_Intra[5], 27);
    EXPECT_TRUE(b.WizardAutoChooseList().VideoSize.empty());
    EXPECT_FALSE(b.WizardAutoChooseList().EnableVideoGOP);
}

// Assignment needs matching classes. The whole settings reject one of their part types, and the
// parts reject each other.
TEST(TMPEGConfigTest, AssignFromAnotherClassFails) {
    TMPEGConfig c;
    TMPEGAudioConfig a;
    EXPECT_THROW(c.Assign(a), EConvertError);
    EXPECT_THROW(a.Assign(c.Video()), EConvertError);
    try {
        c.System().Assign(a);
        // Reached when nothing was thrown. An exception of another type is not caught below and
        // fails the test as well.
        FAIL();
    } catch (const EConvertError& e) {
        // The message names the source class first and then the target, the reverse of their order
        // in the call.
        EXPECT_STREQ(e.what(), "Cannot assign a TMPEGAudioConfig to a TMPEGSystemConfig");
    }
}
