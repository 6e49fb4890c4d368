// The merge item editor, offscreen: its preview of an ffmpeg-made file (track bar in frames,
// selection keys, the picture shown), typed times, and a file the preview cannot open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Library/ui/DialogUtl.h"
#include "encoder/mpegtool/MPEGTool_BindItemEditForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/Library/demux/DemuxTestUtil.h"

namespace {

class BindItemEditFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!demux_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(dir_.Ok());
    }
    void TearDown() override { Application->ClearModalAnswers(); }
    // 12 s of 25 fps MPEG-2 video with sound in a program stream: 300 frames.
    std::string Movie() {
        const std::string path = dir_.File("movie.mpg");
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=25:"
            "duration=12 -f lavfi -i sine=sample_rate=48000:duration=12 -c:v mpeg2video "
            "-b:v 1M -c:a mp2 -f vob " + path;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    std::unique_ptr<TMPEGTool_BindItemEditForm> Open(const std::string& file, long double start,
                                                     long double end) {
        auto form = std::make_unique<TMPEGTool_BindItemEditForm>(nullptr);
        form->FileName = file;
        form->StartTime = start;
        form->EndTime = end;
        form->Show();
        return form;
    }
    static void Press(TMPEGTool_BindItemEditForm& form, char16_t key) {
        form.TrackBarKeyPress(form.TrackBar, key);
        EXPECT_EQ(key, 0);  // consumed
    }
    demux_test::ScratchDir dir_;
};

TEST_F(BindItemEditFormTest, PreviewsTheFileFrameByFrame) {
    auto form = Open(Movie(), 0, -1);
    EXPECT_EQ(form->ErrorText, "");
    EXPECT_NEAR(form->FrameDuration, 0.04, 1e-12);
    ASSERT_TRUE(form->TrackBar->Enabled());
    EXPECT_EQ(form->TrackBar->Max(), 300);
    EXPECT_EQ(form->TrackBar->SelEnd(), 300);
    EXPECT_EQ(form->EndTimeEdit->Text(), "(Last)");
    EXPECT_EQ(form->EndTimeEdit->Font().Color(), clGrayText);
    EXPECT_FALSE(form->PreviewImage().isNull());
    EXPECT_TRUE(form->PauseButton->Down());

    // Frame 262 at 25 fps is 10.48 s; the bar moved by hand seeks the preview there.
    form->TrackBar->SetPosition(262);
    double t = 0;
    ASSERT_TRUE(SUCCEEDED(form->MediaPosition->get_CurrentPosition(&t)));
    EXPECT_NEAR(t, 10.48, 1e-9);
    Press(*form, u'[');
    EXPECT_EQ(form->TrackBar->SelStart(), 262);
    EXPECT_EQ(form->StartTimeEdit->Text(), "00:10.48");
    EXPECT_EQ(form->FrameOf(10.5), 262);

    // "]" at the last frame stores the end of the file, not the last frame's time.
    form->TrackBar->SetPosition(form->TrackBar->Max());
    Press(*form, u']');
    EXPECT_EQ(form->EndTimeEdit->FloatValue(), -1);
    form->TrackBar->SetPosition(280);
    Press(*form, u']');
    EXPECT_NEAR(static_cast<double>(form->EndTimeEdit->FloatValue()), 11.2, 1e-9);
    form->EndTimeEdit->SetText("(last)");
    EXPECT_EQ(form->EndTimeEdit->FloatValue(), -1);
    EXPECT_EQ(form->TrackBar->SelEnd(), 300);

    // "." pauses and goes back to the start; the end event arrives by message.
    Press(*form, u'.');
    EXPECT_EQ(form->TrackBar->Position(), 0);
    form->OKButtonClick(form->OKButton);
    EXPECT_NEAR(static_cast<double>(form->StartTime), 10.48, 1e-9);
    EXPECT_EQ(form->EndTime, -1);
    form->Hide();
    form->ReleaseGraph();
}

TEST_F(BindItemEditFormTest, PlayingToTheEndPausesAtTheLastFrame) {
    auto form = Open(Movie(), 0, -1);
    ASSERT_TRUE(form->MediaControl);
    form->TrackBar->SetPosition(295);
    form->PlayButtonClick(form->PlayButton);
    EXPECT_TRUE(form->PlayButton->Down());
    // The end event is posted to the window; wait for it without a clock assertion.
    for (int i = 0; i < 2000 && !form->PauseButton->Down(); ++i) {
        Application->ProcessMessages();
        Sleep(10);
    }
    EXPECT_TRUE(form->PauseButton->Down());
    EXPECT_EQ(form->TrackBar->Position(), form->TrackBar->Max());
    // Play at the end starts again from the beginning.
    form->PlayButtonClick(form->PlayButton);
    EXPECT_LT(form->TrackBar->Position(), 25);
    form->PauseButtonClick(form->PauseButton);
    form->Hide();
}

TEST_F(BindItemEditFormTest, AFileThePreviewCannotOpenStillTakesTypedTimes) {
    const std::string bad = dir_.File("notes.mpg");
    demux_test::WriteFile(bad, {'h', 'e', 'l', 'l', 'o'});
    auto form = Open(bad, 0, -1);
    EXPECT_NE(form->ErrorText, "");
    EXPECT_FALSE(form->TrackBar->Enabled());
    EXPECT_FALSE(form->SelStartButton->Enabled());
    EXPECT_TRUE(form->StartupTimer->Enabled());
    std::string caption;
    Application->AnswerNextModal([&](TForm& box) {
        caption = box.Caption();
        EXPECT_TRUE(ClickComponent(box, "OK"));
    });
    form->StartupTimer->Timer();
    EXPECT_EQ(caption, "Error");
    EXPECT_FALSE(form->StartupTimer->Enabled());  // shown once
    EXPECT_EQ(Application->PendingModalAnswers(), 0u);

    form->StartTimeEdit->SetText("1:05.5");
    form->EndTimeEdit->SetText("02:00");
    form->OKButtonClick(form->OKButton);
    EXPECT_NEAR(static_cast<double>(form->StartTime), 65.5, 1e-9);
    EXPECT_NEAR(static_cast<double>(form->EndTime), 120.0, 1e-9);
    form->Hide();
}

}  // namespace
