// "Setting" in the main window and the batch list opens the one MPEG settings dialog of the run
// on the right job, read-only while that job encodes.
#include <gtest/gtest.h>

#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "tests/platform/forms/FormsTestSupport.h"

namespace {

class CallersTest : public FormsTest {
  protected:
    // The base fixture is set up before the window is built and, in TearDown, outlives it.
    void SetUp() override {
        FormsTest::SetUp();
        window = std::make_unique<TMainForm>(nullptr, TStartupOptions{}, std::string());
    }
    void TearDown() override {
        window.reset();
        FormsTest::TearDown();
    }
    std::unique_ptr<TMainForm> window;
};

TEST_F(CallersTest, MainWindowSettingEditsTheCurrentJobAndFollowsTheExtension) {
    window->CurrentJob().OutputFileName = "/out/movie.mpg";
    // With a video-only stream the output extension depends on the video type: choosing MPEG-2
    // turns movie.mpg into movie.m2v once OK is clicked.
    window->CurrentJob().MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    ASSERT_TRUE(window->MPEGConfigEditButton->Enabled());
    Application->AnswerNextModal([](TForm& f) {
        auto& dialog = dynamic_cast<TMPEGConfigForm&>(f);
        EXPECT_EQ(dialog.Caption(), "MPEG Setting");
        dialog.Video_StreamType->SelectObject(MPEGVideoEncoder_StreamType_MPEG2);
        // The change handler is called explicitly after the selection, so the dialog reacts as it
        // does to a user's choice.
        dialog.Video_StreamType->OnChange(dialog.Video_StreamType);
        EXPECT_TRUE(ClickComponent(dialog, "OKButton"));
    });
    EXPECT_TRUE(ClickComponent(*window, "MPEGConfigEditButton"));
    EXPECT_EQ(window->CurrentJob().MPEG().Video().StreamType, MPEGVideoEncoder_StreamType_MPEG2);
    EXPECT_EQ(window->CurrentJob().OutputFileName, "/out/movie.m2v");
    // Kept to compare addresses below: the second opening must show this very form and not a new
    // one.
    TMPEGConfigForm* first = ExistingMPEGConfigForm();
    ASSERT_NE(first, nullptr);

    // While encoding the same dialog only browses.
    window->SetEncodingState(true);
    // The title is the visible sign of the browsing mode, and OK still closes the dialog in it.
    Application->AnswerNextModal([first](TForm& f) {
        EXPECT_EQ(&f, first);
        EXPECT_EQ(f.Caption(), "MPEG Setting (Browsing only during encoding)");
        EXPECT_TRUE(ClickComponent(f, "OKButton"));
    });
    window->MPEGConfigEditButtonClick();
    window->SetEncodingState(false);
    EXPECT_TRUE(errors.empty());
}

TEST_F(CallersTest, BatchMPEGSettingEditsTheSelectedEntryAndKeepsItsExtension) {
    TBatchEncodeForm& batch = *window->BatchForm();
    TMPEGEncodeJob job;
    job.OutputFileName = "/out/entry.mpg";
    batch.AddJob(job);
    // The selected row decides which entry the Setting command edits.
    batch.JobListBox->SetItemIndex(0);
    Application->AnswerNextModal([](TForm& f) {
        auto& dialog = dynamic_cast<TMPEGConfigForm&>(f);
        EXPECT_EQ(dialog.Caption(), "MPEG Setting");
        dialog.System_StreamType->SelectObject(MPEGSystemEncoder_StreamType_MPEG2_Program);
        dialog.System_StreamType->OnChange(dialog.System_StreamType);
        EXPECT_TRUE(ClickComponent(dialog, "OKButton"));
    });
    batch.ListEditMPEGConfigClick();
    // The entry is read back from the list, because the local job was only used to add it.
    TMPEGEncodeJob& edited = batch.List().Items(0).Job();
    EXPECT_EQ(edited.MPEG().System().StreamType, MPEGSystemEncoder_StreamType_MPEG2_Program);
    // Only the system stream type was chosen in the dialog; the video type follows it to MPEG-2.
    EXPECT_EQ(edited.MPEG().Video().StreamType, MPEGVideoEncoder_StreamType_MPEG2);
    // This job is not set to video only, so the name stays .mpg although the video type is now
    // MPEG-2.
    EXPECT_EQ(edited.OutputFileName, "/out/entry.mpg");

    // An entry that is encoding opens read-only.
    batch.List().Items(0).Working = true;
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "MPEG Setting (Browsing only during encoding)");
        EXPECT_TRUE(ClickComponent(f, "CancelButton"));
    });
    batch.ListEditMPEGConfigClick();
    batch.List().Items(0).Working = false;
}

}  // namespace
