#include "Library/video/VideoEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Library/base/Exceptions.h"
#include "tests/Library/video/VideoEncoderTestUtil.h"

using namespace encoder_test;

TEST(TMPEGVideoEncoderTest, FinishWithoutPicturesCodesOneBlankIPicture) {
    for (const bool mpeg2 : {false, true}) {
        SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
        const TEncodeResult r = Encode(SmallConfig(mpeg2), 0);
        const std::vector<uint8_t> codes = StartCodes(r.Stream);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), 0xB3);
        EXPECT_EQ(codes.back(), 0xB7);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xB8), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x00), 1);
        // The picture is an I picture: picture_coding_type 1 in bits 10..12 after the code.
        for (size_t i = 0; i + 5 < r.Stream.size(); ++i) {
            if (r.Stream[i] == 0 && r.Stream[i + 1] == 0 && r.Stream[i + 2] == 1 &&
                r.Stream[i + 3] == 0) {
                EXPECT_EQ((r.Stream[i + 5] >> 3) & 7, 1);
                break;
            }
        }
        EXPECT_TRUE(HasLine(r.Log, u"Number of encode frame = 1"));
    }
}

TEST(TMPEGVideoEncoderTest, OutputDoesNotDependOnThreadsOrPipeline) {
    struct Case {
        int32_t threads;
        bool pipeline;
    };
    for (const bool mpeg2 : {false, true}) {
        TMPEGVideoEncoder_EncodeConfig config = SmallConfig(mpeg2);
        const std::vector<uint8_t> reference = Encode(config, 40).Stream;
        ASSERT_GT(reference.size(), 1000u);
        for (const Case c : {Case{1, false}, Case{2, false}, Case{0, true}, Case{1, true},
                             Case{2, true}}) {
            SCOPED_TRACE(testing::Message() << (mpeg2 ? "MPEG-2" : "MPEG-1") << " threads "
                                            << c.threads << " pipeline " << c.pipeline);
            config.AnalyzeThreadCount = c.threads;
            config.EnableVideoPipeline = c.pipeline;
            EXPECT_TRUE(Encode(config, 40).Stream == reference);
        }
    }
}

TEST(TMPEGVideoEncoderTest, ClosedGOPsOfFifteenFramesGiveThirtyFieldsEach) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, 64, 64);
    // Closed GOPs have no leading B pictures: I, then two runs of six B pictures and a P.
    config.GOP_BitStreamForEdit = true;
    config.GOP_P_FrameCount = 2;
    config.GOP_B_FrameCount = 6;
    const TEncodeResult r = Encode(config, 300);
    EXPECT_TRUE(HasLine(r.Log, u"Number of encode frame = 300"));
    EXPECT_TRUE(HasLine(r.Log, u"Length of GOP = Average 30.00 field(s), MAX 30 field(s)"));
    EXPECT_EQ(r.EncodedFrames, 300);
    const std::vector<uint8_t> codes = StartCodes(r.Stream);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xB8), 20);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x00), 300);
}

TEST(TMPEGVideoEncoderTest, EncodedFrameCountStaysZeroDuringAnalysisPass) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig();
    config.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    config.AvgBitRate = 800000;
    config.MaxBitRate = 1500000;
    int32_t largestDuringAnalysis = -1;
    int32_t largestAnalysed = 0;
    bool inAnalysis = false;
    const TEncodeResult r = Encode(config, 30, [&](TMPEGVideoEncoder& e) {
        ASSERT_TRUE(e.NeedsAnalysisPass());
        EXPECT_EQ(e.GetAnalysisPassCount(), 1);
        e.OnProgress = [&](TMPEGBaseEncoder* sender) {
            auto& enc = *static_cast<TMPEGVideoEncoder*>(sender);
            inAnalysis = enc.NeedsAnalysisPass();
            if (inAnalysis) {
                largestDuringAnalysis = std::max(largestDuringAnalysis, enc.GetEncodedFrameCount());
                largestAnalysed = std::max(largestAnalysed, enc.GetAnalysedFrameCount());
            }
        };
    });
    EXPECT_EQ(largestDuringAnalysis, 0);
    EXPECT_GT(largestAnalysed, 0);
    EXPECT_TRUE(HasLine(r.Log, u"---- 1 pass (number of pass attempted)"));
    EXPECT_TRUE(HasLine(r.Log, u"---- 2 pass (number of pass attempted)"));
    EXPECT_EQ(r.EncodedFrames, 30);
}

TEST(TMPEGVideoEncoderTest, FailureInCodingStageReachesCallerWithSameError) {
    struct Case {
        int32_t threads;
        bool pipeline;
    };
    for (const Case c : {Case{0, false}, Case{0, true}, Case{2, false}, Case{2, true}}) {
        SCOPED_TRACE(testing::Message() << "threads " << c.threads << " pipeline " << c.pipeline);
        TMPEGVideoEncoder_EncodeConfig config = SmallConfig();
        config.AnalyzeThreadCount = c.threads;
        config.EnableVideoPipeline = c.pipeline;
        TLargeMemoryStream stream;
        TMPEGVideoEncoder encoder(&stream, config);
        int pictures = 0;
        encoder.OnPictureEncoded = [&](TMPEGBaseVideoEncoder*, const void*) {
            // The second batch fails while it is coded.
            if (++pictures == 20) throw EMPEGVideoEncoderError(u"disk gone", 0xD0613011);
        };
        encoder.Start();
        bool raised = false;
        auto expectFailure = [&](auto&& call) {
            try {
                call();
            } catch (const EMPEGVideoEncoderError& e) {
                EXPECT_EQ(e.ErrorCode(), 0xD0613011u);
                EXPECT_EQ(e.WideMessage(), u"disk gone");
                return true;
            }
            return false;
        };
        for (int32_t n = 0; n < 60 && !raised; ++n) {
            std::vector<uint8_t> pixels = MakePicture(config.Width, config.Height, n);
            TMPEGVideoEncoder_Image image = PlanarImage(config, pixels.data());
            raised = expectFailure([&] { encoder.EncodeImage(image); });
        }
        if (!raised) raised = expectFailure([&] { encoder.Finish(); });
        EXPECT_TRUE(raised);
        if (c.threads > 0 || c.pipeline) {
            // The drain raises the stored failure again.
            EXPECT_TRUE(expectFailure([&] { encoder.Finish(); }));
        }
    }
}

TEST(TMPEGVideoEncoderTest, PreviewFrequencyOneShowsEveryPictureInDisplayOrder) {
    std::vector<int64_t> shown;
    int withImage = 0;
    Encode(SmallConfig(), 33, [&](TMPEGVideoEncoder& e) {
        e.SetPreviewFrequency(1);
        e.SetPreviewLimit(1);
        e.OnPreview = [&](TMPEGBaseVideoEncoder*, TMPEGVideo_YUVImage* image, int64_t number) {
            shown.push_back(number);
            if (image != nullptr) ++withImage;
        };
    });
    ASSERT_EQ(shown.size(), 33u);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int64_t>(i));
    EXPECT_EQ(withImage, 33);
}

TEST(TMPEGVideoEncoderTest, PartialPreviewShowsIPicturesSpacedByTheFrequency) {
    // GOPs of 15 pictures (I, then four P each with two B): the I pictures are shown 0, 15, 30,
    // 45, and the last batch (58, 59: no I picture) ends with the P picture 59. A picture is
    // previewed with its image when the countdown (in coded order) has run out, at most the
    // limit per batch, and only an I picture, or in a batch without one a picture that is
    // reconstructed anyway; every other picture is reported without an image.
    struct Case {
        const char* what;
        int32_t frequency;
        bool pipeline;
        std::vector<int64_t> withImage;
    };
    const Case cases[] = {
        {"every 10 pictures", 10, false, {0, 15, 30, 45, 59}},
        {"every picture asked, pipeline on: every 10", 1, true, {0, 15, 30, 45, 59}},
        {"every 20 pictures", 20, false, {0, 30, 59}},
        {"every 40 pictures", 40, false, {0, 45}},
        {"no preview", 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMPEGVideoEncoder_EncodeConfig config = SmallConfig();
        config.EnableVideoPipeline = c.pipeline;
        std::vector<int64_t> shown, withImage, intra;
        Encode(config, 60, [&](TMPEGVideoEncoder& e) {
            e.SetPreviewFrequency(c.frequency);
            e.SetPreviewLimit(1);
            e.OnPictureEncoded = [&](TMPEGBaseVideoEncoder*, const void* info) {
                const auto& report = *static_cast<const TMPEGVideoEncoder_PictureReport*>(info);
                if (report.PictType == MPEGVideoEncoder_PictType_I) intra.push_back(report.DisplayNumber);
            };
            e.OnPreview = [&](TMPEGBaseVideoEncoder*, TMPEGVideo_YUVImage* image, int64_t number) {
                shown.push_back(number);
                if (image == nullptr) return;
                withImage.push_back(number);
                EXPECT_EQ(image->Format().PictureWidth, config.Width);
                EXPECT_EQ(image->Format().PictureHeight, config.Height);
            };
        });
        EXPECT_EQ(shown.size(), 60u);
        EXPECT_EQ(intra, (std::vector<int64_t>{0, 15, 30, 45}));
        EXPECT_EQ(withImage, c.withImage);
    }
}

TEST(TMPEGVideoEncoderTest, BadConfigurationRaisesEncoderError) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig();
    config.Width = 0;
    TLargeMemoryStream stream;
    EXPECT_THROW(TMPEGVideoEncoder(&stream, config), EMPEGVideoEncoderError);
}

TEST(TMPEGVideoEncoderTest, RealtimeFirstGOPIsPlannedWithoutLeadingBPictures) {
    // Open GOPs of I, four P and two B per P (15 pictures): the first GOP of a pass has no
    // leading B pictures (13 pictures: I B B P ... P), every later one has two (B B I ... P).
    // Realtime_CQ plans each picture as its share of MaxBitRate over the GOP model's pictures,
    // so the targets of a GOP add up to MaxBitRate x its pictures / 25 when the model counts
    // the GOP's own pictures: the pass reset sets the GOP-closed flag (no leading B pictures
    // in the first I period).
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig();
    config.RateControlMode = MPEGVideoEncoder_RateControlMode_Realtime_CQ;
    config.MaxBitRate = 1000000;
    config.MinBitRate = 0;
    config.GOP_BitStreamForEdit = false;
    std::vector<std::pair<int64_t, int32_t>> targets;  // display number, target bits
    Encode(config, 45, [&](TMPEGVideoEncoder& e) {
        e.OnPictureEncoded = [&](TMPEGBaseVideoEncoder*, const void* info) {
            const auto& report = *static_cast<const TMPEGVideoEncoder_PictureReport*>(info);
            targets.emplace_back(report.DisplayNumber, report.TargetBits);
        };
    });
    ASSERT_EQ(targets.size(), 45u);
    auto sumOver = [&](int64_t first, int64_t last) {
        int64_t sum = 0;
        for (const auto& [number, bits] : targets)
            if (number >= first && number <= last) sum += bits;
        return sum;
    };
    // One bit of rounding per picture at most.
    EXPECT_NEAR(sumOver(0, 12), 1000000 * 13 / 25, 13);
    EXPECT_NEAR(sumOver(13, 27), 1000000 * 15 / 25, 15);
}
