// The wizard window offscreen: the five pages in order with their captions, the template tree and
// sub-format list, a source opened, and the finish with and without "Create another project(s)".
#include "encoder/wizard/JobWizardForm.h"

#include <gtest/gtest.h>

#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/batch/BatchEncodeList.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/TreeView.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

class JobWizardFormTest : public FormsTest {
  protected:
    static void SetUpTestSuite() {
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        dir_ = new TempFolder;
        source_ = dir_->File("small.avi");
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=352x240:r=30000/1001 -t 1 "
                               "-f lavfi -i sine=sample_rate=48000 -t 1 -c:v ffv1 -c:a pcm_s16le '" + source_ + "'")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite() { delete dir_; }
    static TempFolder* dir_;
    static std::string source_;
};

TempFolder* JobWizardFormTest::dir_ = nullptr;
std::string JobWizardFormTest::source_;

// Answers the next message box with the named button; returns where its caption and text go.
struct Answer {
    std::string caption, text;
    explicit Answer(const std::string& button) {
        Application->AnswerNextModal([this, button](TForm& dialog) {
            caption = dialog.Caption();
            if (auto* message = dynamic_cast<TLabel*>(FindComponentDeep(dialog, "Message"))) text = message->Caption();
            EXPECT_TRUE(ClickComponent(dialog, button));
        });
    }
};

}  // namespace

TEST_F(JobWizardFormTest, WalksThePagesAndFinishesWithTheJob) {
    TJobWizardForm form(nullptr, "", "");
    EXPECT_EQ(form.Caption(), "Project Wizard (1/5)");
    // The default template is selected in the tree and described.
    ASSERT_NE(form.TemplateTreeView->Selected(), nullptr);
    EXPECT_EQ(form.TemplateTreeView->Selected()->Text(), "NTSC");
    EXPECT_EQ(form.TemplateTreeView->Selected()->Parent()->Text(), "Video-CD");
    EXPECT_EQ(form.TemplateNameLabel->Caption(), "Video CD for NTSC (North America and Japan)");
    EXPECT_FALSE(form.BackButton->Enabled());
    EXPECT_EQ(form.Wizard().Job().MPEG().Video().Width, 352);

    struct Step {
        const char* caption;
        const char* next;
    } const steps[] = {{"Project Wizard (2/5)", "&Next >"}, {"Project Wizard (3/5)", "&Next >"},
                       {"Project Wizard (4/5)", "&Next >"}, {"Project Wizard (5/5)", "OK"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.caption);
        if (form.PageIndex() == 1) form.OpenVideo(source_);
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        EXPECT_EQ(form.Caption(), s.caption);
        EXPECT_EQ(form.NextButton->Caption(), s.next);
        EXPECT_TRUE(form.BackButton->Enabled());
    }
    EXPECT_EQ(form.OutputFileNameEdit->Text(), dir_->File("small.mpg"));
    EXPECT_NE(form.BitRateMovieInfoLabel->Caption().find("352x240 29.97 fps"), std::string::npos)
        << form.BitRateMovieInfoLabel->Caption();
    const Answer create("OK");
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    EXPECT_EQ(create.caption, "Create");
    EXPECT_EQ(create.text, "File \"" + dir_->File("small.mpg") + "\" does not exist,\rDo you wish to create?");
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(form.StartNowResult);
    EXPECT_EQ(form.Wizard().Job().SourceList[0].Video.SourceFileName, source_);
    EXPECT_FALSE(form.Wizard().AddedToBatch);
}

TEST_F(JobWizardFormTest, TreeLeafShowsItsSubFormatsAndTheChoiceReachesTheJob) {
    TJobWizardForm form(nullptr, "", "");
    TTreeNode* dvd = nullptr;
    for (int i = 0; i < form.TemplateTreeView->Count(); ++i)
        if (form.TemplateTreeView->Item(i)->Text() == "DVD") dvd = form.TemplateTreeView->Item(i);
    ASSERT_NE(dvd, nullptr);
    form.TemplateTreeView->SetSelected(dvd->Item(0));
    ASSERT_EQ(form.TemplateSubFormatList->Count(), 2);
    EXPECT_TRUE(form.TemplateSubFormatList->Visible());
    EXPECT_EQ(form.TemplateSubFormatList->Items(0), "CBR   Linear PCM Audio");
    EXPECT_EQ(form.TemplateSubFormatList->Items(1), "CBR   MPEG-1 Layer II Audio (MP2)");
    form.TemplateSubFormatList->SetItemIndex(0);
    EXPECT_EQ(form.Wizard().Job().MPEG().Audio().StreamType, MPEGAudioEncoder_StreamType_LinearPCM);
    form.TemplateSubFormatList->SetItemIndex(1);
    EXPECT_EQ(form.Wizard().Job().MPEG().Audio().StreamType, MPEGAudioEncoder_StreamType_MPEG1_Layer2);
    EXPECT_EQ(form.Wizard().CurrentTemplate->FileName, "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf");
}

TEST_F(JobWizardFormTest, CancelOnTheFirstPageClosesAtOnceLaterItAsks) {
    TJobWizardForm first(nullptr, "", "");
    ASSERT_TRUE(ClickComponent(first, "CancelButton"));
    EXPECT_EQ(first.ModalResult(), mrCancel);

    for (const char* answer : {"No", "Yes"}) {
        SCOPED_TRACE(answer);
        TJobWizardForm form(nullptr, "", "");
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        std::string question;
        Application->AnswerNextModal([&](TForm& dialog) {
            if (auto* text = dynamic_cast<TLabel*>(FindComponentDeep(dialog, "Message"))) question = text->Caption();
            EXPECT_TRUE(ClickComponent(dialog, answer));
        });
        ASSERT_TRUE(ClickComponent(form, "CancelButton"));
        EXPECT_EQ(question, "Would you like to close this window and go back to main window?");
        EXPECT_EQ(form.ModalResult(), std::string(answer) == "Yes" ? mrCancel : mrNone);
    }
}

TEST_F(JobWizardFormTest, CreateAnotherProjectAddsToTheBatchAndStartsOver) {
    TBatchEncodeList list;
    TJobWizardForm form(nullptr, "", "");
    form.BatchList = &list;
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        form.OpenVideo(source_);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(form, "NextButton"));
        ASSERT_EQ(form.PageIndex(), 4);
        if (job == 0) {
            form.OutputContinueWizardCheckBox->SetChecked(true);
            EXPECT_FALSE(form.OutputAtOnceEncodeCheckBox->Checked());  // the boxes exclude each other
        } else {
            form.OutputContinueWizardCheckBox->SetChecked(false);
        }
        // Only a job started now or followed by another one has its output confirmed.
        std::unique_ptr<Answer> create;
        if (job == 0) create = std::make_unique<Answer>("OK");
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        EXPECT_EQ(list.Count(), job + 1);
    }
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(form.Wizard().AddedToBatch);
    EXPECT_FALSE(form.StartNowResult);
}
