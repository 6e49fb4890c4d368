// The filter dialogs' shared preview and the zoom view: the frame information line, zoom-view
// snapping and details beyond the picture's edges, the zoom view's settings and their way to the
// settings file, automatic and fixed magnification, the wheel and the clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Library/app/IniFileEx.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "encoder/preview/ZoomWindowForm.h"
#include "platform/forms/DIBDraw.h"
#include "platform/forms/FormsTesting.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/encoder/preview/PreviewTestUtil.h"

using preview_test::Rows;

namespace {

// Checks the preview helpers from the inside out. The caption, snapping and detail-drawing
// functions are tested alone with tables of values, and then the zoom window and the filter
// preview form are tested on real forms. The window tests lean on the earlier ones:
// DrawZoomDetail, proved pixel by pixel first, later supplies the picture the zoom window is
// expected to show. Settings pass by reference into the zoom window and are read back once it is
// deleted.
TEST(PreviewFrameInfoTest, NamesSizeRateFrameAndTime) {
    struct Case {
        int width, height;
        long double rate;
        int64_t frame;
        const char* text;
    };
    // The time is the frame divided by the rate with the fraction of a second cut off: 5399 / 30
    // is 179.97 s and reads 00:02:59. Hours run on past 24, and the last frame number does not fit
    // in 32 bits: 3000000000 * 1001 / 24000 is 125125000 s, or 34756:56:40.
    for (const Case c : {Case{720, 480, 30000.0L / 1001, 0, "  720x480 29.97 fps : 0 frame (00:00:00)"},
                         Case{64, 48, 30, 5399, "  64x48 30 fps : 5399 frame (00:02:59)"},
                         Case{352, 288, 25, 90000, "  352x288 25 fps : 90000 frame (01:00:00)"},
                         Case{640, 360, 24000.0L / 1001, 3000000000LL,
                              "  640x360 23.976 fps : 3000000000 frame (34756:56:40)"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PreviewFrameInfoText(c.width, c.height, c.rate, c.frame), c.text);
    }
}

TEST(ZoomWindowGeometryTest, ResizesSnapToSquaresOf128To512) {
    // The margins come off first, then the larger side decides and is rounded to the nearest
    // multiple of 128, half going up: 191 gives 1 step, 192 gives 2, 447 gives 3 and 448 gives 4.
    // The result stays within 1 to 4, even for negative sizes.
    struct Case {
        int width, height, steps;
    };
    // Margins of 10 x 30 around the picture area.
    for (const Case c : {Case{10 + 128, 30 + 128, 1}, Case{10 + 191, 30 + 50, 1},
                         Case{10 + 192, 30 + 50, 2}, Case{10 + 100, 30 + 330, 3},
                         Case{10 + 1000, 30 + 10, 4}, Case{0, 0, 1}, Case{-500, -500, 1},
                         Case{10 + 447, 30 + 447, 3}, Case{10 + 448, 30 + 64, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(ZoomWindowSteps(c.width, c.height, 10, 30), c.steps);
    }
}

TEST(ZoomWindowGeometryTest, DetailsBeyondThePictureAreGreyAndNeverWriteOutside) {
    // A 7 x 5 source whose pixels tell their own position.
    TDIB source;
    // Column and row go in the first two bytes and 200 in the third. None of these can equal the
    // grey value 128, so a picture pixel is never mistaken for a filled one.
    source.SetSize(7, 5, 24);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            uint8_t* p = source.ScanLine(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 200;
        }
    struct Case {
        int zoomWidth, zoomHeight, centerX, centerY;
    };
    // The cases cover a detail wholly inside, one larger than the source, two opposite corners,
    // centres far outside on one axis or both, and a single pixel.
    for (const Case c : {Case{4, 4, 3, 2}, Case{16, 16, 3, 2}, Case{5, 3, 0, 0}, Case{5, 3, 6, 4},
                         Case{9, 9, -20, 2}, Case{9, 9, 3, 100000}, Case{3, 3, -2147483647, 2147483647},
                         Case{1, 1, 6, 4}}) {
        SCOPED_TRACE(testing::Message() << c.zoomWidth << "x" << c.zoomHeight << " at "
                                        << c.centerX << "," << c.centerY);
        TDIB zoom;
        zoom.SetSize(c.zoomWidth, c.zoomHeight, 24);
        DrawZoomDetail(zoom, source, c.centerX, c.centerY);
        for (int y = 0; y < c.zoomHeight; ++y)
            for (int x = 0; x < c.zoomWidth; ++x) {
                // The zoom pixel at half the width and height shows the centre. For 16 x 16 at 3,2
                // this gives sx = x - 5, so source columns 0 to 6 land on x 5 to 11 and the rest
                // is grey. The subtraction is done in 64 bits because 1 + 2147483647, from the
                // extreme case, overflows an int.
                const int64_t sx = x - (c.zoomWidth / 2 - int64_t{c.centerX});
                const int64_t sy = y - (c.zoomHeight / 2 - int64_t{c.centerY});
                const bool inside = sx >= 0 && sx < 7 && sy >= 0 && sy < 5;
                const uint8_t* p = zoom.ScanLine(y) + 3 * x;
                if (inside) {
                    EXPECT_EQ(p[0], sx);
                    EXPECT_EQ(p[1], sy);
                    EXPECT_EQ(p[2], 200);
                } else {
                    EXPECT_EQ(p[0], 128);
                    EXPECT_EQ(p[1], 128);
                    EXPECT_EQ(p[2], 128);
                }
            }
    }
}

// Gives the zoom window what its constructor takes: a shown owner form, settings, a 64 x 48
// picture and the check box that tells whether the window is open. The window works on these
// objects by reference, so each test must let it go before the fixture does.
class ZoomWindowFormTest : public testing::Test {
  protected:
    void SetUp() override {
        Application.operator->();
        owner_ = std::make_unique<TForm>(nullptr);
        // Created with the form as its owner; the fixture keeps a plain pointer and does not
        // delete it.
        check_ = new TCheckBox(owner_.get());
        check_->SetParent(owner_.get());
        picture_.SetSize(64, 48, 24);
        owner_->Show();
    }
    std::unique_ptr<TForm> owner_;
    TCheckBox* check_ = nullptr;
    TDIB picture_;
    TMainSettings settings_;
};

TEST_F(ZoomWindowFormTest, ScaleAndSizeComeFromTheSettingsAndGoBackToTheFile) {
    struct Case {
        int32_t storedScale, storedSize, scale, side;
    };
    // A stored scale of 5 or 0 is not accepted and becomes 2, while 4 and 6 are kept. A stored
    // size counts steps of 128 and is limited to 4, so 9 opens at 512.
    for (const Case c : {Case{4, 3, 4, 384}, Case{5, 1, 2, 128}, Case{6, 9, 6, 512},
                         Case{0, 2, 2, 256}}) {
        SCOPED_TRACE(testing::Message() << c.storedScale << " " << c.storedSize);
        settings_.ZoomWindow_ZoomScale = c.storedScale;
        settings_.ZoomWindow_WindowSize = c.storedSize;
        auto* zoom = new TMPEGConfig_ZoomWindowForm(*owner_, settings_, picture_, *check_);
        EXPECT_EQ(zoom->ZoomScale(), c.scale);
        EXPECT_EQ(zoom->Caption(), "Zoom view");
        // Ticked by hand so that the clearing by Escape further down can be seen.
        check_->SetChecked(true);
        zoom->Show();
        EXPECT_EQ(zoom->PreviewBox->Width(), c.side);
        EXPECT_EQ(zoom->PreviewBox->Height(), c.side);
        // The detail holds only as many source pixels as fit at this scale, in whole numbers: 384
        // / 4 is 96 and 512 / 6 is 85.
        EXPECT_EQ(zoom->ZoomPicture().Width(), c.side / c.scale);
        // A resize to any size ends at a square.
        zoom->SetBounds(zoom->Left(), zoom->Top(), zoom->Width() + 200, zoom->Height() - 20);
        // The number of steps reached is left open here. What must hold is that the sides are
        // equal, are a multiple of 128 and agree with WindowSize.
        const int side = zoom->PreviewBox->Width();
        EXPECT_EQ(zoom->PreviewBox->Height(), side);
        EXPECT_EQ(side % 128, 0);
        EXPECT_EQ(zoom->WindowSize(), side / 128);
        // Escape in the window hides it and clears the owner's box.
        SendKey(*zoom, VK_ESCAPE);
        EXPECT_FALSE(zoom->Visible());
        EXPECT_FALSE(check_->Checked());
        // Read before the delete, since the window cannot be asked afterwards.
        const int32_t size = zoom->WindowSize();
        zoom->SetZoomScale(6);
        // Deleted here rather than at the end of the scope, because the settings are checked for
        // the values the window leaves behind.
        delete zoom;
        EXPECT_EQ(settings_.ZoomWindow_ZoomScale, 6);
        EXPECT_EQ(settings_.ZoomWindow_WindowSize, size);
    }
    TMemIniFileEx ini("");
    TSettingsHooks hooks;
    hooks.ApplyProcessSwitches = false;
    settings_.Save(ini, hooks);
    // The loop's last pass left scale 6. A missing key would return the default 0 and fail.
    EXPECT_EQ(ini.ReadInteger("Tools.ZoomWindow", "ZoomScale", 0), 6);
    EXPECT_EQ(ini.ReadInteger("Tools.ZoomWindow", "WindowSize", 0), settings_.ZoomWindow_WindowSize);
    // A fresh settings object shows that the values come from the ini data and not from fields
    // still set.
    TMainSettings reread;
    reread.Load(ini, hooks);
    EXPECT_EQ(reread.ZoomWindow_ZoomScale, 6);
    EXPECT_EQ(reread.ZoomWindow_WindowSize, settings_.ZoomWindow_WindowSize);
}

TEST_F(ZoomWindowFormTest, TheDetailFollowsTheCentreAndThePicture) {
    // The first byte of each pixel encodes its column; 63 * 4 is 252, so it still fits in a byte
    // and neighbouring columns differ.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture_.ScanLine(y)[3 * x] = static_cast<uint8_t>(x * 4);
    settings_.ZoomWindow_ZoomScale = 4;
    settings_.ZoomWindow_WindowSize = 1;
    TMPEGConfig_ZoomWindowForm zoom(*owner_, settings_, picture_, *check_);
    // Before any call to ZoomViewCenterOn the centre is the middle of the 64 x 48 picture.
    EXPECT_EQ(zoom.CenterX(), 32);
    EXPECT_EQ(zoom.CenterY(), 24);
    zoom.Show();
    // One step of 128 at 4x shows 32 source pixels a side. The comparison picture below is made at
    // that size, so another width ends the test.
    ASSERT_EQ(zoom.ZoomPicture().Width(), 32);
    TDIB expected;
    expected.SetSize(32, 32, 24);
    for (const auto& [x, y] : {std::pair{32, 24}, std::pair{0, 0}, std::pair{63, 47}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        zoom.ZoomViewCenterOn(x, y);
        DrawZoomDetail(expected, picture_, x, y);
        EXPECT_EQ(Rows(zoom.ZoomPicture()), Rows(expected));
    }
    // The window reads the owner's picture at each refresh, never a copy.
    picture_.ScanLine(47)[3 * 63] = 1;
    zoom.ZoomViewRefresh();
    // The loop ended centred on 63,47, the pixel just changed, and the centre is drawn at 32 / 2 =
    // 16. That byte was 252 before, so a stale picture would show.
    EXPECT_EQ(zoom.ZoomPicture().ScanLine(16)[3 * 16], 1);
}

// The shared preview on a clip made by ffmpeg.
class FilterPreviewFormTest : public testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        Application.operator->();
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        // A global switch, so TearDown sets it back for the tests that follow.
        EnableSequenceOpenMode = false;
        const std::string clip = dir_.File("clip.avi");
        // Eight uncompressed frames of 96 x 64 at 25 fps, so the valid positions are 0 to 7.
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=96x64:rate=25 "
            "-frames:v 8 -c:v rawvideo -pix_fmt bgr24 '" + clip + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        source_.Video.SourceFileName = clip;
        form_ = std::make_unique<TFilterPreviewForm>(nullptr, settings_);
        form_->FSource = &source_;
        // No background thread may move the position between two checks.
        form_->JogCommandProcessor->UseTimerThread = false;
        // The controls are laid out by hand: a panel with margins of 4 in a 300 x 260 client area,
        // and the two buttons in the strip below it.
        form_->SetClientWidth(300);
        form_->SetClientHeight(260);
        form_->OKButton->SetBounds(130, 230, 75, 25);
        form_->CancelButton->SetBounds(210, 230, 75, 25);
        form_->PreviewPanel->SetBounds(4, 4, 292, 220);
    }
    // Also runs after a skipped SetUp, when form_ is still empty; reset accepts that. The form
    // goes first, while the settings and source it was given are alive.
    void TearDown() override {
        form_.reset();
        EnableSequenceOpenMode = true;
        Screen->ClearGeometryForTesting();
    }
    TempFolder dir_;
    TMainSettings settings_;
    TMPEGEncodeJob_Source source_;
    std::unique_ptr<TFilterPreviewForm> form_;
};

TEST_F(FilterPreviewFormTest, MagnificationAutomaticOrFixed) {
    struct Case {
        const char* what;
        TRect workArea;
        // Names the menu item as a pointer to member, so that one loop can click different items
        // of the form.
        TMenuItem* TFilterPreviewForm::*item;
        int viewWidth, viewHeight;
    };
    form_->Show();
    ASSERT_NE(form_->PreviewReader(), nullptr);
    // Automatic takes the largest whole factor that fits: 720 / 96 is 7.5 and 576 / 64 is 9, so 7
    // gives 672 x 448. A fixed factor keeps its size even where the screen is smaller than the
    // result.
    for (const Case c :
         {Case{"automatic stays within 720 x 576", {0, 0, 1920, 1080}, &TFilterPreviewForm::N6, 672, 448},
          Case{"fixed 4x ignores the limits", {0, 0, 1920, 1080}, &TFilterPreviewForm::N4, 384, 256},
          Case{"original size", {0, 0, 1920, 1080}, &TFilterPreviewForm::N1, 96, 64},
          Case{"fixed 4x on a small screen", {0, 0, 320, 240}, &TFilterPreviewForm::N4, 384, 256}}) {
        SCOPED_TRACE(c.what);
        Screen->SetGeometryForTesting(c.workArea, c.workArea);
        (form_.get()->*c.item)->Click();
        EXPECT_EQ(form_->ResultVideoBox->ViewWidth(), c.viewWidth);
        EXPECT_EQ(form_->ResultVideoBox->ViewHeight(), c.viewHeight);
    }
    // A work area too small for the picture gives a reduction.
    Screen->SetGeometryForTesting({0, 0, 90, 70}, {0, 0, 90, 70});
    // The picture is 96 wide and the work area 90, so not even original size fits. The choice
    // itself stays 0, automatic; only the size shown shrinks.
    form_->N6->Click();
    EXPECT_LT(form_->ResultVideoBox->ViewWidth(), 96);
    EXPECT_EQ(form_->ZoomChoice(), 0);
}

TEST_F(FilterPreviewFormTest, WheelFocusesFirstThenStepsAndCopyGivesTheResultPicture) {
    form_->Show();
    // Puts the focus away from the scroll bar, so the first wheel turn is spent on moving it there
    // and the position stays at 0.
    form_->OKButton->SetFocus();
    SendMouseWheel(*form_->ResultVideoBox, -120);
    EXPECT_EQ(form_->JogCommandProcessor->Position(), 0);
    EXPECT_EQ(form_->ActiveControl(), form_->VideoScrollBar);
    // One notch is 120: down goes a frame forward, up a frame back. The last turn up, at frame 0,
    // changes nothing.
    for (const auto& [delta, position] : {std::pair{-120, 1}, std::pair{-120, 2}, std::pair{120, 1},
                                         std::pair{120, 0}, std::pair{120, 0}}) {
        SendMouseWheel(*form_->VideoScrollBar, delta);
        EXPECT_EQ(form_->JogCommandProcessor->Position(), position);
        EXPECT_EQ(form_->VideoScrollBar->Position(), position);
    }
    // Frame 6 at 25 fps is 0.24 s, which the label still shows as 00:00:00.
    form_->JogCommandProcessor->SetPosition(6);
    form_->C1Click(form_->C1);
    TDIB copied;
    ASSERT_TRUE(ClipboardGetDIB(copied));
    EXPECT_EQ(Rows(copied), Rows(form_->ResultPicture()));
    EXPECT_EQ(form_->FrameInfoLabel->Caption(), "  96x64 25 fps : 6 frame (00:00:00)");
}

}  // namespace
