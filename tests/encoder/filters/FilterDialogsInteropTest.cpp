// The colour, ghost and deinterlace dialogs offscreen on clips made by ffmpeg: their previews
// against ffmpeg's own decode and against the filter chain, the job after OK against the data
// reader's frames, the pattern analysis and the automatic layer search, and the overlay view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Library/core/VideoImage.h"
#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelDispatch.h"
#include "Library/job/JobDataReader.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/filters/ColorCorrectionForm.h"
#include "encoder/filters/CustomColorCorrectionForm.h"
#include "encoder/filters/DeinterlaceForm.h"
#include "encoder/filters/GhostAnalysis.h"
#include "encoder/filters/GhostReductionForm.h"
#include "encoder/preview/ZoomWindowForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/filters/ColorDialogsTestSupport.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// The clips are generated at this size and UseClip gives the job the same size, so the pictures
// compared here have equal dimensions. Decode also relies on it to know how many bytes one raw
// frame takes.
constexpr int kWidth = 96, kHeight = 72;

// Y of BT.601 from 24-bit pixels, for the PSNR of two pictures.
double LumaPSNR(const TDIB& a, const TDIB& b) {
    // A size mismatch scores 0 dB, so a caller that asks for more than 45 dB fails instead of
    // reading outside the smaller picture.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 0;
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            // The pixel step comes from the picture's own bit depth, so a 24-bit picture can be
            // measured against a 32-bit one. Bytes lie in the order blue, green, red, which is why
            // p[2] takes the red weight.
            const uint8_t* p = a.ScanLine(y) + x * (a.BitCount() / 8);
            const uint8_t* q = b.ScanLine(y) + x * (b.BitCount() / 8);
            const double ya = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
            const double yb = 0.299 * q[2] + 0.587 * q[1] + 0.114 * q[0];
            sum += (ya - yb) * (ya - yb);
        }
    const double mse = sum / (double(a.Width()) * a.Height());
    // Identical pictures would divide by zero, so they score a fixed 99. The limit of 45 dB used
    // by the tests allows a mean squared error of about 65025 / 31623 = 2.06, a typical difference
    // of some 1.4 luma levels.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Selects the entry by its attached value and then calls the change handler directly, so the form
// reacts as it would to a user's choice. A combo box without a handler is just set.
void Pick(TObjectComboBox& combo, int64_t object) {
    combo.SelectObject(object);
    if (combo.OnChange) combo.OnChange(&combo);
}

// Exact comparison of the three colour bytes of each pixel, going pixel by pixel because the two
// bit depths may differ; the fourth byte of a 32-bit pixel is ignored. An empty first picture
// counts as different, so a preview that was never drawn cannot pass as equal.
bool SamePixels(const TDIB& a, const TDIB& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Empty()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (std::memcmp(a.ScanLine(y) + x * (a.BitCount() / 8),
                            b.ScanLine(y) + x * (b.BitCount() / 8), 3) != 0)
                return false;
    return true;
}

// The suite shares one temporary folder and the reader registrations, while each test gets its own
// settings and job. A test makes a clip, points the job at it with UseClip, opens a dialog on
// Source() and compares the dialog's ResultPicture with a picture obtained another way.
class FilterDialogsInteropTest : public FormsTest {
  protected:
    static void SetUpTestSuite() {
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        // This switch is global, so TearDownTestSuite sets it back to true for the suites that run
        // afterwards.
        EnableSequenceOpenMode = false;
        dir_ = new TempFolder;
    }
    static void TearDownTestSuite() {
        EnableSequenceOpenMode = true;
        delete dir_;
    }

    // A lossless RGB clip of the lavfi graph (with any filters); empty when ffmpeg fails.
    static std::string Clip(const std::string& name, const std::string& graph, int frames = 8) {
        // The folder is shared by the suite and -y overwrites, so clips need distinct names if
        // they are not to replace one another. The graph stands in single quotes to keep the shell
        // away from its brackets, semicolons and asterisks, so a graph must not contain a single
        // quote itself.
        const std::string path = dir_->File(name);
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + graph +
                                    "' -frames:v " + std::to_string(frames) +
                                    " -c:v ffv1 -pix_fmt bgr0 '" + path + "'";
        // ffv1 is lossless and bgr0 keeps the samples as RGB, which is what makes exact pixel
        // comparisons with a later decode possible.
        return std::system(command.c_str()) == 0 ? path : std::string();
    }
    // Frame n of ffmpeg's own decode of a clip.
    static bool Decode(const std::string& clip, int n, TDIB& frame) {
        std::vector<uint8_t> raw;
        // The comma inside eq() is escaped because a bare comma would start the next filter. If
        // the clip has no frame n, ffmpeg writes no picture and the size check against 96 * 72 * 3
        // = 20736 bytes makes the call return false.
        if (!colordlg_test::RunCapture({"ffmpeg", "-v", "error", "-nostdin", "-i", clip, "-vf",
                                        "select=eq(n\\," + std::to_string(n) + ")", "-frames:v",
                                        "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                                       raw) ||
            raw.size() != size_t(kWidth) * kHeight * 3)
            return false;
        frame.SetSize(kWidth, kHeight, 24);
        // The raw frame is tightly packed at 288 bytes a row, top row first. Copying through
        // ScanLine leaves the row order and padding of the TDIB to the class.
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(frame.ScanLine(y), &raw[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
        return true;
    }
    // Replaces the whole source list by one default source, so filter settings from an earlier
    // clip do not carry over. Call it before taking a reference from Source() or giving a form its
    // FSource, since the earlier entry is gone afterwards.
    void UseClip(const std::string& clip) {
        job.SourceList.assign(1, TMPEGEncodeJob_Source{});
        auto& video = job.SourceList[0].Video;
        video.SourceFileName = clip;
        video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
        job.MPEG().Video().Width = kWidth;
        job.MPEG().Video().Height = kHeight;
    }
    // Frame n as the encoder's data reader delivers it for the job.
    void ReaderFrame(int64_t n, TDIB& picture) {
        // A new reader is built for each call, after the test has changed the job. The filters
        // that run depend on the enable flags in the source, so the tests set those flags before
        // calling this.
        TMPEGEncodeJob_DataReader reader(job, 1, kDataReaderVideo);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        TMPEGEncodeJob_DataReader_FrameRecord record;
        reader.ReadVideoFrame(&picture, record, n);
    }
    TMPEGEncodeJob_Source& Source() { return job.SourceList[0]; }

    static TempFolder* dir_;
    // GoogleTest constructs a new fixture object for each test, so changes to settings and job end
    // with the test, unlike the static folder above.
    TMainSettings settings;
    TMPEGEncodeJob job;
};

TempFolder* FilterDialogsInteropTest::dir_ = nullptr;

TEST_F(FilterDialogsInteropTest, ColourCorrectionPreviewsAndJob) {
    const std::string clip = Clip("colour.avi", "testsrc2=size=96x72:rate=25");
    ASSERT_FALSE(clip.empty());
    TDIB decoded;
    ASSERT_TRUE(Decode(clip, 2, decoded));
    UseClip(clip);
    {
        // Corrections at 0: the picture ffmpeg decodes.
        TMPEGConfig_ColorCorrectionForm form(nullptr, settings);
        // The source is handed over before Show; the form must have its preview reader once it is
        // shown, and the ASSERT stops the test there because the following steps need it.
        form.FSource = &Source();
        form.Show();
        ASSERT_NE(nullptr, form.PreviewReader());
        form.JogCommandProcessor->SetPosition(2);
        EXPECT_TRUE(SamePixels(decoded, form.ResultPicture()));
        // Brightness and gamma set in the dialog: the filter chain's preview of the same step.
        form.Bars[0]->SetPosition(40);
        // One value goes in through a track bar and the other through an edit box, so both ways of
        // input have to reach the preview. The indexes match step.Values[0] and step.Values[2]
        // below.
        form.Edits[2]->SetText("-60");
        TVideoFilter chain;
        chain.SetPreviewMode(true);
        chain.SetColorCorrectionEnabled(true);
        TVideoFilter_ColorCorrection step{};
        // Everything not named below must be zero, including members a default initialiser might
        // have set. The cast to void* avoids the compiler's warning about memset on a class type.
        std::memset(static_cast<void*>(&step), 0, sizeof step);
        step.Enabled = true;
        step.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_Easy;
        step.Method = VideoFilter_ColorCorrection_Method_Easy;
        step.Values[0] = 40;
        step.Values[2] = -60;
        chain.SetColorCorrectionList({step});
        TDIB expected;
        expected.Assign(decoded);
        TVideoFilter_ProcessRequest request;
        chain.Process(expected, request);
        // Shows that the correction really alters the frame; without this, the equality on the
        // next line would also hold for a filter that does nothing.
        EXPECT_FALSE(SamePixels(decoded, expected));
        EXPECT_TRUE(SamePixels(expected, form.ResultPicture()));
        // "Enable filter" off: the frame as decoded.
        form.EnableFilter->SetChecked(false);
        EXPECT_TRUE(SamePixels(decoded, form.ResultPicture()));
        form.EnableFilter->SetChecked(true);
        form.OKButtonClick();
        // The job's enable flag is set here by the test, so that the data reader applies the
        // values the dialog has just stored.
        Source().Video.ColorCorrection.Enabled = true;
        TDIB encoded;
        ReaderFrame(2, encoded);
        // The encoder's frame is held to a PSNR limit rather than to equality, which leaves room
        // for small rounding differences between the two paths.
        EXPECT_GT(LumaPSNR(encoded, form.ResultPicture()), 45);
    }
    {
        // The first block left the simple correction enabled with 40 and -60 stored. It is turned
        // off so that the custom steps alone shape the picture.
        Source().Video.ColorCorrection.Enabled = false;
        TMPEGConfig_CustomColorCorrectionForm form(nullptr, settings);
        form.FSource = &Source();
        form.Show();
        form.AddButtonClick();
        Pick(*form.ColorCorrectionMethod, VideoFilter_ColorCorrection_Method_Hue);  // YUV Hue
        form.Params[0]->SetPosition(80);
        // The parameter controls act on the selected step, and a newly added step is the selected
        // one. Params[0] above therefore belongs to the hue step and Params[1] below to the second
        // step, which keeps its default method.
        form.AddButtonClick();
        form.Params[1]->SetPosition(-50);  // RGB brightness of G
        form.JogCommandProcessor->SetPosition(2);
        TVideoFilter chain;
        chain.SetPreviewMode(true);
        chain.SetColorCorrectionEnabled(true);
        TVideoFilter_ColorCorrectionList list;
        // The reference chain takes its steps from the form's own list, so the comparison shows
        // that the preview applies that list in full. The size check confirms that both added
        // steps are in it.
        form.Customs().GetFilterList(list);
        ASSERT_EQ(2u, list.size());
        chain.SetColorCorrectionList(list);
        TDIB expected;
        expected.Assign(decoded);
        TVideoFilter_ProcessRequest request;
        chain.Process(expected, request);
        EXPECT_TRUE(SamePixels(expected, form.ResultPicture()));
        form.OKButtonClick();
        Source().Video.ColorCorrection.EnableCustom = true;
        TDIB encoded;
        ReaderFrame(2, encoded);
        EXPECT_GT(LumaPSNR(encoded, form.ResultPicture()), 45);
    }
}

TEST_F(FilterDialogsInteropTest, GhostLayerPreviewAndJob) {
    const std::string clip = Clip("ghost.avi", "testsrc2=size=96x72:rate=25");
    ASSERT_FALSE(clip.empty());
    TDIB decoded;
    ASSERT_TRUE(Decode(clip, 1, decoded));
    UseClip(clip);
    TMPEGConfig_GhostReductionForm form(nullptr, settings);
    form.FSource = &Source();
    form.Show();
    form.JogCommandProcessor->SetPosition(1);
    EXPECT_TRUE(SamePixels(decoded, form.ResultPicture()));  // no layers yet
    form.AddButtonClick();
    Pick(*form.GhostReductionMethod, VideoFilter_GhostReduction_Lum);
    form.Param1Edit->SetText("12");
    form.Param2Edit->SetText("40");
    form.Param3Edit->SetText("1");
    TVideoFilter chain;
    chain.SetPreviewMode(true);
    chain.SetGhostReductionEnabled(true);
    TVideoFilter_GhostReductionList list;
    form.Layers().GetFilterList(list);
    ASSERT_EQ(1u, list.size());
    // The three edit boxes map to offset, scale and blur in this order. Distinct values are used,
    // so a mix-up between two of them would show.
    EXPECT_EQ(12, list[0].Offset);
    EXPECT_EQ(40, list[0].Scale);
    EXPECT_EQ(1, list[0].Blur);
    chain.SetGhostReductionList(list);
    TDIB expected;
    expected.Assign(decoded);
    TVideoFilter_ProcessRequest request;
    chain.Process(expected, request);
    // The layer must visibly change the frame, or the match with the preview below would say
    // nothing about the filter.
    EXPECT_FALSE(SamePixels(decoded, expected));
    EXPECT_TRUE(SamePixels(expected, form.ResultPicture()));
    form.OKButtonClick();
    Source().Video.EnableGhostReduction = true;
    TDIB encoded;
    ReaderFrame(1, encoded);
    EXPECT_GT(LumaPSNR(encoded, form.ResultPicture()), 45);
}

TEST_F(FilterDialogsInteropTest, VerticalPatternFromFrames) {
    // Each case gives a clip and what its column gains must be. The box in the second case starts
    // at x=30 with width 6, so columns 30 to 35 are dark, and 30, 33 and 35 test both edges and
    // the inside. A black column among dark ones must get exactly 2, while flat and wholly black
    // clips must stay at 1.
    struct Case {
        const char* name;
        const char* graph;
        std::vector<int> above;  // columns whose gain exceeds 1
        std::vector<std::pair<int, float>> exact;
    };
    const Case cases[] = {
        {"flat grey", "color=c=gray:size=96x72:rate=25", {}, {{0, 1.0f}, {50, 1.0f}, {95, 1.0f}}},
        {"darkened columns",
         "color=c=0xc0c0c0:size=96x72:rate=25,drawbox=x=30:y=0:w=6:h=72:color=0x909090:t=fill",
         {30, 33, 35},
         {}},
        {"black column in a dark clip",
         "color=c=0x101010:size=96x72:rate=25,drawbox=x=60:y=0:w=1:h=72:color=black:t=fill",
         {60},
         {{60, 2.0f}}},
        {"all black", "color=c=black:size=96x72:rate=25", {}, {{0, 1.0f}, {60, 1.0f}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index keeps the clips of the four cases apart in the shared folder.
        const std::string clip = Clip("pattern" + std::to_string(index++) + ".avi", c.graph);
        ASSERT_FALSE(clip.empty());
        UseClip(clip);
        TMPEGConfig_GhostReductionForm form(nullptr, settings);
        form.FSource = &Source();
        form.Show();
        form.AddButtonClick();
        // Two layers are added so that the pattern is created while another layer is present. The
        // method is set on the second one, whose map is read through Items(1) below.
        form.AddButtonClick();
        Pick(*form.GhostReductionMethod, VideoFilter_GhostReduction_VerticalLine);
        EXPECT_TRUE(form.CreatePatternButton->Enabled());
        form.JogCommandProcessor->SetPosition(2);
        // Answers the question for the number of frames in place of a dialog: 3 frames, confirmed
        // by returning true. It has to be in place before CreatePatternClick.
        form.AskFrameCount = [](int32_t& frames) {
            frames = 3;
            return true;
        };
        form.CreatePatternClick();
        ASSERT_EQ(2, form.Layers().Count());  // the layer above came back
        // The analysis reads several frames, yet the dialog must end up on the frame the user had
        // chosen.
        EXPECT_EQ(2, form.JogCommandProcessor->Position());
        const auto& map = form.Layers().Items(1).VerticalLineMap();
        // One gain per picture column. This is an ASSERT because the loops below index the map by
        // column without any further check.
        ASSERT_EQ(size_t(kWidth), map.size());
        for (const int column : c.above) EXPECT_GT(map[size_t(column)], 1.0f) << column;
        for (const auto& [column, gain] : c.exact)
            EXPECT_FLOAT_EQ(gain, map[size_t(column)]) << column;
        // The pattern view: gain x 128 per column.
        ASSERT_EQ(kWidth, form.PatternPicture().Width());
        // A gain of 1 shows as 128. A gain of 2 would give 256, which does not fit a byte, hence
        // the cap at 255.
        EXPECT_EQ(std::min(255, int(map[0] * 128)), form.PatternPicture().ScanLine(0)[0]);
    }
}

// The echo lies 20 pixels to the right: pad places the copy at x=20 of a wider picture and crop
// cuts that back to 96 columns, before blend adds it at 0.3 to 0.7 of the original.
TEST_F(FilterDialogsInteropTest, AutoSettingLowersTheEcho) {
    // A right-shifted echo at 30 % of the picture.
    const std::string clip = Clip("echo.avi",
                                  "testsrc2=size=96x72:rate=25,split[a][b];[b]pad=iw+20:ih:20:0,"
                                  "crop=96:72:0:0[s];[a][s]blend=all_expr=A*0.7+B*0.3");
    ASSERT_FALSE(clip.empty());
    UseClip(clip);
    TMPEGConfig_GhostReductionForm form(nullptr, settings);
    form.FSource = &Source();
    form.Show();
    form.AddButtonClick();
    // With the filter off, the result picture is the untouched frame, so the first measure gives
    // the echo before any correction.
    form.EnableFilter->SetChecked(false);
    const int64_t before = GhostEchoMeasure(form.ResultPicture());
    // The answer must be queued before AutoSettingClick, because that call opens a modal box and
    // would otherwise wait for a user.
    Application->AnswerNextModal([](TForm& box) {
        EXPECT_EQ("Auto-setting", box.Caption());
        EXPECT_TRUE(ClickComponent(box, "OK"));
    });
    form.AutoSettingClick();
    const auto& layer = form.Layers().Items(0);
    EXPECT_TRUE(layer.Enabled());
    EXPECT_NE(0, layer.Scale());
    // The filter goes on again so that the second measure sees the layer's effect; it must be
    // strictly lower than the first.
    form.EnableFilter->SetChecked(true);
    EXPECT_LT(GhostEchoMeasure(form.ResultPicture()), before);
    // The offset found by the search must also appear in the edit box, not just in the layer.
    EXPECT_EQ(layer.Offset(), form.Param1Edit->Value());
}

// The source runs at 50 frames per second and interlace weaves two of them into each stored frame,
// so the two fields of a frame show different moments. A wrong field or field order therefore
// gives a different picture.
TEST_F(FilterDialogsInteropTest, DeinterlaceFieldAndFramePositions) {
    const std::string clip =
        Clip("interlaced.avi", "testsrc2=size=96x72:rate=50,interlace=scan=tff", 8);
    ASSERT_FALSE(clip.empty());
    UseClip(clip);
    Source().Video.InterlaceImage = true;
    Source().Video.TopFieldFirst = true;
    Source().Video.Deinterlace = VideoFilter_Deinterlace_Field_Double;
    TMPEGConfig_DeinterlaceForm form(nullptr, settings);
    form.FSource = &Source();
    form.Show();
    EXPECT_EQ(15, form.JogCommandProcessor->FrameCount());  // 2 x 8 - 1 fields
    form.JogCommandProcessor->SetPosition(7);
    // A second reader on the same file supplies the expected pictures. It needs the field order
    // set in the job above, since that decides which field comes first.
    TVideoReader reader(clip, 0);
    reader.TopFieldFirst = true;
    TDIB field;
    ASSERT_TRUE(reader.ReadFieldFrame(VideoFilter_Deinterlace_Field_Double, field, false, 7));
    EXPECT_TRUE(SamePixels(field, form.ResultPicture()));

    struct Step {
        TVideoFilter_DeinterlaceType type;
        int64_t position, count;
    };
    // The steps run in order, each from the position the last one left. Field 7 becomes frame 7 /
    // 2 = 3 of 8, and going back, frame 3 becomes field 2 * 3 = 6 of 15, so the odd field is not
    // restored.
    for (const Step& s : {Step{VideoFilter_Deinterlace_Double, 3, 8},
                          Step{VideoFilter_Deinterlace_Field_Double, 6, 15}}) {
        SCOPED_TRACE(int(s.type));
        Pick(*form.DeinterlaceFilter, s.type);
        EXPECT_EQ(s.position, form.JogCommandProcessor->Position());
        EXPECT_EQ(s.count, form.JogCommandProcessor->FrameCount());
        EXPECT_EQ(s.position, form.VideoScrollBar->Position());
        TDIB expected;
        // ReadFieldFrame counts in fields for both types, so a frame position is doubled: frame 3
        // is read at 6, and field position 6 is passed as it is.
        ASSERT_TRUE(reader.ReadFieldFrame(
            s.type, expected, false, IsFieldDeinterlaceType(s.type) ? s.position : 2 * s.position));
        EXPECT_TRUE(SamePixels(expected, form.ResultPicture()));
    }
    // Unfiltered frame types show the plain frame.
    Pick(*form.DeinterlaceFilter, VideoFilter_Deinterlace_TopFieldEx);
    form.EnableFilter->SetChecked(false);
    TDIB plain;
    ASSERT_TRUE(reader.ReadFrame(plain, form.JogCommandProcessor->Position()));
    EXPECT_TRUE(SamePixels(plain, form.ResultPicture()));
    // Turned on again so that the picture compared with the encoder's frame below is the filtered
    // one.
    form.EnableFilter->SetChecked(true);
    form.OKButtonClick();
    EXPECT_EQ(VideoFilter_Deinterlace_TopFieldEx, Source().Video.Deinterlace);
    Source().Video.EnableDeinterlace = true;
    TDIB encoded;
    ReaderFrame(form.JogCommandProcessor->Position(), encoded);
    EXPECT_GT(LumaPSNR(encoded, form.ResultPicture()), 45);
}

TEST_F(FilterDialogsInteropTest, OverlayShowsTheSavedPackedPicture) {
    const std::string clip = Clip("overlay.avi", "testsrc2=size=96x72:rate=25");
    ASSERT_FALSE(clip.empty());
    UseClip(clip);
    for (const bool fullRange : {false, true}) {
        SCOPED_TRACE(fullRange);
        TMPEGConfig_CustomColorCorrectionForm form(nullptr, settings);
        form.FSource = &Source();
        // Chooses the matrix for the overlay, so it must be set before the overlay is switched on.
        // The loop covers both tables, with the matching one picked for the expected bytes below.
        form.FYUVBasicYCbCr = fullRange;
        form.Show();
        form.EnableDirectDrawOverlay->SetChecked(true);
        ASSERT_NE(nullptr, form.Overlay());
        // The overlay takes the place of the paint box, which is hidden for as long as the overlay
        // exists.
        EXPECT_FALSE(form.ResultVideoBox->Visible());
        // What the surface holds: the result picture through the chosen matrix, packed.
        TDirectDrawSurface& surface = form.Overlay()->BackSurface();
        EXPECT_EQ(kFourCC_UYVY, surface.FourCC());
        TDIB& picture = form.ResultPicture();
        TMPEGVideo_YUVFormat format{};
        format.YUVFormat = yuv_format::k422;
        format.LumaWidth = kWidth;
        format.LumaHeight = kHeight;
        format.PictureWidth = kWidth;
        format.PictureHeight = kHeight;
        TMPEGVideo_YUVImage yuv(NormalizeYUVFormat(format));
        TPixelPrimitives primitives{};
        FillPlainPrimitives(primitives);
        TMPEGVideoEncoder_Image rgb;
        rgb.Format = image_format::kRGB24;
        rgb.Width = kWidth;
        rgb.Height = kHeight;
        rgb.Data = picture.TopPBits();
        // The distance to the next row is passed as a signed value together with the address of
        // the top row, so the conversion can follow the picture's rows whichever way they lie in
        // memory.
        rgb.Pitch = static_cast<int32_t>(picture.NextLine());
        const TYUVColorConvertTables& tables = fullRange ? ColorTablesFullRange601 : ColorTables601;
        yuv.LoadFromImage(rgb, &tables, primitives);
        // Packed 4:2:2 takes two bytes per pixel: 192 bytes a row and 13824 for the picture.
        std::vector<uint8_t> packed(size_t(kWidth) * 2 * kHeight);
        TMPEGVideoEncoder_Image target;
        target.Format = 7;
        target.Width = kWidth;
        target.Height = kHeight;
        target.Data = packed.data();
        target.Pitch = kWidth * 2;
        yuv.SaveToImage(target, &tables, primitives);
        const uint8_t* memory = surface.Lock();
        // Rows are compared one at a time because the surface's pitch may exceed the 192 bytes of
        // picture data; the packed buffer has no padding.
        for (int y = 0; y < kHeight; ++y)
            ASSERT_EQ(0, std::memcmp(memory + y * surface.Pitch(), &packed[size_t(y) * kWidth * 2],
                                     size_t(kWidth) * 2))
                << "row " << y;
        surface.Unlock();
        EXPECT_EQ(QSize(kWidth, kHeight), form.Overlay()->Shown().size());
        // Switching the overlay off makes Overlay() null, so the surface reference taken above
        // must not be used from here on.
        form.EnableDirectDrawOverlay->SetChecked(false);
        EXPECT_EQ(nullptr, form.Overlay());
        EXPECT_TRUE(form.ResultVideoBox->Visible());
    }
    // A display without overlays: the message, and the box unchecked.
    TMPEGConfig_CustomColorCorrectionForm form(nullptr, settings);
    form.FSource = &Source();
    form.Show();
    SetFailOverlayCreation(true);
    // Cleared so that the count below covers nothing but the message from this click. The failure
    // switch is turned off again right after it, before any check can end the test.
    errors.clear();
    ASSERT_TRUE(ClickComponent(form, "EnableDirectDrawOverlay"));  // the error reaches the box
    SetFailOverlayCreation(false);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("Can not use overlay", errors[0]);
    EXPECT_FALSE(form.EnableDirectDrawOverlay->Checked());
    EXPECT_EQ(nullptr, form.Overlay());
    EXPECT_TRUE(form.ResultVideoBox->Visible());
}

TEST_F(FilterDialogsInteropTest, OverlayFollowsTheZoomChoiceAndTheZoomViewItsPicture) {
    const std::string clip = Clip("overlayzoom.avi", "testsrc2=size=96x72:rate=25");
    ASSERT_FALSE(clip.empty());
    UseClip(clip);
    TMPEGConfig_CustomColorCorrectionForm form(nullptr, settings);
    form.FSource = &Source();
    form.Show();
    form.AddButtonClick();
    form.EnableZoomWindow->SetChecked(true);
    ASSERT_NE(nullptr, form.ZoomView());
    form.EnableDirectDrawOverlay->SetChecked(true);
    ASSERT_NE(nullptr, form.Overlay());
    // A change of the step shows in the zoom view while the overlay shows the picture.
    TDIB before;
    // A copy is needed, since the zoom view's picture is expected to change with the next edit.
    before.Assign(form.ZoomView()->ZoomPicture());
    form.Params[0]->SetPosition(120);  // RGB brightness of R
    EXPECT_FALSE(SamePixels(before, form.ZoomView()->ZoomPicture()));
    // Another zoom choice: the overlay covers where the paint box now shows the picture.
    TRect last = form.ResultVideoBox->PictureRect();
    for (TMenuItem* item : {form.N1, form.N4}) {
        SCOPED_TRACE(item->Tag());
        form.N1Click(item);
        const TRect view = form.ResultVideoBox->PictureRect();
        // Each choice must give a new width. If the view stayed the same, an overlay that had not
        // moved would pass the checks below as well.
        EXPECT_NE(last.Width(), view.Width());
        last = view;
        // The picture rectangle is relative to the paint box while the overlay is placed in screen
        // coordinates, so the corner is converted first. Width and height are the same in both and
        // are compared directly.
        const TPoint topLeft = form.ResultVideoBox->ClientToScreen({view.Left, view.Top});
        const TRect dest = form.Overlay()->DestRect();
        EXPECT_EQ(topLeft.X, dest.Left);
        EXPECT_EQ(topLeft.Y, dest.Top);
        EXPECT_EQ(view.Width(), dest.Width());
        EXPECT_EQ(view.Height(), dest.Height());
        EXPECT_FALSE(form.ResultVideoBox->Visible());
    }
}

TEST_F(FilterDialogsInteropTest, HistogramFollowsTheCustomPreview) {
    const std::string clip = Clip("histogram.avi", "color=c=0x408020:size=96x72:rate=25");
    ASSERT_FALSE(clip.empty());
    UseClip(clip);
    // Both settings are made before the form is built, so that it works with them from the start.
    settings.ColorCorrection_HistgramAuto = true;
    settings.ColorCorrection_HistgramColorSpace = 0;
    TMPEGConfig_CustomColorCorrectionForm form(nullptr, settings);
    form.FSource = &Source();
    form.Show();
    form.EnableShowHist->SetChecked(true);
    auto* hist = form.HistogramWindow();
    ASSERT_NE(nullptr, hist);
    EXPECT_TRUE(hist->Visible());
    const uint32_t pixels = kWidth * kHeight;
    // A flat clip: one full bin per component, at the decoded colour.
    const uint8_t* first = form.ResultPicture().ScanLine(0);
    // Kept by value because the picture is redrawn after the next edit. The check below allows 2
    // levels around 0x40 for rounding in the colour conversion.
    const uint8_t r0 = first[2];
    EXPECT_NEAR(0x40, r0, 2);
    // All 6912 pixels must fall into one bin. The histogram orders its components red, green,
    // blue, while the pixel bytes run blue, green, red, hence the reversed indexes.
    EXPECT_EQ(pixels, hist->Histogram().Bins[0][r0]);
    EXPECT_EQ(pixels, hist->Histogram().Bins[1][first[1]]);
    EXPECT_EQ(pixels, hist->Histogram().Bins[2][first[0]]);
    // A brightness step moves every bar; the window follows each redraw.
    form.AddButtonClick();
    form.Params[0]->SetPosition(16);
    const TDIB& result = form.ResultPicture();
    const uint8_t red = result.ScanLine(0)[2];
    EXPECT_GT(red, r0);
    EXPECT_EQ(pixels, hist->Histogram().Bins[0][red]);
    // The old bin must be empty, which shows that the histogram is counted afresh for the new
    // picture and not added to the previous one.
    EXPECT_EQ(0u, hist->Histogram().Bins[0][r0]);
    // Hiding the window itself must also clear the check box, so the two do not disagree.
    hist->Hide();
    EXPECT_FALSE(form.EnableShowHist->Checked());
}

TEST_F(FilterDialogsInteropTest, DeinterlaceThroughAUserPattern) {
    const std::string clip =
        Clip("pattern-ivtc.avi", "testsrc2=size=96x72:rate=50,interlace=scan=tff", 8);
    ASSERT_FALSE(clip.empty());
    UseClip(clip);
    auto& video = Source().Video;
    video.InterlaceImage = true;
    video.TopFieldFirst = true;
    video.Deinterlace = VideoFilter_Deinterlace_TopFieldEx;
    video.DeinterlaceEx.Enabled = true;
    // Six entries, numbered 1, 3, 5, 7, 9 and 11, replace the clip's own 8 frames. The dialog must
    // therefore count 6 frames, and position 3 means the fourth entry.
    for (int n = 0; n < 6; ++n)
        video.DeinterlaceEx.Add({2 * n + 1, VideoFilter_Deinterlace_None, 0});
    ASSERT_TRUE(video.DeinterlaceEx.IsActive());
    TMPEGConfig_DeinterlaceForm form(nullptr, settings);
    form.FSource = &Source();
    form.Show();
    ASSERT_TRUE(form.InverseTelecineActive());
    EXPECT_EQ(6, form.JogCommandProcessor->FrameCount());
    form.JogCommandProcessor->SetPosition(3);
    // The list's frames 2, 3 and 4 through the filter, as the encoder would take them.
    TVideoReader reader(clip, 0);
    reader.TopFieldFirst = true;
    TDIB frames[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ReadDeinterlaceExFrame(video.DeinterlaceEx, reader, frames[i], false, 2 + i));
    TVideoFilter chain;
    chain.SetPreviewMode(true);
    chain.InterlaceImage = true;
    chain.TopFieldFirst = true;
    chain.Deinterlace = VideoFilter_Deinterlace_TopFieldEx;
    // The neighbours come from the pattern list as well, not from the frames beside it in the
    // file. The request holds pointers to them, so the array has to live until Process returns.
    TVideoFilter_ProcessRequest request;
    request.Frame = 3;
    request.Previous = &frames[0];
    request.Next = &frames[2];
    TDIB expected;
    expected.Assign(frames[1]);
    chain.Process(expected, request);
    EXPECT_FALSE(SamePixels(frames[1], expected));
    EXPECT_TRUE(SamePixels(expected, form.ResultPicture()));
    form.EnableFilter->SetChecked(false);
    // With the filter off, the dialog shows the list's own frame 3 without deinterlacing.
    // frames[1] is still unfiltered because the chain worked on a copy.
    EXPECT_TRUE(SamePixels(frames[1], form.ResultPicture()));
}

}  // namespace
