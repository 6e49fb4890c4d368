// The wizard window offscreen: the five pages in order with their captions, the template tree and
// sub-format list, a source opened, and the finish with and without "Create another project(s)".
#include "encoder/wizard/JobWizardForm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QWidget>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <cstdio>
#include <map>

#include "Library/app/AppUtl.h"
#include "Library/config/MPEGConfigTexts.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/ImageArrange.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/batch/BatchEncodeList.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/FilterInfo.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/Dialogs.h"
#include "encoder/notice/InformationNotice.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Graphics.h"
#include "platform/vcl/Format.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/TreeView.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/support/CommandOutput.h"

namespace {

// The tests share one small clip, made once since it needs ffmpeg. Its folder also receives the
// names the wizard derives from it: opening small.avi proposes small.mpg beside it, which many
// checks below rely on. Tests that need other files add them to the same folder under names of
// their own.
class JobWizardFormTest : public FormsTest {
  protected:
    static void SetUpTestSuite() {
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        dir_ = new TempFolder;
        source_ = dir_->File("small.avi");
        // One second of 352x240 video at 30000/1001 frames and 48000 Hz sound. Such a short source
        // keeps the tests quick, and it is why sizes are tiny and a disc cannot be filled unless a
        // test sets a longer format itself.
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
    // The callback keeps a pointer to this object, so an Answer must be made before the click that
    // opens the box and must stay alive, at the same address, until the box has been answered.
    explicit Answer(const std::string& button) {
        Application->AnswerNextModal([this, button](TForm& dialog) {
            caption = dialog.Caption();
            if (auto* message = dynamic_cast<TLabel*>(FindComponentDeep(dialog, "Message"))) text = message->Caption();
            EXPECT_TRUE(ClickComponent(dialog, button));
        });
    }
};

// Page indexes count from 0 and captions from 1, so PageIndex 1 is "Project Wizard (2/5)". The
// walk needs a source before it leaves that page, and the last page turns the Next button into OK.
TEST_F(JobWizardFormTest, WalksThePagesAndFinishesWithTheJob) {
    TJobWizardForm form(nullptr, "", "");
    EXPECT_EQ(form.Caption(), "Project Wizard (1/5)");
    // The default template is selected in the tree and described.
    ASSERT_NE(form.TemplateTreeView->Selected(), nullptr);
    EXPECT_EQ(form.TemplateTreeView->Selected()->Text(), "NTSC");
    EXPECT_EQ(form.TemplateTreeView->Selected()->Parent()->Text(), "Video-CD");
    EXPECT_EQ(form.TemplateNameLabel->Caption(), "Video CD for NTSC (North America and Japan)");
    EXPECT_FALSE(form.BackButton->Enabled());
    // The template has already been copied into the job when the form is built; no click is needed
    // for that.
    EXPECT_EQ(form.Wizard().Job().MPEG().Video().Width, 352);

    struct Step {
        const char* caption;
        const char* next;
    } const steps[] = {{"Project Wizard (2/5)", "&Next >"}, {"Project Wizard (3/5)", "&Next >"},
                       {"Project Wizard (4/5)", "&Next >"}, {"Project Wizard (5/5)", "OK"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.caption);
        // The check comes before the click, so the clip is opened while the source page is
        // showing, on the second turn of the loop.
        if (form.PageIndex() == 1) form.OpenVideo(source_);
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        EXPECT_EQ(form.Caption(), s.caption);
        EXPECT_EQ(form.NextButton->Caption(), s.next);
        EXPECT_TRUE(form.BackButton->Enabled());
    }
    // The proposed output takes the source's folder and base name and replaces the extension:
    // small.avi gives small.mpg.
    EXPECT_EQ(form.OutputFileNameEdit->Text(), dir_->File("small.mpg"));
    EXPECT_NE(form.BitRateMovieInfoLabel->Caption().find("352x240 29.97 fps"), std::string::npos)
        << form.BitRateMovieInfoLabel->Caption();
    // Queued before the click, because pressing OK on the last page shows the question inside the
    // click itself.
    const Answer create("OK");
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    EXPECT_EQ(create.caption, "Create");
    EXPECT_EQ(create.text, "File \"" + dir_->File("small.mpg") + "\" does not exist,\rDo you wish to create?");
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(form.StartNowResult);
    EXPECT_EQ(form.Wizard().Job().SourceList[0].Video.SourceFileName, source_);
    EXPECT_FALSE(form.Wizard().AddedToBatch);
}

// Selecting a leaf fills the sub-format list, and selecting a row there copies that template's
// settings into the job. No handler is called by hand in this test, so setting the selection from
// code must be enough to trigger both steps.
TEST_F(JobWizardFormTest, TreeLeafShowsItsSubFormatsAndTheChoiceReachesTheJob) {
    TJobWizardForm form(nullptr, "", "");
    TTreeNode* dvd = nullptr;
    // Just the top-level nodes are searched, since the categories sit there; the formats of the
    // disc are one level below, and Item(0) is the first of them.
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
    // The second row is chosen after the first so that the stream type has to change from Linear
    // PCM to Layer II. This shows that each choice replaces the settings of the one before.
    form.TemplateSubFormatList->SetItemIndex(1);
    EXPECT_EQ(form.Wizard().Job().MPEG().Audio().StreamType, MPEGAudioEncoder_StreamType_MPEG1_Layer2);
    EXPECT_EQ(form.Wizard().CurrentTemplate->FileName, "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf");
}

// The question depends on whether the first page has been left. On the untouched first page Cancel
// ends the wizard with mrCancel and no answer is queued; one page further, No must leave
// ModalResult at mrNone so that the window stays open.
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

// The same wizard makes two jobs. The first finishes with "create another", which stores the job
// and goes back to the first page; the second switches to encoding at once, which ends the run.
// The loop repeats the same clicks, so its page check also proves that the wizard really started
// over.
TEST_F(JobWizardFormTest, CreateAnotherProjectAddsToTheBatchAndStartsOver) {
    TBatchEncodeList list;
    TJobWizardForm form(nullptr, "", "");
    // The job is handed over by reference while the wizard goes on using its own, so the batch
    // item receives it through SetJob during the callback.
    form.AddToBatch = [&](const TMPEGEncodeJob& job) { list.Add().SetJob(job); };
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        form.OpenVideo(source_);
        // Three presses lead from the source page, index 1, to the output page, index 4.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(form, "NextButton"));
        ASSERT_EQ(form.PageIndex(), 4);
        if (job == 0) {
            form.OutputContinueWizardCheckBox->SetChecked(true);
            EXPECT_FALSE(form.OutputAtOnceEncodeCheckBox->Checked());  // the boxes exclude each other
        } else {
            // From here on the wizard is in a batch run: one of the boxes stays on.
            ASSERT_TRUE(form.OutputContinueWizardCheckBox->Checked());
            // In a batch run, clearing the box that is on has no effect, because one of the two
            // must say what follows this job. The way out is to check the other box, which then
            // clears this one.
            form.OutputContinueWizardCheckBox->SetChecked(false);
            EXPECT_TRUE(form.OutputContinueWizardCheckBox->Checked());
            form.OutputAtOnceEncodeCheckBox->SetChecked(true);
            EXPECT_FALSE(form.OutputContinueWizardCheckBox->Checked());
        }
        const Answer create("OK");
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        // The count grows in both turns: in a batch run the last job goes to the list as well,
        // even though it is the one that closes the window.
        EXPECT_EQ(list.Count(), job + 1);
    }
    // The second finish closes the wizard. StartNowResult reports that encoding was asked for, and
    // AddedToBatch that the jobs are to be found in the batch list.
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(form.Wizard().AddedToBatch);
    EXPECT_TRUE(form.StartNowResult);
}

// The file name of a DVD template with MPEG-1 Layer II sound and 720x480 pictures. Tests that need
// a picture size or audio type different from the default Video-CD template start from it.
constexpr const char* kDVD = "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf";

// A wizard on the DVD template with the small source opened, at the bit-rate page. The automatic
// choices are off unless asked for (their notice is tested on its own).
std::unique_ptr<TJobWizardForm> AtBitRatePage(const std::string& source, bool automatic = false) {
    auto form = std::make_unique<TJobWizardForm>(nullptr, kDVD, "");
    // Plain EXPECT checks are used here because the ASSERT macros return without a value, which a
    // function returning the form cannot do.
    EXPECT_TRUE(ClickComponent(*form, "NextButton"));
    form->OpenVideo(source);
    // The switches must be set before the two presses that lead to the bit-rate page. With the
    // automatic choices on, arriving there opens a notice, and a test that queued no answer would
    // have an unexpected window.
    TMPEGConfig& c = form->Wizard().Job().MPEG();
    c.WizardAutoCalcVideoBitRate = automatic;
    c.WizardAutoChooseList().EnableVideoSize = automatic;
    EXPECT_TRUE(ClickComponent(*form, "NextButton"));
    EXPECT_TRUE(ClickComponent(*form, "NextButton"));
    EXPECT_EQ(form->PageIndex(), 3);
    return form;
}

// Rate, file size and share of the disc are three views of one value, the video bit rate. An edit
// in one field sets the rate, and the other fields follow from it. The test checks each way in and
// that the field being typed into is not rewritten meanwhile.
TEST_F(JobWizardFormTest, BitRateEditsSetTheVideoRate) {
    auto form = AtBitRatePage(source_);
    TJobWizardForm& f = *form;
    const TMPEGVideoConfig& v = f.Wizard().Job().MPEG().Video();
    // The size shown is the template's 720x480, not the 352x240 of the source; frame rate, sound
    // and length match the clip.
    EXPECT_NE(f.BitRateMovieInfoLabel->Caption().find("720x480 29.97 fps / 48000 Hz Stereo / 0 min 01 sec"), std::string::npos)
        << f.BitRateMovieInfoLabel->Caption();
    EXPECT_EQ(f.BitRateVideoBitRateEdit->Text(), std::to_string(v.CBR_BitRate / 1000));
    EXPECT_EQ(f.BitRateVideoBitRateEdit_StepLabel->Caption(), "kbits/sec");
    EXPECT_EQ(f.BitRateAudioBitRateComboBox->Text(), std::to_string(f.Wizard().Job().MPEG().Audio().BitRate / 1000));

    // Typing a rate sets it (kbit/s), and the size follows without rewriting the rate.
    f.BitRateVideoBitRateEdit->SetText("5000");
    // The field is in kbit/s and the job in bit/s: 5000 becomes 5000000.
    EXPECT_EQ(v.CBR_BitRate, 5000000);
    EXPECT_EQ(f.BitRateVideoBitRateEdit->Text(), "5000");
    EXPECT_EQ(f.BitRateEstFileSizeEdit->Text(),
              Format("%.2f", {static_cast<double>(f.Wizard().EstimatedSize()) / 1048576.0}));

    // A size in MB gives the rate that fills it, rounded down to whole kbit/s.
    const int32_t before = v.CBR_BitRate;
    // Asks for one and a half times the present size. EstimatedSize is in bytes and the field in
    // MB of 1048576 bytes, so the value is divided before it is typed.
    f.BitRateEstFileSizeEdit->SetText(Format("%.2f", {static_cast<double>(f.Wizard().EstimatedSize()) * 1.5 / 1048576.0}));
    EXPECT_GT(v.CBR_BitRate, before);
    EXPECT_EQ(v.CBR_BitRate % 1000, 0);
    // Leaving the field shows the rate it led to.
    f.BitRateEstFileSizeEdit->OnExit(f.BitRateEstFileSizeEdit);
    EXPECT_EQ(f.BitRateVideoBitRateEdit->Text(), std::to_string(v.CBR_BitRate / 1000));

    // A share of the disc likewise; above 100 % it is shown red and bold.
    f.BitRateTargetMediaPercentEdit->SetText("0.01");
    EXPECT_NEAR(f.Wizard().MediaPercent(), 0.01, 0.005);
    EXPECT_EQ(f.BitRateTargetMediaPercentEdit->Font().Color(), clWindowText);

    // The audio box sets the audio rate and stops the automatic rate.
    f.Wizard().Job().MPEG().WizardAutoCalcVideoBitRate = true;
    f.BitRateAudioBitRateComboBox->SetItemIndex(0);
    f.BitRateAudioBitRateComboBox->OnChange(f.BitRateAudioBitRateComboBox);
    EXPECT_EQ(std::to_string(f.Wizard().Job().MPEG().Audio().BitRate / 1000), f.BitRateAudioBitRateComboBox->Items(0));
    EXPECT_FALSE(f.Wizard().Job().MPEG().WizardAutoCalcVideoBitRate);
}

// The medium decides what can be sized. With an unknown one there is no capacity to aim at, so the
// percent field, the drag cursor on the graph and the automatic rate are all refused; choosing a
// disc again makes the automatic rate possible.
TEST_F(JobWizardFormTest, AutoSettingNeedsAKnownMedium) {
    auto form = AtBitRatePage(source_);
    TJobWizardForm& f = *form;
    // Over the graph the pointer shows that dragging sizes the movie, while a disc is chosen.
    QWidget* graph = f.BitRateTargetMediaGraph->Widget();
    ASSERT_TRUE(f.BitRateTargetMediaPercentEdit->Enabled());
    // WA_SetCursor says whether the widget has a cursor of its own. The shape alone would not do,
    // since a Qt widget without one reports the cursor it inherits.
    EXPECT_TRUE(graph->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(graph->cursor().shape(), Qt::SplitHCursor);
    f.BitRateTargetMediaComboBox->SetItemIndex(7);
    f.BitRateTargetMediaComboBox->OnChange(f.BitRateTargetMediaComboBox);
    EXPECT_EQ(f.Wizard().Job().MPEG().WizardTargetMedia, MPEGConfig_TargetMediaType_Unknown);
    EXPECT_FALSE(f.BitRateTargetMediaPercentEdit->Enabled());
    EXPECT_FALSE(graph->testAttribute(Qt::WA_SetCursor));
    try {
        // The refusal is an exception that leaves SetChecked itself, so the test catches it here.
        // Afterwards both the box and the job must be off again; a box left checked would promise
        // a rate that is not being calculated.
        f.BitRateAutoCalcVideoBitRateCheckBox->SetChecked(true);
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "If it is unknown media, bitrate allocation can not be done automatically.");
    }
    EXPECT_FALSE(f.BitRateAutoCalcVideoBitRateCheckBox->Checked());
    EXPECT_FALSE(f.Wizard().Job().MPEG().WizardAutoCalcVideoBitRate);

    // With a disc the automatic rate fills as much of it as the rates allow.
    f.BitRateTargetMediaComboBox->SetItemIndex(3);  // CD-R 74min
    f.BitRateTargetMediaComboBox->OnChange(f.BitRateTargetMediaComboBox);
    f.BitRateAutoCalcVideoBitRateCheckBox->SetChecked(true);
    EXPECT_TRUE(f.Wizard().Job().MPEG().WizardAutoCalcVideoBitRate);
    // The three values are filled in by GetBitRateRange. The largest one is the expected result,
    // because the rate that would fill the disc with one second of video is far above it.
    int32_t maxRate, minRate, minAvg;
    f.Wizard().Job().MPEG().Video().GetBitRateRange(true, maxRate, minRate, minAvg);
    EXPECT_EQ(f.Wizard().Job().MPEG().Video().CBR_BitRate, maxRate);  // one second cannot fill a CD
}

TEST_F(JobWizardFormTest, AutomaticChoicesShowTheirNoticeOnce) {
    TempFolder settings;
    // The notice settings and the record of what was shown in this run are shared by the whole
    // process. The test points them to a file in its own folder and clears the record, so that
    // neither a user's settings nor an earlier test can hide the notice.
    SetNoticeFileName(settings.File("vidrune.ini"));
    ResetNoticeRun();
    std::string title;
    // Queued before the form is built, because the notice opens inside AtBitRatePage, on the way
    // to page index 3.
    Application->AnswerNextModal([&](TForm& notice) {
        if (auto* label = dynamic_cast<TLabel*>(FindComponentDeep(notice, "TopicNameLabel"))) title = label->Caption();
        EXPECT_TRUE(ClickComponent(notice, "OKButton"));
    });
    auto form = AtBitRatePage(source_, true);
    EXPECT_EQ(title, "About auto setting of bitrate, resolution:");
    // Back and forth: no second notice in this run.
    ASSERT_TRUE(ClickComponent(*form, "BackButton"));
    ASSERT_TRUE(ClickComponent(*form, "NextButton"));
    EXPECT_EQ(form->PageIndex(), 3);
    // The shared state is reset before the folder goes out of scope, so that later tests do not
    // inherit the path or the record.
    ResetNoticeRun();
    SetNoticeFileName("");
}

TEST_F(JobWizardFormTest, GraphShowsTheSizeAgainstTheDisc) {
    auto form = AtBitRatePage(source_);
    TJobWizardForm& f = *form;
    // Half an hour of the source, so that the sizes reach across the scale.
    f.Wizard().SetSourceFormats(MakeVideoFormat(352, 240, 30000, 1001, 54000), TAudioFormat{});
    ASSERT_NEAR(f.Wizard().Duration(), 1801.8, 0.1);
    f.BitRateTargetMediaComboBox->SetItemIndex(3);  // CD-R 74min
    f.BitRateTargetMediaComboBox->OnChange(f.BitRateTargetMediaComboBox);
    const int width = f.BitRateTargetMediaGraph->Width(), height = f.BitRateTargetMediaGraph->Height();
    // Pressing on the graph sizes the movie to that point of the scale.
    f.BitRateTargetMediaGraph->OnMouseDown(f.BitRateTargetMediaGraph, mbLeft, 0, width / 2, 10);
    // The release ends the drag. Without it the move further down would still count as dragging
    // and change the size.
    f.BitRateTargetMediaGraph->OnMouseUp(f.BitRateTargetMediaGraph, mbLeft, 0, width / 2, 10);
    const auto& info = GetTargetMediaTypeInfo(MPEGConfig_TargetMediaType_CD_74min);
    // The full width of the graph stands for GraphMaximum, which may be more than the disc holds.
    // The integer division width / 2 is kept as in the click, so an odd width does not shift the
    // expected value.
    const double wanted = static_cast<double>(info.GraphMaximum) * (width / 2) / width;
    EXPECT_NEAR(static_cast<double>(f.Wizard().EstimatedSize()), wanted, wanted * 0.01);
    // A move without a press changes nothing.
    const int64_t size = f.Wizard().EstimatedSize();
    f.BitRateTargetMediaGraph->OnMouseMove(f.BitRateTargetMediaGraph, 0, width / 4, 10);
    EXPECT_EQ(f.Wizard().EstimatedSize(), size);

    struct Case {
        const char* name;
        double percent;
        bool beyond;  // the bar runs past the disc's end
    } const cases[] = {{"most of the disc", 80, false}, {"beyond the disc", 110, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.Wizard().SetMediaPercent(c.percent);
        QImage picture(width, height, QImage::Format_RGB32);
        TCanvas canvas(picture);
        f.PaintGraph(canvas, width, height);
        // The percentage is read back rather than taken from the case, because the rate that
        // results may not give exactly the share asked for. The pixel positions below have to
        // match what was really drawn.
        const double percent = f.Wizard().MediaPercent();
        // The pixel column where the disc ends. The bar's end is a share of this column: if the
        // disc ended at 200, a movie of 110 % would end at 220, and the red part would be sampled
        // at 210.
        const int capacityX = static_cast<int>(static_cast<double>(info.Capacity) * width / static_cast<double>(info.GraphMaximum));
        // A row in the middle of the bar: the height left after one line of text and 12 pixels is
        // halved, and 6 more pixels go half way down the bar.
        const int barY = (height - canvas.TextHeight("0") - 12) / 2 + 6;
        const int end = static_cast<int>(percent / 100 * capacityX);
        // Blue inside the disc, red past its end.
        EXPECT_EQ(picture.pixelColor(2, barY), QColor(64, 64, 255));
        // Four pixels before the end of the blue part, and three past the end of the bar further
        // down, so that a rounding step at the edge cannot decide the result.
        EXPECT_EQ(picture.pixelColor(std::min(end, capacityX) - 4, barY), QColor(64, 64, 255));
        if (c.beyond) {
            EXPECT_EQ(picture.pixelColor((capacityX + end) / 2, barY), QColor(255, 64, 64));
        }
        // Just past the end neither colour may appear; otherwise a bar drawn too long would pass
        // the checks above.
        EXPECT_NE(picture.pixelColor(end + 3, barY), QColor(64, 64, 255));
        EXPECT_NE(picture.pixelColor(end + 3, barY), QColor(255, 64, 64));
    }
}

TEST_F(JobWizardFormTest, UncheckingAutoStartAsksFirst) {
    for (const char* answer : {"Cancel", "OK"}) {
        SCOPED_TRACE(answer);
        TMainSettings settings;
        TJobWizardForm form(nullptr, "", "");
        form.Settings = &settings;
        ASSERT_TRUE(form.OnShow);
        // The form is not shown in this test, so its OnShow handler is run by hand. The settings
        // have to be assigned before that call, and the box is expected to be checked after it.
        form.OnShow(&form);
        ASSERT_TRUE(form.AutoStartWizardCheckBox->Checked());
        const Answer warning(answer);
        form.AutoStartWizardCheckBox->SetChecked(false);
        EXPECT_EQ(warning.caption, "Project Wizard");
        EXPECT_EQ(warning.text, "Disable Wizard at start up.\r\rTo start Wizard, go to [file] > [Project Wizard] at main menu.");
        // Cancel takes the change back: the box is checked again and the setting stays on. With OK
        // both go off together, so box and setting must agree in either case.
        const bool kept = std::string(answer) == "Cancel";
        EXPECT_EQ(form.AutoStartWizardCheckBox->Checked(), kept);
        EXPECT_EQ(settings.WizardAutoStart, kept);
        // Checking it again asks nothing.
        form.AutoStartWizardCheckBox->SetChecked(true);
        EXPECT_TRUE(settings.WizardAutoStart);
    }
}

// Each file the job would write gets its own question, Overwrite if it exists and Create if not. A
// single refusal stops the finish, even when an earlier file was already accepted, and the wizard
// stays on the output page.
TEST_F(JobWizardFormTest, FinishConfirmsEachOutputFile) {
    const std::string existing = dir_->File("exists.mpg");
    // An empty file is enough, since the question depends on the file being there and not on what
    // it holds.
    std::FILE* file = std::fopen(existing.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct Case {
        const char* name;
        std::string output;
        bool separate;
        std::vector<std::string> answers;
        std::vector<std::string> captions;
        bool finished;
    } const cases[] = {
        {"new file", dir_->File("new.mpg"), false, {"OK"}, {"Create"}, true},
        {"existing file", existing, false, {"OK"}, {"Overwrite"}, true},
        {"refused", existing, false, {"Cancel"}, {"Overwrite"}, false},
        {"two streams", dir_->File("two.mpg"), true, {"OK", "OK"}, {"Create", "Create"}, true},
        {"second refused", dir_->File("two.mpg"), true, {"OK", "Cancel"}, {"Create", "Create"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJobWizardForm form(nullptr, kDVD, "");
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        form.OpenVideo(source_);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(form, "NextButton"));
        ASSERT_EQ(form.PageIndex(), 4);
        // The name is typed over the one proposed from the source. Changing it here, on the last
        // page, must still reach the questions asked by the finish.
        form.OutputFileNameEdit->SetText(c.output);
        form.OutputSeparateESMode->SetChecked(c.separate);
        EXPECT_EQ(form.Wizard().Job().MPEG().OutputStreamType,
                  c.separate ? MPEG_OutputStreamType_VideoAudio : MPEG_OutputStreamType_System_VideoAudio);
        // Each Answer is allocated separately: its queued callback points at it, and growing a
        // vector of plain objects would move them. They are queued in the order of the expected
        // questions, and each one is used up by one box.
        std::vector<std::unique_ptr<Answer>> answers;
        for (const std::string& a : c.answers) answers.push_back(std::make_unique<Answer>(a));
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i]->caption, c.captions[i]);
        if (c.separate) {
            // With separate streams the typed name is just the base: two.mpg becomes two.m2v for
            // the picture and two.mp2 for the sound, asked in that order. The finish writes
            // neither, so the last case meets Create again.
            EXPECT_NE(answers[0]->text.find("two.m2v"), std::string::npos) << answers[0]->text;
            EXPECT_NE(answers[1]->text.find("two.mp2"), std::string::npos) << answers[1]->text;
        }
        EXPECT_EQ(form.ModalResult(), c.finished ? mrOk : mrNone);
        EXPECT_EQ(form.PageIndex(), 4);
    }
}

// The form takes dropped files on page index 1 alone, and the test looks at the page before it and
// the one after. A dropped file is first tried for what it is: a sound file has no picture, so it
// goes to the audio field and the video stays as it was.
TEST_F(JobWizardFormTest, DropsOpenVideoOrSoundOnTheSourcePageOnly) {
    const std::string sound = dir_->File("tone.wav");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=44100 -t 1 '" + sound + "'").c_str()), 0);
    TJobWizardForm form(nullptr, "", "");
    EXPECT_FALSE(form.AcceptFiles());
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    EXPECT_TRUE(form.AcceptFiles());
    form.OnDropFiles(&form, {source_});
    EXPECT_EQ(form.SourceVideoFileNameEdit->Text(), source_);
    // A sound is not a video: it becomes the audio source.
    form.OnDropFiles(&form, {sound, source_});
    EXPECT_EQ(form.SourceVideoFileNameEdit->Text(), source_);
    EXPECT_EQ(form.SourceAudioFileNameEdit->Text(), sound);
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    EXPECT_FALSE(form.AcceptFiles());
}

// Images belong to the disc categories and not to the formats below them; -1 means no image. The
// map is keyed by the node's text, and a category missing from the tree would read as 0, which
// matches none of the three expected values.
TEST_F(JobWizardFormTest, DiscCategoriesHaveTheirPictures) {
    TJobWizardForm form(nullptr, "", "");
    std::map<std::string, int> images;
    for (int i = 0; i < form.TemplateTreeView->Count(); ++i) {
        TTreeNode* node = form.TemplateTreeView->Item(i);
        images[node->Text()] = node->ImageIndex();
        for (int j = 0; j < node->Count(); ++j) EXPECT_EQ(node->Item(j)->ImageIndex(), -1) << node->Item(j)->Text();
    }
    EXPECT_EQ(images["Video-CD"], 1);
    EXPECT_EQ(images["Super Video-CD"], 2);
    EXPECT_EQ(images["DVD"], -1);
}

// The settings dialog works on the wizard's job, but an edit counts after OK and not before. The
// same edit is made twice, once cancelled and once accepted, so the Cancel run also shows that the
// dialog does not write to the job while it is open.
TEST_F(JobWizardFormTest, ExpertOpensTheSettingsOverTheJob) {
    for (const char* button : {"CancelButton", "OKButton"}) {
        SCOPED_TRACE(button);
        auto form = AtBitRatePage(source_);
        TJobWizardForm& f = *form;
        const TMPEGConfig& c = f.Wizard().Job().MPEG();
        // The list must have an entry to begin with; otherwise the emptiness checked after OK
        // would prove nothing.
        ASSERT_FALSE(c.WizardAutoChooseList().VideoSize.empty());
        Application->AnswerNextModal([&](TForm& dialog) {
            auto* settings = dynamic_cast<TMPEGConfigForm*>(&dialog);
            ASSERT_NE(settings, nullptr);
            settings->Video_Width->SetText("704");
            EXPECT_TRUE(ClickComponent(dialog, button));
        });
        ASSERT_TRUE(ClickComponent(f, "BitRateConfigButton"));
        const bool ok = std::string(button) == "OKButton";
        EXPECT_EQ(c.Video().Width, ok ? 704 : 720);
        // A new picture size ends the automatic size choice.
        EXPECT_EQ(c.WizardAutoChooseList().VideoSize.empty(), ok);
        // The wizard's size box has to follow the dialog. Its selected row is compared as text,
        // which also shows that a size typed by hand is listed there.
        EXPECT_EQ(f.BitRateVideoSizeComboBox->Items(f.BitRateVideoSizeComboBox->ItemIndex()),
                  ok ? "704 x 480" : "720 x 480");
    }
}

// A new stream type in the settings dialog gives the output the settings' extension, whether its
// name has a folder or not.
TEST_F(JobWizardFormTest, ANewStreamTypeRenamesTheOutputWithOrWithoutAFolder) {
    for (const std::string& name : {std::string("clip.mpg"), dir_->File("clip.mpg")}) {
        SCOPED_TRACE(name);
        auto form = AtBitRatePage(source_);
        TMPEGConfig& c = form->Wizard().Job().MPEG();
        // The job is prepared after the source was opened, because opening a source names the
        // output and would replace the name under test. The read-only mark is cleared so that the
        // stream type may be changed in the dialog.
        c.OutputStreamType = MPEG_OutputStreamType_VideoOnly;
        c.Video().StreamType_ReadOnly = false;
        form->Wizard().Job().OutputFileName = name;
        Application->AnswerNextModal([](TForm& f) {
            auto& dialog = dynamic_cast<TMPEGConfigForm&>(f);
            dialog.Video_StreamType->SelectObject(MPEGVideoEncoder_StreamType_MPEG1);
            // The selection is followed by a direct call of the handler, which together stand for
            // a user's pick from the box.
            dialog.Video_StreamType->OnChange(dialog.Video_StreamType);
            EXPECT_TRUE(ClickComponent(dialog, "OKButton"));
        });
        ASSERT_TRUE(ClickComponent(*form, "BitRateConfigButton"));
        EXPECT_EQ(c.Video().StreamType, MPEGVideoEncoder_StreamType_MPEG1);
        // Four characters, the ".mpg", are cut and the new extension is added: clip.mpg becomes
        // clip.m1v. The part before the name, if there is one, must come through unchanged.
        EXPECT_EQ(form->Wizard().Job().OutputFileName, name.substr(0, name.size() - 4) + ".m1v");
    }
}

// Picks the entry of the box as a user does from its list (the box's own activation).
void PickComboItem(TComboBox& box, int index) {
    auto* combo = static_cast<QComboBox*>(box.Widget());
    combo->setCurrentIndex(index);
    // In Qt, setCurrentIndex does not emit activated, which is the signal for a choice made by the
    // user. It is sent by hand so that the form reacts as it would to a real pick.
    Q_EMIT combo->activated(index);
}

// Follows the source page's three boxes from their first state to the finished job. They are off
// without a video, take their values from the clip once it is opened, and write each pick into the
// job's first source.
TEST_F(JobWizardFormTest, SourceBoxesReachTheFinishedJob) {
    TJobWizardForm form(nullptr, "", "");
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    // Without a video the boxes are off.
    EXPECT_FALSE(form.SourceVideoTypeComboBox->Enabled());
    EXPECT_FALSE(form.SourceVideoAspectRatioComboBox->Enabled());
    form.OpenVideo(source_);
    const TMPEGEncodeJob_Source_Video& video = form.Wizard().Job().SourceList[0].Video;
    ASSERT_FALSE(video.InterlaceImage);  // 352x240 is progressive
    EXPECT_FALSE(form.SourceVideoFieldOrderComboBox->Enabled());
    ASSERT_EQ(form.SourceVideoAspectRatioComboBox->ItemCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(form.SourceVideoAspectRatioComboBox->Items(i),
                  GetAspectRatioName(TJobWizardForm::kSourceAspectCodes[i]));
    // The box's row is an index into kSourceAspectCodes and not the code itself, so both are
    // compared through that table. Row 3, picked below, stands for code 8.
    EXPECT_EQ(TJobWizardForm::kSourceAspectCodes[form.SourceVideoAspectRatioComboBox->ItemIndex()],
              static_cast<int32_t>(video.AspectRatio));

    PickComboItem(*form.SourceVideoTypeComboBox, 1);
    EXPECT_TRUE(video.InterlaceImage);
    EXPECT_TRUE(form.SourceVideoFieldOrderComboBox->Enabled());  // the page was shown again
    // Row 1 of this box means bottom field first. The box can be used at this point because the
    // pick before it made the source interlaced.
    PickComboItem(*form.SourceVideoFieldOrderComboBox, 1);
    EXPECT_FALSE(video.TopFieldFirst);
    PickComboItem(*form.SourceVideoAspectRatioComboBox, 3);
    EXPECT_EQ(video.AspectRatio, 8u);
    EXPECT_EQ(form.SourceVideoAspectRatioComboBox->ItemIndex(), 3);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(form, "NextButton"));
    const Answer create("OK");
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    ASSERT_EQ(form.ModalResult(), mrOk);
    // The source is looked up again after the finish, so the checks look at the job the wizard
    // hands out and not at what it held while the pages were open.
    const TMPEGEncodeJob_Source_Video& done = form.Wizard().Job().SourceList[0].Video;
    EXPECT_TRUE(done.InterlaceImage);
    EXPECT_FALSE(done.TopFieldFirst);
    EXPECT_EQ(done.AspectRatio, 8u);
    // The content type applied on leaving the page took the interlaced choice into account.
    EXPECT_EQ(form.Wizard().Job().MPEG().Video().VideoEncodeMode,
              form.Wizard().Job().MPEG().Video().StreamType == MPEGVideoEncoder_StreamType_MPEG2 &&
                      form.Wizard().Job().MPEG().Video().Height > 288
                  ? MPEGVideoEncoder_VideoEncodeMode_Interlace
                  : MPEGVideoEncoder_VideoEncodeMode_Progressive);
}

// The wizard uses the dialogs it is given, so names and folders carry over from other windows. The
// callbacks stand for the user: returning false is Cancel, and returning true accepts the file
// name they set. Comparing the dialog's address shows that video and audio each use their own.
TEST_F(JobWizardFormTest, BrowseUsesTheGivenDialogsWithTheReaderFilters) {
    TMainSettings settings;
    settings.VideoAudioInputEnableMux = true;
    TJobWizardForm form(nullptr, "", "");
    form.Settings = &settings;
    TOpenDialog video(nullptr), audio(nullptr);
    video.FileName = "earlier.avi";
    form.VideoSourceDialog = &video;
    form.AudioSourceDialog = &audio;
    ASSERT_TRUE(ClickComponent(form, "NextButton"));

    std::vector<std::string> filters;
    // Cancel keeps the dialog's earlier name and changes nothing.
    AnswerNextFileDialog([&](TOpenDialog& d) {
        EXPECT_EQ(&d, &video);
        filters.push_back(d.Filter);
        return false;
    });
    ASSERT_TRUE(ClickComponent(form, "SourceBrowseVideoFileButton"));
    EXPECT_EQ(video.FileName, "earlier.avi");
    EXPECT_TRUE(form.SourceVideoFileNameEdit->Text().empty());
    AnswerNextFileDialog([&](TOpenDialog& d) {
        d.FileName = source_;
        return true;
    });
    ASSERT_TRUE(ClickComponent(form, "SourceBrowseVideoFileButton"));
    EXPECT_EQ(form.SourceVideoFileNameEdit->Text(), source_);
    // The same clip is accepted as an audio source because it has a sound track. The filter index
    // must be 1, the first entry, before the user touches anything.
    AnswerNextFileDialog([&](TOpenDialog& d) {
        EXPECT_EQ(&d, &audio);
        EXPECT_EQ(d.FilterIndex, 1);
        filters.push_back(d.Filter);
        d.FileName = source_;
        return true;
    });
    ASSERT_TRUE(ClickComponent(form, "SourceBrowseAudioFileButton"));
    ASSERT_EQ(filters.size(), 2u);
    // rfind with position 0 can match just at the start, so this is a test for a prefix. The list
    // of readable types that follows the opening bracket is left open, and the fixed entries at
    // the end are compared in full.
    EXPECT_EQ(filters[0].rfind("Compressible video source(", 0), 0u) << filters[0];
    EXPECT_TRUE(filters[0].ends_with(
        "|MPEG Video stream(*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p)|*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p"
        "|All files(*.*)|*.*"));
    EXPECT_EQ(filters[1].rfind("Compressible audio source(", 0), 0u) << filters[1];
    EXPECT_NE(filters[1].find("|MPEG Audio stream("), std::string::npos);
    EXPECT_TRUE(errors.empty());
}

// A small shell script takes the place of the help viewer and writes down the arguments it was
// started with. This checks the address that leaves the program without opening a browser.
TEST_F(JobWizardFormTest, ContentHelpButtonOpensItsPage) {
    const std::string viewer = dir_->File("viewer");
    const std::string seen = dir_->File("seen");
    {
        std::ofstream script(viewer);
        // The arguments go to a temporary file that is then renamed. The wait below looks for the
        // final name, so it cannot find a half-written report. The inner scope closes the script
        // first, since a file still open for writing cannot be run.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << seen << ".tmp\"\nmv \"" << seen << ".tmp\" \"" << seen
               << "\"\n";
    }
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    SetHtmlHelpViewer(viewer);
    TJobWizardForm form(nullptr, "", "");
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    // The click returns while the viewer may still be starting. The loop after it polls every 10
    // ms up to 3000 times, about 30 seconds, and if nothing appears the checks on the address
    // fail.
    ASSERT_TRUE(ClickComponent(form, "SourceVideoContentInfoHelpButton"));
    // The viewer runs on its own; its report appears once it is complete.
    for (int i = 0; i < 3000 && !std::filesystem::exists(seen); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The viewer is a setting of the whole process, so it is put back before the checks; later
    // tests must not start the script.
    SetHtmlHelpViewer("xdg-open");
    std::ifstream in(seen);
    std::string url;
    std::getline(in, url);
    EXPECT_TRUE(url.ends_with("/Help/VideoContents.en.html")) << url;
    EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
}

// A filter box leads to its dialog before the filter is switched on, and the dialog's result
// decides. For each of the three filters the test goes through refusal, acceptance, the button,
// and unchecking, and counts how often the dialog was opened.
TEST_F(JobWizardFormTest, CheckingAFilterBoxRunsItsDialogFirst) {
    struct Dialog {
        TFilterKind kind;
        const char* box;
        const char* button;
    } const dialogs[] = {{TFilterKind::SourceRange, "SettingSourceRangeCheckBox", "SettingSourceRangeButton"},
                         {TFilterKind::Clipping, "SettingClippingCheckBox", "SettingClippingButton"},
                         {TFilterKind::NoiseReduction, "SettingNoiseReductionCheckBox", "SettingNoiseReductionButton"}};
    std::vector<TFilterKind> opened;
    bool accept = false;
    // The real dialogs are replaced by a stub that records its kind and returns accept. The kind
    // is copied into each stub because the loop variable is gone by the time it runs; opened and
    // accept are shared by reference so that the test can steer and read them later.
    for (const Dialog& d : dialogs)
        SetFilterDialog(d.kind, [&opened, &accept, kind = d.kind](TMPEGEncodeJob&, TMPEGEncodeJob_Source&) {
            opened.push_back(kind);
            return accept;
        });
    TJobWizardForm form(nullptr, "", "");
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    form.OpenVideo(source_);
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    ASSERT_EQ(form.PageIndex(), 2);
    const TMPEGEncodeJob_Source& source = form.Wizard().Job().SourceList[0];
    // The source range applies to picture and sound together, so it counts as on when both parts
    // are enabled. The other two filters concern the video alone.
    const auto enabled = [&source](TFilterKind kind) {
        switch (kind) {
            case TFilterKind::SourceRange: return source.Video.SourceRange.Enabled && source.Audio.SourceRange.Enabled;
            case TFilterKind::Clipping: return source.Video.Clipping.Enabled;
            default: return source.Video.EnableNoiseReduction;
        }
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.box);
        auto& box = dynamic_cast<TCheckBox&>(*FindComponentDeep(form, d.box));
        EXPECT_FALSE(ClickComponent(form, d.button));  // disabled while the box is off
        // A refused dialog leaves the box off.
        accept = false;
        opened.clear();
        // The click itself succeeds although the filter is refused: ClickComponent reports that
        // the box could be pressed, and the checks after it show that the state went back to off.
        ASSERT_TRUE(ClickComponent(form, d.box));
        EXPECT_EQ(opened, std::vector<TFilterKind>{d.kind});
        EXPECT_FALSE(box.Checked());
        EXPECT_FALSE(enabled(d.kind));
        // OK switches the filter on and the button with it, which opens the dialog again.
        accept = true;
        ASSERT_TRUE(ClickComponent(form, d.box));
        EXPECT_TRUE(box.Checked());
        EXPECT_TRUE(enabled(d.kind));
        ASSERT_TRUE(ClickComponent(form, d.button));
        // Three openings in all since the list was cleared: the refused one, the accepted one, and
        // the one from the button. The count must still be three after unchecking.
        EXPECT_EQ(opened.size(), 3u);
        // Unchecking asks nothing.
        ASSERT_TRUE(ClickComponent(form, d.box));
        EXPECT_EQ(opened.size(), 3u);
        EXPECT_FALSE(enabled(d.kind));
    }
    // The stubs refer to local variables of this test and are registered for the whole process, so
    // they are removed before those variables go.
    for (const Dialog& d : dialogs) SetFilterDialog(d.kind, nullptr);
    EXPECT_TRUE(errors.empty());
}

// The output dialog is a callback that may change the job's file name and says whether the user
// accepted. The edit field must follow the job after an accepted choice and keep the proposed name
// after a refused one.
TEST_F(JobWizardFormTest, OutputBrowseGoesThroughTheGivenOutputDialog) {
    TJobWizardForm form(nullptr, "", "");
    int asked = 0;
    bool accept = false;
    form.ChooseOutputFile = [&](TMPEGEncodeJob& job) {
        ++asked;
        // The callback gets the wizard's own job and not a copy; that is how the name it sets
        // reaches the finish.
        EXPECT_EQ(&job, &form.Wizard().Job());
        if (accept) job.OutputFileName = dir_->File("chosen.mpg");
        return accept;
    };
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    form.OpenVideo(source_);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(form, "NextButton"));
    ASSERT_TRUE(ClickComponent(form, "OutputBrowseFileNameButton"));
    EXPECT_EQ(form.OutputFileNameEdit->Text(), dir_->File("small.mpg"));
    accept = true;
    ASSERT_TRUE(ClickComponent(form, "OutputBrowseFileNameButton"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(form.OutputFileNameEdit->Text(), dir_->File("chosen.mpg"));
    // A name chosen in the output dialog is confirmed: the finish asks nothing more.
    ASSERT_TRUE(ClickComponent(form, "NextButton"));
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_EQ(form.Wizard().Job().OutputFileName, dir_->File("chosen.mpg"));
}

// An interlaced H.264 file states no field order the wizard can read, so the wizard's own check
// window measures it; the finished job then encodes with the measured order. Both orders, so a
// default cannot pass for a measurement.
TEST_F(JobWizardFormTest, InterlacedH264IsMeasuredAndEncodedInItsFieldOrder) {
    struct Case {
        const char* name;
        const char* scan;
        const char* x264;
        bool topFirst;
        const char* coded;
    } const cases[] = {
        {"tff.mkv", "tff", "tff=1:pic-struct=1", true, "tt"},
        {"bff.mkv", "bff", "bff=1:pic-struct=1", false, "bb"},
    };
    // Each turn covers the whole way: make an interlaced clip, open it, let the window measure it,
    // finish the wizard, encode the project with the program itself, and read the field order of
    // the result. An error at any step shows up with the name of its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir_->File(c.name);
        const std::string make = std::string("ffmpeg -nostdin -v error -y -f lavfi -i "
                                             "testsrc2=s=720x480:r=60000/1001,interlace=scan=") +
                                 c.scan + " -t 1 -f lavfi -i sine=sample_rate=48000 -t 1 -c:a pcm_s16le -c:v libx264 -preset ultrafast -flags +ildct+ilme -x264-params " +
                                 c.x264 + " -field_order " + c.coded + " -pix_fmt yuv420p '" + source + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // Confirms that the clip really carries the order the case asks for before the wizard sees
        // it; tt stands for top field first and bb for bottom field first.
        ASSERT_EQ(CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,field_order -of csv=p=0 '" +
                           source + "'"),
                  std::string("h264,") + c.coded + "\n");

        auto form = std::make_unique<TJobWizardForm>(nullptr, kDVD, "");
        ASSERT_TRUE(ClickComponent(*form, "NextButton"));
        bool measured = false;
        // The form's own check is copied before it is replaced, and the replacement calls that
        // copy. Calling the member instead would call the replacement again without end.
        auto check = form->Wizard().FieldOrderCheck;  // the window the form shows
        form->Wizard().FieldOrderCheck = [&](TVideoReader& reader, bool& top) {
            measured = true;
            return check(reader, top);
        };
        // The empty callback uses up the window's place in the queue and touches nothing, so the
        // measurement runs to its end and the window closes by itself.
        Application->AnswerNextModal([](TForm&) {});  // the window measures on its own
        form->OpenVideo(source);
        EXPECT_TRUE(measured);
        const TMPEGEncodeJob_Source_Video& video = form->Wizard().Job().SourceList[0].Video;
        EXPECT_TRUE(video.InterlaceImage);
        EXPECT_EQ(video.TopFieldFirst, c.topFirst);
        // Row 0 of the box is top field first and row 1 bottom field first, so the page must show
        // the measured order as well as store it.
        EXPECT_EQ(form->SourceVideoFieldOrderComboBox->ItemIndex(), c.topFirst ? 0 : 1);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(*form, "NextButton"));
        const std::string output = dir_->File(std::string(c.name) + ".mpg");
        // Written straight to the job, so that each case has an output of its own that can be
        // probed later.
        form->Wizard().Job().OutputFileName = output;
        const Answer create("OK");
        ASSERT_TRUE(ClickComponent(*form, "NextButton"));
        ASSERT_EQ(form->ModalResult(), mrOk);
        const TMPEGEncodeJob& job = form->Wizard().Job();
        EXPECT_EQ(job.MPEG().Video().VideoEncodeMode, MPEGVideoEncoder_VideoEncodeMode_Interlace);

        const std::string project = dir_->File(std::string(c.name) + ".vdp");
        // The job goes through a saved project because the encoding runs in a separate process.
        // The measured order therefore has to survive saving and loading too.
        SaveEncodeJobToFile(job, project, true);
        const std::string log = dir_->File("encode.log");
        // Headless, so that a failure ends the run with its message instead of showing a box.
        ASSERT_EQ(std::system((std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") + VR_BIN_DIR + "/vidrune' '" + project + "' -encode -close > '" + log + "' 2>&1")
                                  .c_str()),
                  0)
            << CommandOutput("cat '" + log + "'");
        // Just the start of ffprobe's line is compared, with the comma included, so anything
        // printed after the order does not matter.
        const std::string coded = std::string("mpeg2video,") + c.coded + ",";
        EXPECT_EQ(CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,field_order "
                           "-of csv=p=0 '" + output + "'")
                      .substr(0, coded.size()),
                  coded);
    }
}


// The tree's leaf that lists the templates of one raw category.
TTreeNode* LeafOfCategory(TTreeView& tree, const std::string& category) {
    // Searches depth first and returns the first match. Nodes without templates are passed over,
    // which covers the categories that merely group others, and the first template's category
    // stands for the whole leaf. The lambda calls itself, so it is held in a named std::function
    // that it can refer to.
    const std::function<TTreeNode*(TTreeNode*)> find = [&](TTreeNode* node) -> TTreeNode* {
        auto* data = static_cast<TTemplateNode*>(node->Data());
        if (data && data->ViewItem && !data->ViewItem->Templates.empty() &&
            data->ViewItem->Templates.front()->Settings->WizardCategoryName == category)
            return node;
        for (int i = 0; i < node->Count(); ++i)
            if (TTreeNode* found = find(node->Item(i))) return found;
        return nullptr;
    };
    for (int i = 0; i < tree.Count(); ++i)
        if (TTreeNode* found = find(tree.Item(i))) return found;
    // No leaf lists this category. Callers must check for null before they select the result or
    // use it.
    return nullptr;
}

// The template behind the selected row, or null when no row is selected. The row stores a pointer
// to the template, so callers can compare it with CurrentTemplate to see whether list and wizard
// mean the same one.
TTemplateItem* ChosenTemplate(TJobWizardForm& form) {
    const int index = form.TemplateSubFormatList->ItemIndex();
    return index < 0 ? nullptr : static_cast<TTemplateItem*>(form.TemplateSubFormatList->Objects(index));
}

// Going back to the first page shows the template again but must not apply it again, or the edits
// made on later pages would be lost. Two things do apply it: starting the next job of a batch run,
// and a format that the user picks on the page.
TEST_F(JobWizardFormTest, BackToTheTemplatePageKeepsTheJobANewJobTakesTheTemplateAgain) {
    TBatchEncodeList list;
    auto form = AtBitRatePage(source_);
    TJobWizardForm& f = *form;
    f.AddToBatch = [&](const TMPEGEncodeJob& job) { list.Add().SetJob(job); };
    // The template's rate is noted before anything is edited and serves later as the expected rate
    // of the new job.
    const int32_t templateRate = f.Wizard().CurrentTemplate->Settings->Video().CBR_BitRate;
    f.BitRateVideoBitRateEdit->SetText("5123");
    f.BitRateAudioBitRateComboBox->SetItemIndex(0);
    f.BitRateAudioBitRateComboBox->OnChange(f.BitRateAudioBitRateComboBox);
    const int32_t audioRate = f.Wizard().Job().MPEG().Audio().BitRate;
    // Makes sure that the edit really differs from the template. If they were equal, a job
    // overwritten by the template would look the same as one that was kept.
    ASSERT_NE(audioRate, f.Wizard().CurrentTemplate->Settings->Audio().BitRate);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(f, "BackButton"));
    ASSERT_EQ(f.PageIndex(), 0);
    // The page shows the template as chosen, and the job keeps what the later pages set.
    EXPECT_EQ(ChosenTemplate(f), f.Wizard().CurrentTemplate);
    EXPECT_EQ(f.TemplateNameLabel->Caption(), f.Wizard().CurrentTemplate->Caption());
    EXPECT_TRUE(f.NextButton->Enabled());
    EXPECT_EQ(f.Wizard().Job().MPEG().Video().CBR_BitRate, 5123000);
    EXPECT_EQ(f.Wizard().Job().MPEG().Audio().BitRate, audioRate);
    // Walking forward again must not reset anything either: the rate field still shows 5123, and
    // the source does not have to be opened again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(f, "NextButton"));
    ASSERT_EQ(f.PageIndex(), 3);
    EXPECT_EQ(f.BitRateVideoBitRateEdit->Text(), "5123");
    EXPECT_EQ(f.Wizard().Job().SourceList[0].Video.SourceFileName, source_);

    // "Create another project(s)": the next job starts from the template.
    ASSERT_TRUE(ClickComponent(f, "NextButton"));
    f.OutputContinueWizardCheckBox->SetChecked(true);
    const Answer create("OK");
    ASSERT_TRUE(ClickComponent(f, "NextButton"));
    ASSERT_EQ(list.Count(), 1);
    // The stored job keeps the edited rate of 5123000 while the wizard's own job is back at the
    // template's. The two must not share their settings.
    EXPECT_EQ(list.Items(0).Job().MPEG().Video().CBR_BitRate, 5123000);
    ASSERT_EQ(f.PageIndex(), 0);
    EXPECT_EQ(f.Wizard().Job().MPEG().Video().CBR_BitRate, templateRate);
    EXPECT_EQ(f.Wizard().Job().MPEG().Audio().BitRate, f.Wizard().CurrentTemplate->Settings->Audio().BitRate);
    // A format the user picks on the page still reaches the job.
    const int other = f.TemplateSubFormatList->ItemIndex() == 0 ? 1 : 0;
    f.TemplateSubFormatList->SetItemIndex(other);
    EXPECT_EQ(f.Wizard().CurrentTemplate, ChosenTemplate(f));
    EXPECT_EQ(f.Wizard().Job().MPEG().Audio().StreamType, ChosenTemplate(f)->Settings->Audio().StreamType);
}

// A name accepted in the output dialog is not asked about again, but that holds until another
// source is opened. A new video also renames the output, while a new sound keeps the browsed name;
// in both cases the finish has to ask.
TEST_F(JobWizardFormTest, ASourceOpenedAfterBrowseAsksAgainAtTheFinish) {
    const std::string other = dir_->File("other.avi");
    // A copy under another name gives a readable clip whose proposed output is other.mpg. That
    // file is created below, so the question for it must be Overwrite.
    std::filesystem::copy_file(source_, other, std::filesystem::copy_options::overwrite_existing);
    const std::string sound = dir_->File("again.wav");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=44100 -t 1 '" + sound + "'").c_str()), 0);
    std::ofstream(dir_->File("other.mpg")) << "an earlier output";
    struct Case {
        const char* name;
        bool video;
        std::string asked;  // the name the finish asks about
        const char* caption;
    } const cases[] = {
        {"video", true, dir_->File("other.mpg"), "Overwrite"},
        {"audio", false, dir_->File("browsed.mpg"), "Create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJobWizardForm form(nullptr, "", "");
        form.ChooseOutputFile = [&](TMPEGEncodeJob& job) {
            job.OutputFileName = dir_->File("browsed.mpg");
            return true;
        };
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        form.OpenVideo(source_);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(form, "NextButton"));
        ASSERT_TRUE(ClickComponent(form, "OutputBrowseFileNameButton"));
        // Three presses lead from the output page, index 4, back to the source page, index 1,
        // where another source can be opened.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(form, "BackButton"));
        ASSERT_EQ(form.PageIndex(), 1);
        if (c.video)
            form.OpenVideo(other);
        else
            form.OpenAudio(sound);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(form, "NextButton"));
        ASSERT_EQ(form.OutputFileNameEdit->Text(), c.asked);
        // Refusing keeps browsed.mpg from being accepted and shows in passing that the wizard
        // stays on its last page.
        const Answer refuse("Cancel");
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        EXPECT_EQ(refuse.caption, c.caption);
        EXPECT_NE(refuse.text.find(c.asked), std::string::npos) << refuse.text;
        EXPECT_EQ(form.ModalResult(), mrNone);
        EXPECT_EQ(form.PageIndex(), 4);
    }
}

// The output folder from the settings takes the place of the source's folder, while the base name
// still comes from the source: folder.wav with the folder "outputs" gives outputs/folder.mpg.
// Without a folder the output goes beside the source. Only the name is checked, so the folder
// itself is not created.
TEST_F(JobWizardFormTest, SourcesNameTheOutputInTheOutputFolder) {
    const std::string sound = dir_->File("folder.wav");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=44100 -t 1 '" + sound + "'").c_str()), 0);
    const std::string folder = dir_->File("outputs");
    struct Case {
        const char* name;
        std::string outputFolder;
        bool video;
        std::string output;
    } const cases[] = {
        {"no folder set", "", true, dir_->File("small.mpg")},
        {"video into the folder", folder, true, folder + "/small.mpg"},
        {"sound only into the folder", folder, false, folder + "/folder.mpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainSettings settings;
        settings.OutputFolderName = c.outputFolder;
        TJobWizardForm form(nullptr, "", "");
        // The settings must be in place before a source is opened, because the output name is
        // formed at that moment.
        form.Settings = &settings;
        ASSERT_TRUE(ClickComponent(form, "NextButton"));
        if (c.video)
            form.OpenVideo(source_);
        else
            form.OpenAudio(sound);
        EXPECT_EQ(form.Wizard().Job().OutputFileName, c.output);
        // A second source keeps to the folder as well.
        if (c.video) {
            // Opening the clip again forms the name a second time, from a job that already has an
            // output, and must give the same result.
            form.OpenVideo(source_);
            EXPECT_EQ(form.Wizard().Job().OutputFileName, c.output);
        }
    }
}

// When a leaf is selected, one of its formats is preselected in this order: the one remembered for
// the category, the one with the category's default file name, and otherwise the first in the
// list. Each case leaves just one of these ways open.
TEST_F(JobWizardFormTest, ALeafPreselectsTheFormatLastChosenInItsCategoryElseItsDefault) {
    const std::string category = "$$DVD\\$$NTSC";
    const std::string linearPCM = "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps LPCM.mcf";
    const std::string mpegAudio = "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf";
    const std::string defaultFile = GetDefaultTemplateFileName(category);
    ASSERT_FALSE(defaultFile.empty());
    struct Case {
        const char* name;
        std::string history;        // the category's entry in [Wizard] CategoryHistroy
        bool mpegAudioIsTheDefault;  // the MPA template carries the category's default file name
        std::string chosen;
    } const cases[] = {
        {"remembered", mpegAudio, false, mpegAudio},
        {"the category's default", "", true, defaultFile},
        {"neither: the first", "", false, linearPCM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainSettings settings;
        // An entry is stored for the first case alone; an absent one makes the wizard go on to the
        // default.
        if (!c.history.empty()) StoreAssociateValue(settings.WizardCategoryHistory, category, c.history);
        TJobWizardForm form(nullptr, "", "");
        form.Settings = &settings;
        // Gives the second template the default file name for this case. The default is then not
        // the first row, so picking it cannot be mistaken for the last fallback.
        if (c.mpegAudioIsTheDefault) form.Wizard().FindTemplate(mpegAudio)->FileName = defaultFile;
        TTreeNode* leaf = LeafOfCategory(*form.TemplateTreeView, category);
        ASSERT_NE(leaf, nullptr);
        form.TemplateTreeView->SetSelected(leaf);
        ASSERT_NE(ChosenTemplate(form), nullptr);
        EXPECT_EQ(ChosenTemplate(form)->FileName, c.chosen);
        EXPECT_EQ(form.Wizard().CurrentTemplate, ChosenTemplate(form));
        // The choice is remembered for the category and as the last template.
        EXPECT_EQ(GetAssociateValue(settings.WizardCategoryHistory, category), c.chosen);
        EXPECT_EQ(settings.WizardTemplateFileName, c.chosen);
    }

    // The user's own choice is what the leaf shows the next time.
    TMainSettings settings;
    TJobWizardForm form(nullptr, "", "");
    form.Settings = &settings;
    TTreeNode* leaf = LeafOfCategory(*form.TemplateTreeView, category);
    ASSERT_NE(leaf, nullptr);
    form.TemplateTreeView->SetSelected(leaf);
    for (int i = 0; i < form.TemplateSubFormatList->Count(); ++i)
        if (auto* t = static_cast<TTemplateItem*>(form.TemplateSubFormatList->Objects(i)); t && t->FileName == mpegAudio)
            form.TemplateSubFormatList->SetItemIndex(i);
    EXPECT_EQ(GetAssociateValue(settings.WizardCategoryHistory, category), mpegAudio);
    // Selects another leaf and then returns, since the preselection runs when a leaf is selected.
    // The first row would be the Linear PCM template, so finding the MPEG audio one shows that the
    // stored choice was used.
    form.TemplateTreeView->SetSelected(LeafOfCategory(*form.TemplateTreeView, "$$DVD\\$$PAL"));
    form.TemplateTreeView->SetSelected(leaf);
    ASSERT_NE(ChosenTemplate(form), nullptr);
    EXPECT_EQ(ChosenTemplate(form)->FileName, mpegAudio);
}

// The close box follows the rules of Cancel. The question depends on whether the first page was
// ever left and not on the page now showing, which is why the last case expects one on the first
// page.
TEST_F(JobWizardFormTest, TheCloseBoxAsksAsCancelDoes) {
    struct Case {
        const char* name;
        int nexts;  // Next presses before the close
        const char* answer;  // nullptr: no question
        bool closes;
    } const cases[] = {
        {"first page, never left", 0, nullptr, true},
        {"a later page, No", 1, "No", false},
        {"a later page, Yes", 1, "Yes", true},
        {"back on the first page", 2, "Yes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJobWizardForm form(nullptr, "", "");
        // With two presses the first goes to page index 1 and the second turn goes Back from
        // there, so the wizard ends on page 0 after having left it. With one press it stays on
        // page 1.
        for (int i = 0; i < c.nexts; ++i) {
            if (form.PageIndex() == 1) {
                ASSERT_TRUE(ClickComponent(form, "BackButton"));
                continue;
            }
            ASSERT_TRUE(ClickComponent(form, "NextButton"));
        }
        std::unique_ptr<Answer> answer;
        if (c.answer) answer = std::make_unique<Answer>(c.answer);
        EXPECT_EQ(form.CloseQuery(), c.closes);
        // An unasked question would answer the next window instead.
        ASSERT_EQ(Application->PendingModalAnswers(), 0u) << "no question";
        if (answer) EXPECT_EQ(answer->text, "Would you like to close this window and go back to main window?");
        EXPECT_EQ(form.ModalResult(), c.closes ? mrCancel : mrNone);
    }

    // The close box of the modal window: the question comes first, and Yes closes it.
    TJobWizardForm form(nullptr, "", "");
    std::string question;
    // The same rule through a real modal run. The answer to the question is queued inside the
    // outer callback, after the wizard itself has been taken from the queue and before Close asks.
    Application->AnswerNextModal([&](TForm& wizard) {
        EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
        Application->AnswerNextModal([&](TForm& dialog) {
            if (auto* text = dynamic_cast<TLabel*>(FindComponentDeep(dialog, "Message"))) question = text->Caption();
            EXPECT_TRUE(ClickComponent(dialog, "Yes"));
        });
        wizard.Close();
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    ASSERT_EQ(Application->PendingModalAnswers(), 0u) << "no question";
    EXPECT_EQ(question, "Would you like to close this window and go back to main window?");

    // A finished wizard closes without a question.
    TJobWizardForm finished(nullptr, "", "");
    ASSERT_TRUE(ClickComponent(finished, "NextButton"));
    finished.OpenVideo(source_);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickComponent(finished, "NextButton"));
    {
        const Answer create("OK");
        ASSERT_TRUE(ClickComponent(finished, "NextButton"));
    }
    // No answer is queued here. The finished wizard must allow the close by itself and keep mrOk,
    // since a close that set mrCancel would throw the finished job away for the caller.
    EXPECT_TRUE(finished.CloseQuery());
    EXPECT_EQ(finished.ModalResult(), mrOk);
}

// Escape has to work wherever the focus is, so the key is sent to trees, lists, edits and buttons
// that could keep it for themselves. As with Cancel, the question is skipped on the untouched
// first page and asked on later ones.
TEST_F(JobWizardFormTest, EscapeIsCancel) {
    struct Case {
        const char* name;
        int page;
        const char* control;
        bool asks;
    } const cases[] = {
        {"the tree", 0, "TemplateTreeView", false},
        {"the format list", 0, "TemplateSubFormatList", false},
        {"the video name", 1, "SourceVideoFileNameEdit", true},
        {"the video Browse button", 1, "SourceBrowseVideoFileButton", true},
        {"the output name", 4, "OutputFileNameEdit", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJobWizardForm form(nullptr, "", "");
        form.Show();
        // A case for page 1 stops before the clip is opened, while a case for page 4 opens it on
        // its way, as the later pages need a source.
        while (form.PageIndex() < c.page) {
            if (form.PageIndex() == 1) form.OpenVideo(source_);
            ASSERT_TRUE(ClickComponent(form, "NextButton"));
        }
        auto* control = dynamic_cast<TWinControl*>(FindComponentDeep(form, c.control));
        ASSERT_NE(control, nullptr);
        std::unique_ptr<Answer> answer;
        if (c.asks) answer = std::make_unique<Answer>("Yes");
        SendKey(*control, VK_ESCAPE);
        if (answer) EXPECT_EQ(answer->caption, "Project Wizard");
        EXPECT_EQ(form.ModalResult(), mrCancel);
        form.Hide();
    }
}

// Walks through all five pages and compares the help context of page and window, which grows by
// one from 2002 on the first page to 2006 on the last. Where a control is given, the page must
// also put the focus on it, so that the keyboard works at once.
TEST_F(JobWizardFormTest, EachPageHasItsHelpContextAndFocus) {
    TJobWizardForm form(nullptr, "", "");
    form.Show();
    struct Page {
        TWinControl* focus;  // nullptr: not checked here
    } const pages[] = {{form.TemplateTreeView}, {form.SourceBrowseVideoFileButton}, {nullptr}, {nullptr},
                       {form.OutputFileNameEdit}};
    for (int page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(form.PageIndex(), page);
        EXPECT_EQ(form.Pages[page]->HelpContext(), TJobWizardForm::kFirstPageHelpContext + page);
        EXPECT_EQ(form.HelpContext(), 2002 + page);
        if (pages[page].focus) {
            // The window has to handle its pending events before the focus can be read reliably.
            Application->ProcessMessages();
            EXPECT_EQ(form.ActiveControl(), pages[page].focus);
            EXPECT_TRUE(pages[page].focus->Focused());
        }
        if (page == 1) form.OpenVideo(source_);
        if (page < 4) ASSERT_TRUE(ClickComponent(form, "NextButton"));
    }
    // The name is selected for typing over it.
    EXPECT_EQ(form.OutputFileNameEdit->SelLength(), static_cast<int>(form.OutputFileNameEdit->Text().size()));
    // An empty name would have a selection of 0 equal to its length, so the check above needs this
    // one beside it.
    EXPECT_GT(form.OutputFileNameEdit->SelLength(), 0);
    ASSERT_TRUE(ClickComponent(form, "BackButton"));
    // Page index 3 again, so 2002 + 3. The context must follow the page when going back as well.
    EXPECT_EQ(form.HelpContext(), 2005);
    form.Hide();
}

}  // namespace
