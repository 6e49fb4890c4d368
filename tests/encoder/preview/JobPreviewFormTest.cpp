// The job preview window offscreen, over a source made by ffmpeg: opening sets the frame bar and
// the label, steps and playback move the picture, "Disable filter" shows the same frame without
// the filters at the output size, the wheel steps, the picture goes to the clipboard, the pop-up
// menu zooms and copies, and jobs without video output or with a single frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <QWheelEvent>
#include <cstdlib>
#include <cstring>

#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/preview/JobPreviewForm.h"
#include "platform/forms/Clipbrd.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/encoder/preview/PreviewTestUtil.h"

using preview_test::Rows;

namespace {

// Opens the job preview on a generated clip and checks what it shows against an independent
// reading of the same job. SetUpJob makes the clip and fills in job_, and Open builds the form
// with a clock that returns now_. A test then posts commands, advances now_ and calls Tick itself,
// so playback takes no real time. Expected reads a frame through a reader of its own, which shows
// that stepping, playing and direct access reach the same picture. The job and the clock belong to
// the fixture, so a form must not outlive its test.
class JobPreviewFormTest : public testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        Application.operator->();
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        EnableSequenceOpenMode = false;
    }
    // Restores the global switch and the screen geometry, which would otherwise carry over into
    // later tests.
    void TearDown() override {
        EnableSequenceOpenMode = true;
        Screen->ClearGeometryForTesting();
    }
    // The temporal noise makes each frame different, so a picture that is one frame off fails the
    // comparison, and ffv1 keeps the pixels without loss. A failed ffmpeg is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::string MakeSource(double seconds) {
        const std::string path = dir_.File("v.avi");
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -t " +
            std::to_string(seconds) + " -vf noise=alls=30:allf=t -c:v ffv1 -pix_fmt bgr0 '" + path +
            "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    void SetUpJob(double seconds) {
        const std::string source = MakeSource(seconds);
        job_.SourceList.at(0).Video.SourceFileName = source;
        job_.SourceList.at(0).Video.ImageArrange.ArrangeType =
            MPEGVideoConfig_ImageArrangeType_FullScreen;
        // The output has the size of the source, 64 x 48.
        job_.MPEG().Video().Width = 64;
        job_.MPEG().Video().Height = 48;
    }
    std::unique_ptr<TJobPreviewForm> Open() {
        auto form = std::make_unique<TJobPreviewForm>(nullptr);
        // The timer and the clock must be replaced before OpenJob, so that nothing runs on real
        // time once the job is open.
        form->JogCommandProcessor->UseTimerThread = false;
        form->JogCommandProcessor->Clock = [this] { return now_; };
        form->OpenJob(job_);
        return form;
    }
    // The frame a fresh reader gives with the given flags.
    std::vector<uint8_t> Expected(int64_t index, uint8_t flags) {
        // A new reader for each call carries over no position or state from earlier frames.
        TMPEGEncodeJob_DataReader reader(job_, 0, kDataReaderVideo | kDataReaderAudio);
        // The flags are set before reading starts, so the very first frame is already made with
        // them.
        reader.SetFlags(flags);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        TDIB picture;
        TMPEGEncodeJob_DataReader_FrameRecord record;
        reader.ReadVideoFrame(&picture, record, index);
        return Rows(picture);
    }
    TempFolder dir_;
    TMPEGEncodeJob job_;
    uint32_t now_ = 1000;
};

TEST_F(JobPreviewFormTest, OpensStepsAndPlays) {
    SetUpJob(1);
    auto form = Open();
    const int64_t frames = form->Reader()->OutputFrameCount();
    // One second of 25 fps source becomes 30 output frames, so positions count output frames and
    // not source frames.
    EXPECT_EQ(frames, 30);  // 25 frames at 29.97
    EXPECT_TRUE(form->VideoScrollBar->Enabled());
    EXPECT_EQ(form->VideoScrollBar->Max(), frames - 1);
    EXPECT_TRUE(form->PlayButton->Enabled());
    EXPECT_EQ(form->FrameInfoLabel->Caption(), "  64x48 29.97 fps : 0 frame (00:00:00)");
    EXPECT_EQ(Rows(form->FramePicture()), Expected(0, 12));

    // Not queued, so the step has taken effect when the call returns and needs no Tick.
    form->JogCommandProcessor->PostCommand({jcStep, 3, 0}, false);
    EXPECT_EQ(form->VideoScrollBar->Position(), 3);
    EXPECT_EQ(Rows(form->FramePicture()), Expected(3, 12));
    EXPECT_TRUE(form->PauseButton->Down());

    form->JogCommandProcessor->PostCommand({jcPlay, 0, 0}, false);
    EXPECT_TRUE(form->PlayButton->Down());
    EXPECT_FALSE(form->StopButton->Down());
    // 340 ms * 29.97 / 1000 is 10.19, which counts as 10 frames, and playback began at frame 3, so
    // the next tick must land on 13.
    now_ += 340;  // ten frames at 29.97
    form->JogCommandProcessor->Tick();
    EXPECT_EQ(form->VideoScrollBar->Position(), 13);
    EXPECT_EQ(Rows(form->FramePicture()), Expected(13, 12));
    // Moving the bar while playing halts on the chosen frame.
    form->VideoScrollBar->SetPosition(20);
    EXPECT_FALSE(form->JogCommandProcessor->Playing());
    EXPECT_EQ(form->JogCommandProcessor->Position(), 20);
    EXPECT_EQ(Rows(form->FramePicture()), Expected(20, 12));

    // Turning the wheel down over the focused bar shows the next frame.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the position can be checked at once.
    QCoreApplication::sendEvent(form->VideoScrollBar->Widget(), &wheel);
    EXPECT_EQ(form->JogCommandProcessor->Position(), 21);

    form->CopyToClipboard();
    // Both sides are brought to one pixel format, so that only the pictures themselves are
    // compared.
    EXPECT_EQ(ClipboardPicture().convertToFormat(QImage::Format_RGB32),
              form->ResultVideoBox->Picture().convertToFormat(QImage::Format_RGB32));
}

TEST_F(JobPreviewFormTest, DisableFilterShowsTheFrameUnfiltered) {
    SetUpJob(1);
    auto& cc = job_.SourceList.at(0).Video.ColorCorrection;
    // Some filter has to be at work, or the picture would be the same with filters on and off.
    cc.Enabled = true;
    cc.Brightness = 60;
    auto form = Open();
    form->JogCommandProcessor->SetPosition(5);
    const auto filtered = Rows(form->FramePicture());
    EXPECT_EQ(filtered, Expected(5, 12));
    form->DisableFilterButton->SetDown(true);
    // Called directly after setting the button, and it must redraw the current frame: the position
    // stays at 5 while the picture changes.
    form->SetFilterDisabled(true);
    EXPECT_TRUE(form->Reader()->Flags() & kDataReaderFiltersOff);
    const auto plain = Rows(form->FramePicture());
    EXPECT_EQ(plain, Expected(5, 12 | kDataReaderFiltersOff));
    // Guards the test itself: if the correction had no visible effect, the comparisons around it
    // would prove nothing.
    EXPECT_NE(plain, filtered);
    // Only the filters are left out; the picture still has the output size.
    EXPECT_EQ(form->FramePicture().Width(), 64);
    form->SetFilterDisabled(false);
    EXPECT_EQ(Rows(form->FramePicture()), filtered);
}

TEST_F(JobPreviewFormTest, JobsItCannotOrBarelyShow) {
    SetUpJob(0.04);  // a single frame
    {
        // The inner scope destroys this form before the job is changed below.
        auto form = Open();
        EXPECT_EQ(form->Reader()->OutputFrameCount(), 1);
        // With one frame the bar has nowhere to go, yet Play stays available.
        EXPECT_FALSE(form->VideoScrollBar->Enabled());
        EXPECT_TRUE(form->PlayButton->Enabled());
        form->JogCommandProcessor->PostCommand({jcPlay, 0, 0}, false);
        // 100 ms is about three frames, well past the only one, so this tick must end playback at
        // frame 0.
        now_ += 100;
        form->JogCommandProcessor->Tick();
        EXPECT_FALSE(form->JogCommandProcessor->Playing());
        EXPECT_EQ(form->JogCommandProcessor->Position(), 0);
    }
    job_.MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    auto form = std::make_unique<TJobPreviewForm>(nullptr);
    // Caught by hand because the message is checked as well as the throw.
    try {
        form->OpenJob(job_);
        ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid video source");
    }
    // A failed open leaves the form without a reader and with Play disabled.
    EXPECT_EQ(form->Reader(), nullptr);
    EXPECT_FALSE(form->PlayButton->Enabled());
}

TEST_F(JobPreviewFormTest, PopupMenuZoomsAndCopies) {
    // At 0.2 s the clip has several frames, enough for position 3 used near the end.
    SetUpJob(0.2);
    // A screen large enough that 720 x 576, and not the work area, limits the automatic size.
    Screen->SetGeometryForTesting({0, 0, 1280, 1024}, {0, 0, 1280, 1024});
    auto form = Open();
    form->Show();
    form->Widget()->activateWindow();
    QApplication::processEvents();

    // A right click on the picture opens the form's menu there.
    QWidget* picture = form->ResultVideoBox->Widget();
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10), picture->mapToGlobal(QPoint(10, 10)));
    // Returns with the menu open, so the menu can be checked and hidden by the test.
    QApplication::sendEvent(picture, &request);
    EXPECT_TRUE(form->PopupMenu->Menu()->isVisible());
    form->PopupMenu->Menu()->hide();

    struct Case {
        const char* item;
        int32_t zoom;
        int viewWidth, viewHeight;
    };
    // Automatic: the largest whole factor keeping 64 x 48 within 720 x 576 is 11.
    const Case cases[] = {{"Zoom4xItem", 4, 256, 192},        {"Zoom2xItem", 2, 128, 96},
                          {"ZoomOriginalSizeItem", 1, 64, 48}, {"Zoom3xItem", 3, 192, 144},
                          {"ZoomAutomaticItem", 0, 704, 528}};
    // Automatic comes last and leaves the zoom at 0, the value the hidden items below must not
    // change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        auto* item = dynamic_cast<TMenuItem*>(form->FindComponent(c.item));
        ASSERT_NE(item, nullptr);
        // The action is triggered directly, so the menu need not be open.
        item->Action()->trigger();
        EXPECT_EQ(form->Zoom(), c.zoom);
        EXPECT_EQ(form->ResultVideoBox->ViewWidth(), c.viewWidth);
        EXPECT_EQ(form->ResultVideoBox->ViewHeight(), c.viewHeight);
    }
    for (const char* hidden : {"MaximizedWindowItem", "FullScreenItem"}) {
        SCOPED_TRACE(hidden);
        auto* item = dynamic_cast<TMenuItem*>(form->FindComponent(hidden));
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->Action()->isVisible());
        item->Action()->trigger();
        EXPECT_EQ(form->Zoom(), 0);  // without function
    }

    // Ctrl+C typed anywhere in the window copies the picture shown.
    ClipboardSetPicture(QImage(2, 2, QImage::Format_RGB32));
    // The clipboard holds a 2 x 2 picture at this point, so a copy that never happens cannot pass
    // the comparison below.
    form->JogCommandProcessor->SetPosition(3);
    form->Widget()->activateWindow();  // the closed pop-up does not hand activation back
    QApplication::processEvents();
    // A key typed into an inactive window would not test the shortcut, so the test stops here if
    // activation failed.
    ASSERT_TRUE(form->Widget()->isActiveWindow());
    // There may be no focus widget; the key then goes to the form itself.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ClipboardPicture().convertToFormat(QImage::Format_RGB32),
              form->ResultVideoBox->Picture().convertToFormat(QImage::Format_RGB32));
    // The jog keys still reach the processor: the key did not also step or play.
    EXPECT_EQ(form->JogCommandProcessor->Position(), 3);
    form->Hide();
}

}  // namespace
