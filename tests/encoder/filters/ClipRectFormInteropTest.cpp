// The clipping dialog offscreen over an AVI made by ffmpeg: the clip view equals ffmpeg's decode
// cut by the margins, the output view equals the job data reader's frame after OK, the pages and
// "Show resized picture" choose the view, "Default" resets the active page only, and OK writes
// exactly the edits while Cancel writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Library/core/EncoderTypes.h"
#include "Library/app/IniFileEx.h"
#include "Library/job/JobDataReader.h"
#include "encoder/filters/ClipRectForm.h"
#include "encoder/main/MainSettings.h"
#include "platform/forms/ColorDialog.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/filters/FilterFormTestSupport.h"

using namespace filterform_test;

namespace {

// Rows y0..y1-1 and columns x0..x1-1 of a top-first 3-byte picture of the given width.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& rows, int width, int x0, int y0, int x1,
                          int y1) {
    std::vector<uint8_t> out;
    // Rows are packed without padding, so pixel (x, y) starts at byte (y * width + x) * 3: column
    // 6 of row 4 in a picture 64 wide is byte 786. The right and bottom bounds are exclusive.
    for (int y = y0; y < y1; ++y)
        out.insert(out.end(), rows.begin() + (y * width + x0) * 3, rows.begin() + (y * width + x1) * 3);
    return out;
}

// Gives each test a job with one real video of 64x48 at 25 fps and 8 frames. The form is shown
// over that job in two ways: Show() opens it modeless for looking at views, while tests of OK and
// Cancel build it themselves and run ShowModal. Expected pictures come from outside the form,
// either from ffmpeg or from the job's own reader.
class ClipRectFormTest : public testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the job may stay
        // without a video.
        if (!HaveTools()) GTEST_SKIP() << "no ffmpeg or sox";
        RegisterReaders();
        video_ = MakeVideo(dir_, 64, 48, 25, 8);
        TMPEGEncodeJob_Source& s = job_.SourceList.at(0);
        s.Video.SourceFileName = video_;
        s.Video.NoConvertFrameRate = true;
        // The output size differs from the source in both directions, so a view's size alone tells
        // whether it is the clip view or the output view.
        job_.MPEG().Video().Width = 96;
        job_.MPEG().Video().Height = 64;
        job_.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG1;
        job_.MPEG().Video().AspectRatio = 1;
    }
    // A global switch, put back after each test so that a changed value does not reach the next
    // one.
    void TearDown() override { EnableSequenceOpenMode = true; }

    std::unique_ptr<TMPEGConfig_ClipRectForm> Show() {
        auto form = std::make_unique<TMPEGConfig_ClipRectForm>(nullptr, settings_);
        // Switched off before the form is shown, because the tests read ResultPicture straight
        // after SetPosition.
        form->JogCommandProcessor->UseTimerThread = false;
        // Job and Source are plain pointers that must be set before the form is shown; both
        // targets belong to the fixture and outlive the form.
        form->Job = &job_;
        form->Source = &job_.SourceList.at(0);
        form->Show();
        return form;
    }
    void Page(TMPEGConfig_ClipRectForm& form, TTabSheet* page) {
        form.PageControl->SetActivePage(page);
        // Raises the change event by hand after the page is set, so the form chooses its view as
        // it does when a user turns the page.
        form.PageControl->OnChange(form.PageControl);
    }
    std::vector<uint8_t> ReaderFrame(int64_t k) {
        TMPEGEncodeJob_DataReader reader(job_, 0, kDataReaderVideo);
        // Filters are off, so what comes back is the source picture clipped and arranged, the same
        // stage that the form's output view shows.
        reader.SetFlags(kDataReaderVideo | kDataReaderFiltersOff);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        TDIB picture;
        TMPEGEncodeJob_DataReader_FrameRecord record;
        reader.ReadVideoFrame(&picture, record, k);
        return Rows(picture);
    }

    TempFolder dir_;
    std::string video_;
    TMPEGEncodeJob job_;
    TMainSettings settings_;
};

TEST_F(ClipRectFormTest, ClipViewIsTheDecodedFrameLessItsMargins) {
    auto form = Show();
    EXPECT_EQ(form->PageControl->ActivePage(), form->ClipRectTabSheet);
    const std::vector<uint8_t> frame = FfmpegFrame(dir_, video_, 3);
    form->JogCommandProcessor->SetPosition(3);
    // Before any edit the clip view must be the plain decode; this also confirms that the form and
    // ffmpeg number the frames alike.
    EXPECT_EQ(Rows(form->ResultPicture()), frame);
    EXPECT_EQ(form->FrameInfoLabel->Caption(), "  64x48 25 fps : 3 frame (00:00:00)");

    form->Video_ClipRect_Top->SetValue(4);
    form->Video_ClipRect_Left->SetValue(6);
    form->Video_ClipRect_Right->SetValue(2);
    form->Video_ClipRect_Bottom->SetValue(10);
    // 64 - 6 - 2 = 56 across and 48 - 4 - 10 = 34 down. The crop below names the same area by its
    // exclusive edges: columns 6 to 62, rows 4 to 38.
    EXPECT_EQ(form->ClipSizeLabel->Caption(), "56x34 pixels");
    EXPECT_EQ(form->FrameInfoLabel->Caption(), "  56x34 25 fps : 3 frame (00:00:00)");
    EXPECT_EQ(Rows(form->ResultPicture()), Crop(frame, 64, 6, 4, 62, 38));

    // Masked sides keep their pixels' places and take the fill colour instead.
    form->Video_Mask_Left->SetChecked(true);
    form->Video_Mask_Bottom->SetChecked(true);
    // A masked margin no longer shrinks the picture. Left and bottom are masked, so only right and
    // top are cut: 64 - 2 = 62 and 48 - 4 = 44.
    EXPECT_EQ(form->ClipSizeLabel->Caption(), "62x44 pixels");
    const TDIB& p = form->ResultPicture();
    ASSERT_EQ(p.Width(), 62);
    ASSERT_EQ(p.Height(), 44);
    // Samples one pixel in the masked left strip and, on the next line, one in the masked bottom
    // strip; the fill colour is black here.
    EXPECT_EQ(p.ScanLine(0)[0], 0);
    EXPECT_EQ(p.ScanLine(43)[61 * 3], 0);
    // The unmasked part starts at column 6, behind the left strip, and at row 0, because the top
    // margin is really cut off. Its rows 0 to 33 are rows 4 to 37 of the frame.
    EXPECT_EQ(Crop(Rows(p), 62, 6, 0, 62, 34), Crop(frame, 64, 6, 4, 62, 38));

    // Margins beyond the picture: an empty view, the computed size shown, nothing refused.
    form->Video_ClipRect_Right->SetValue(100);
    // The left margin is masked and takes nothing off, so the width is 64 - 100 = -36.
    EXPECT_EQ(form->ClipSizeLabel->Caption(), "-36x44 pixels");
    EXPECT_TRUE(form->ResultPicture().Empty());
    EXPECT_EQ(form->Clipping().Right, 100);
}

TEST_F(ClipRectFormTest, OutputViewIsTheFrameTheEncoderReceives) {
    const struct {
        const char* name;
        TMPEGEncodeJob_Source_Video_ImageArrangeType type;
        int32_t top, left, right, bottom;
        bool leftMask;
    } cases[] = {
        {"centre", MPEGVideoConfig_ImageArrangeType_Center, 4, 6, 2, 10, false},
        {"full screen with a mask", MPEGVideoConfig_ImageArrangeType_FullScreen, 0, 8, 0, 0, true},
        {"keep aspect", MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio, 2, 2, 2, 2,
         false},
        {"custom size", MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended with OK and wrote its settings into the same job, so both groups
        // are cleared first.
        job_.SourceList[0].Video.Clipping.Reset();
        job_.SourceList[0].Video.ImageArrange.Reset();
        std::vector<uint8_t> shown;
        Application->AnswerNextModal([&](TForm& f) {
            auto& form = static_cast<TMPEGConfig_ClipRectForm&>(f);
            form.Video_ClipRect_Top->SetValue(c.top);
            form.Video_ClipRect_Left->SetValue(c.left);
            form.Video_ClipRect_Right->SetValue(c.right);
            form.Video_ClipRect_Bottom->SetValue(c.bottom);
            form.Video_Mask_Left->SetChecked(c.leftMask);
            Page(form, form.ImageArrangeTabSheet);
            // Finds the entry by the type attached to it, so the test does not depend on the order
            // of the list.
            form.Video_ImageArrange->SetItemIndex(form.Video_ImageArrange->IndexOfObject(c.type));
            form.Video_ImageArrange->OnChange(form.Video_ImageArrange);
            form.Video_ImageArrangeWidth->SetValue(40);
            form.Video_ImageArrangeHeight->SetValue(30);
            form.JogCommandProcessor->SetPosition(5);
            // The output view has the encoder's size whatever is clipped or arranged; only its
            // contents differ between the cases.
            EXPECT_EQ(form.ResultPicture().Width(), 96);
            EXPECT_EQ(form.ResultPicture().Height(), 64);
            // Copied while the form is still open, to be compared with the reader's frame after OK
            // has stored the settings.
            shown = Rows(form.ResultPicture());
            EXPECT_TRUE(ClickComponent(f, "OKButton"));
        });
        TMPEGConfig_ClipRectForm form(nullptr, settings_);
        form.JogCommandProcessor->UseTimerThread = false;
        form.Job = &job_;
        form.Source = &job_.SourceList[0];
        ASSERT_EQ(form.ShowModal(), mrOk);
        job_.SourceList[0].Video.Clipping.Enabled = true;  // as the filter list does after OK
        EXPECT_EQ(job_.SourceList[0].Video.ImageArrange.ArrangeType, c.type);
        ASSERT_FALSE(shown.empty());
        // Guards against a picture of one value throughout: two blank frames would be equal and
        // prove nothing.
        EXPECT_NE(std::count(shown.begin(), shown.end(), shown[0]), std::ptrdiff_t(shown.size()));
        // The same frame number as SetPosition above. The reader works from the job alone, so
        // equality shows that OK stored what the preview used.
        EXPECT_EQ(shown, ReaderFrame(5));
    }
}

TEST_F(ClipRectFormTest, PagesAndTheCheckBoxChooseTheView) {
    const struct {
        const char* name;
        int page;
        bool resized;
        int32_t width, height;
    } cases[] = {
        {"clip page", 0, false, 60, 48},
        {"clip page, resized", 0, true, 96, 64},
        {"position page", 1, false, 96, 64},
        {"mask colour page", 2, false, 96, 64},
        {"position page, resized", 1, true, 96, 64},
    };
    auto form = Show();
    // Cuts the clip view to 64 - 4 = 60, so it can be told both from the uncut source and from the
    // 96x64 output.
    form->Video_ClipRect_Left->SetValue(4);
    // One form goes through all the rows, so each sets both the box and the page. The box matters
    // only on the clip page; the others show the output size either way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->ClipPreviewCheckBox->SetChecked(c.resized);
        Page(*form, form->PageControl->Pages(c.page));
        EXPECT_EQ(form->ResultPicture().Width(), c.width);
        EXPECT_EQ(form->ResultPicture().Height(), c.height);
    }
    form->ClipPreviewCheckBox->SetChecked(true);
    // Destroying the form is what carries the check box over into the settings; no button is
    // clicked.
    form.reset();
    EXPECT_TRUE(settings_.Clipping_ClipPreviewResizedImage);
    TMemIniFileEx ini("");
    TSettingsHooks hooks;
    hooks.ApplyProcessSwitches = false;
    settings_.Save(ini, hooks);
    // The default passed is false, so true can only come from a stored value.
    EXPECT_TRUE(ini.ReadBool("Tools.Clipping", "ClipPreviewResizedImage", false));
    // Read back, the next dialog starts with the box checked.
    TMainSettings reread;
    reread.Load(ini, hooks);
    TMPEGConfig_ClipRectForm again(nullptr, reread);
    EXPECT_TRUE(again.ClipPreviewCheckBox->Checked());
}

TEST_F(ClipRectFormTest, DefaultResetsTheActivePageOnly) {
    TMPEGEncodeJob_Source_Video& v = job_.SourceList[0].Video;
    // These values are put into the job before the form opens and differ from the defaults, so a
    // reset of either group shows.
    v.Clipping.Left = 8;
    v.Clipping.TopMask = true;
    v.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_Center;
    v.ImageArrange.Width = 100;
    v.ImageArrange.FillColor = 0x00FF00;
    const struct {
        const char* name;
        int page;
        bool clipReset, arrangeReset;
        uint32_t fill;
    } cases[] = {
        {"clip frame", 0, true, false, 0x00FF00},
        {"position keeps the mask colour", 1, false, true, 0x00FF00},
        {"mask colour sets black and keeps the arrangement", 2, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The form is never confirmed, so Default changes only the form's own copy and each row
        // starts from the same job values.
        auto form = Show();
        Page(*form, form->PageControl->Pages(c.page));
        EXPECT_TRUE(ClickComponent(*form, "DefaultButton"));
        EXPECT_EQ(form->Clipping().Left, c.clipReset ? 0 : 8);
        EXPECT_EQ(form->Clipping().TopMask, !c.clipReset);
        EXPECT_EQ(form->Video_ClipRect_Left->Value(), c.clipReset ? 0 : 8);
        EXPECT_EQ(form->Arrange().ArrangeType,
                  c.arrangeReset ? MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio
                                 : MPEGVideoConfig_ImageArrangeType_Center);
        // 320 is the width that a reset arrangement starts with.
        EXPECT_EQ(form->Arrange().Width, c.arrangeReset ? 320 : 100);
        // The fill colour belongs to the arrangement but has a page of its own: resetting the
        // position must carry it over, and only the colour page sets it to 0.
        EXPECT_EQ(form->Arrange().FillColor, c.fill);
        EXPECT_EQ(static_cast<uint32_t>(form->FillColorPanel->Color()), c.fill);
    }
}

TEST_F(ClipRectFormTest, CustomSizeEditsAndLabels) {
    // The form's labels read the stream type and the aspect code together, so both are set before
    // it is shown; code 3 in MPEG-2 is the 16:9 display shape.
    job_.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    job_.MPEG().Video().AspectRatio = 3;
    auto form = Show();
    EXPECT_EQ(form->InputFormatLabel->Caption(), "64x48 / 1:1 (VGA)");
    EXPECT_EQ(form->OutputFormatLabel->Caption(), "96x64 / 16:9 Display");
    for (int type = 0; type < 7; ++type) {
        SCOPED_TRACE(type);
        form->Video_ImageArrange->SetItemIndex(form->Video_ImageArrange->IndexOfObject(type));
        form->Video_ImageArrange->OnChange(form->Video_ImageArrange);
        // Only arrangement type 2 takes a size from the user, so the two edits are greyed for the
        // other types.
        EXPECT_EQ(form->Video_ImageArrangeWidth->Enabled(), type == 2);
        EXPECT_EQ(form->Video_ImageArrangeHeight->Enabled(), type == 2);
    }
    EXPECT_EQ(form->Video_ImageArrangeWidth->Increment(), 2);
    const struct {
        // Stored widths are held between 1 and 999999: 0 is raised to 1 and 1000000 is lowered to
        // 999999, while values inside the range pass unchanged.
        int32_t value, stored;
    } values[] = {{0, 1}, {1, 1}, {720, 720}, {999999, 999999}, {1000000, 999999}};
    for (const auto& c : values) {
        SCOPED_TRACE(c.value);
        form->Video_ImageArrangeWidth->SetValue(c.value);
        EXPECT_EQ(form->Arrange().Width, c.stored);
    }
}

TEST_F(ClipRectFormTest, OKWritesExactlyTheEditsAndCancelNothing) {
    TMPEGEncodeJob_Source& s = job_.SourceList[0];
    s.Video.Clipping.Enabled = true;
    s.Video.Clipping.Top = 2;
    // A copy taken before either run; the expected result is this copy plus the edits, so a stray
    // change to another field shows up as well.
    const TMPEGEncodeJob_Source_Video before = s.Video;
    const auto edit = [](TMPEGConfig_ClipRectForm& form) {
        form.Video_ClipRect_Bottom->SetValue(6);
        form.Video_Mask_Right->SetChecked(true);
        // Registered before the colour button is clicked, because the colour dialog opens inside
        // that call.
        AnswerNextColorDialog([](TColorDialog& d) {
            d.Color = 0x123456;
            return true;
        });
        form.FillColorButtonClick();
    };
    // Cancel runs first on the same source, so the OK run also starts from the untouched settings.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        Application->AnswerNextModal([&](TForm& f) {
            edit(static_cast<TMPEGConfig_ClipRectForm&>(f));
            EXPECT_TRUE(ClickComponent(f, ok ? "OKButton" : "CancelButton"));
        });
        TMPEGConfig_ClipRectForm form(nullptr, settings_);
        form.JogCommandProcessor->UseTimerThread = false;
        form.Job = &job_;
        form.Source = &s;
        EXPECT_EQ(form.ShowModal(), ok ? mrOk : mrCancel);
        TMPEGEncodeJob_Source_Video expected = before;
        if (ok) {
            expected.Clipping.Bottom = 6;
            expected.Clipping.RightMask = true;
            expected.ImageArrange.FillColor = 0x123456;
        }
        EXPECT_EQ(s.Video.Clipping, expected.Clipping);
        EXPECT_EQ(s.Video.ImageArrange, expected.ImageArrange);
        // The form has no business with the source range, so it must be the same after OK too.
        EXPECT_EQ(s.Video.SourceRange, expected.SourceRange);
    }
}

TEST_F(ClipRectFormTest, WithoutASourceEverySettingIsStored) {
    // The job names a file that does not exist: the form must still open, show dashes in place of
    // sizes, and let its settings be edited.
    job_.SourceList[0].Video.SourceFileName = dir_.File("missing.avi");
    Application->AnswerNextModal([](TForm& f) {
        auto& form = static_cast<TMPEGConfig_ClipRectForm&>(f);
        EXPECT_TRUE(form.DoubleClickLabel->Visible());
        EXPECT_EQ(form.ClipSizeLabel->Caption(), "----");
        EXPECT_EQ(form.InputFormatLabel->Caption(), "----");
        // There is no picture to measure the margin against, so the value is taken as typed and
        // stored by OK.
        form.Video_ClipRect_Top->SetValue(12);
        EXPECT_TRUE(ClickComponent(f, "OKButton"));
    });
    TMPEGConfig_ClipRectForm form(nullptr, settings_);
    form.JogCommandProcessor->UseTimerThread = false;
    form.Job = &job_;
    form.Source = &job_.SourceList[0];
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(job_.SourceList[0].Video.Clipping.Top, 12);
}

TEST_F(ClipRectFormTest, TheViewScalesWithTheZoomChoice) {
    auto form = Show();
    const struct {
        int page;
        int32_t zoom;
        int width, height;
    } cases[] = {{0, 1, 64, 48}, {0, 2, 128, 96}, {1, 2, 192, 128}, {1, 3, 288, 192}};
    // The view is the page's picture times the zoom: page 0 shows 64x48, so zoom 2 gives 128x96;
    // page 1 shows the 96x64 output, so zoom 3 gives 288x192.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << " x" << c.zoom);
        Page(*form, form->PageControl->Pages(c.page));
        form->SetZoom(c.zoom);
        EXPECT_EQ(form->Magnification(), c.zoom);
        EXPECT_EQ(form->ResultVideoBox->ViewWidth(), c.width);
        EXPECT_EQ(form->ResultVideoBox->ViewHeight(), c.height);
    }
    // An empty clip view keeps the magnification at 1.
    Page(*form, form->ClipRectTabSheet);
    // A left margin of 100 exceeds the width of 64, so nothing is left to show.
    form->Video_ClipRect_Left->SetValue(100);
    form->SetZoom(2);
    EXPECT_TRUE(form->ResultPicture().Empty());
    EXPECT_EQ(form->ResultVideoBox->ViewWidth(), 0);
}

TEST_F(ClipRectFormTest, ADoubleClickPreviewsAnotherFileWithoutTheJobsRange) {
    // Declared before the form, so the form is gone before this folder and the previewed file in
    // it.
    TempFolder other;
    const std::string file = MakeVideo(other, 32, 24, 25, 12);
    job_.SourceList[0].Video.SourceRange.Enabled = true;
    job_.SourceList[0].Video.SourceRange.EndTime = 0.2L;  // frames 0-5 of the job's own video
    const TMPEGEncodeJob_Source before = job_.SourceList[0];
    auto form = Show();
    // The end time counts as part of the range: 0.2 s at 25 fps is frame 5, which makes six frames
    // from 0 to 5.
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 6);

    AnswerNextFileDialog([&](TOpenDialog& d) {
        d.FileName = file;
        return true;
    });
    form->ResultVideoBox->OnDblClick(form->ResultVideoBox);
    // All 12 frames of the new file can be reached; the job's range belongs to the job's own video
    // and must not cut this one.
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 12);
    // Frame 9 lies beyond the six frames of the job's range, so its picture confirms that the
    // range is not applied.
    form->JogCommandProcessor->SetPosition(9);
    EXPECT_EQ(Rows(form->ResultPicture()), FfmpegFrame(other, file, 9));
    // The double click changes the preview alone; the job still names its own video.
    EXPECT_EQ(job_.SourceList[0].Video.SourceFileName, before.Video.SourceFileName);

    // A file that does not open raises and keeps the preview.
    AnswerNextFileDialog([&](TOpenDialog& d) {
        d.FileName = other.File("missing.avi");
        return true;
    });
    // The error leaves the handler as an exception. The checks after it need the old preview
    // whole: its 12 frames, its position 9 and the picture there.
    EXPECT_THROW(form->ResultVideoBox->OnDblClick(form->ResultVideoBox), EVideoError);
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 12);
    EXPECT_EQ(Rows(form->ResultPicture()), FfmpegFrame(other, file, 9));
}

}  // namespace
