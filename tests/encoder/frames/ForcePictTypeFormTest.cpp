// The forced picture type dialog as the user drives it: clicks on the strip, menu commands
// without a video, the matrix warning, list files and "Bitrate info".
#include <gtest/gtest.h>

#include <QScrollBar>

#include "encoder/frames/ForcePictTexts.h"
#include "encoder/frames/ForcePictTypeForm.h"
#include "encoder/frames/FrameMatrixForm.h"
#include "encoder/mpegsettings/MatrixTemplates.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/frames/FrameDialogsTestSupport.h"

namespace {

// Tests call LoadJob before Run, since Run points the dialog at the job's first source. What the
// dialog shows has to be checked inside the body, as the dialog is gone once Run returns; the job
// is checked afterwards to see what OK or Cancel left in it.
class ForcePictTypeFormTest : public FrameDialogsTest {
  protected:
    // Runs the dialog on the job's first source; body acts while it is shown, then OK or Cancel.
    TModalResult Run(const std::function<void(TMPEGConfig_ForcePictTypeForm&)>& body,
                     const char* button) {
        TMPEGConfig_ForcePictTypeForm dialog(nullptr, settings);
        // Source and configuration must be set before ShowModal, because the dialog works on them
        // as soon as it is shown.
        dialog.FSource = &job.SourceList[0];
        dialog.FConfig = &job.MPEG();
        // The answer is queued first because ShowModal does not return until the dialog closes.
        // Capturing by reference is fine here, as the lambda runs inside that call.
        Application->AnswerNextModal([&](TForm&) {
            // A failing ASSERT inside the body leaves just the body. The button is still pressed
            // below, so the dialog closes and the test does not hang.
            body(dialog);
            EXPECT_TRUE(ClickComponent(dialog, button));
        });
        return dialog.ShowModal();
    }
    // Reads the rows of the list control and not Entries, so the tests also notice a list that was
    // not refreshed after a command.
    std::string Texts(const TMPEGConfig_ForcePictTypeForm& dialog) {
        std::string s;
        for (int i = 0; i < dialog.PictTypeList->Count(); ++i)
            s += dialog.PictTypeList->Items(i) + "\n";
        return s;
    }
};

TEST_F(ForcePictTypeFormTest, StripClicksCycleTypesAndCancelKeepsTheSource) {
    // 25 frames a second for 0.4 seconds make the 10 frames expected below.
    const std::string clip =
        MakeClip("clip.avi", "testsrc2=size=176x144:rate=25:duration=0.4", "-c:v mjpeg");
    LoadJob([&](TMPEGEncodeJob& j) { j.SourceList[0].Video.SourceFileName = clip; });
    std::vector<std::string> seen;
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_ForcePictTypeForm& d) {
                      ASSERT_TRUE(d.VideoOpen());
                      EXPECT_EQ(d.FFrameCount, 10);
                      // Shift-clicks on the third cell's picture: I, P, B, none.
                      for (int i = 0; i < 4; ++i) {
                          // Cells are 128 pixels wide, so x = 296 lies in the third cell, which
                          // shows frame 2 while the strip starts at frame 0. The height 50 is
                          // within the picture.
                          d.StripClick(mbLeft, ssShift, 2 * 128 + 40, 50);
                          seen.push_back(Texts(d));
                      }
                      EXPECT_EQ(d.FCurrentFrame, 2);
                      // A plain click forces I; a click below the picture only selects.
                      d.StripClick(mbLeft, 0, 4 * 128 + 10, 20);
                      // x = 138 lies in the second cell and y = 120 below its picture, so frame 1
                      // becomes current without getting an entry.
                      d.StripClick(mbLeft, 0, 1 * 128 + 10, 120);
                      EXPECT_EQ(d.FCurrentFrame, 1);
                      EXPECT_EQ(Texts(d), "4(I)\n");
                      // Keys reach the current frame through the menu's shortcuts.
                      d.FrameStep(1);
                      d.SwitchTypeCommand(true);
                      d.SwitchTypeCommand(true);
                      EXPECT_EQ(Texts(d), "2(P)\n4(I)\n");
                      d.BitRateFrameStep(1, 1);  // no bit-rate frame: stops at the last frame
                      EXPECT_EQ(d.FCurrentFrame, 9);
                  },
                  "CancelButton"),
              mrCancel);
    EXPECT_EQ(seen, (std::vector<std::string>{"2(I)\n", "2(P)\n", "2(B)\n", ""}));
    // The dialog ended with entries at frames 2 and 4. None of them reaches the job after Cancel,
    // so the edits stay in the dialog until OK.
    EXPECT_EQ(job.SourceList[0].Video.ForceIPict.Count(), 0);
}

TEST_F(ForcePictTypeFormTest, ScrollBarStepsDoubleWithShift) {
    // 0.8 seconds at 25 frames a second give 20 frames, more than the strip's 5 cells, so there is
    // room to scroll.
    const std::string clip =
        MakeClip("steps.avi", "testsrc2=size=176x144:rate=25:duration=0.8", "-c:v mjpeg");
    LoadJob([&](TMPEGEncodeJob& j) { j.SourceList[0].Video.SourceFileName = clip; });
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_ForcePictTypeForm& d) {
                      ASSERT_TRUE(d.VideoOpen());
                      ASSERT_EQ(d.FFrameCount, 20);
                      EXPECT_EQ(d.ActiveControl(), d.VideoScrollBar);
                      // Triggering slider actions on the Qt widget behind the control takes the
                      // same path as its arrows and page areas, without computing mouse positions.
                      auto* bar = static_cast<QScrollBar*>(d.VideoScrollBar->Widget());
                      bool shift = false;
                      // The dialog asks this function whether Shift is down. Replacing it lets the
                      // test choose the answer without a real keyboard state.
                      d.ShiftHeld = [&] { return shift; };
                      // 5 cells of 128 pixels: the strip starts at frame 15 at the latest.
                      struct Step {
                          QAbstractSlider::SliderAction action;
                          bool shift;
                          int position;
                      };
                      // A single step is 1 frame and a page 5, both doubled with Shift. The
                      // position goes 0, 1, 3, 13, 15, then back to 13 and 8; the last page would
                      // reach -2 and is held at 0. The upper end is 20 - 5 = 15.
                      const Step steps[] = {
                          {QAbstractSlider::SliderSingleStepAdd, false, 1},
                          {QAbstractSlider::SliderSingleStepAdd, true, 3},
                          {QAbstractSlider::SliderPageStepAdd, true, 13},
                          {QAbstractSlider::SliderSingleStepAdd, true, 15},
                          {QAbstractSlider::SliderSingleStepSub, true, 13},
                          {QAbstractSlider::SliderPageStepSub, false, 8},
                          {QAbstractSlider::SliderPageStepSub, true, 0},
                      };
                      for (const Step& step : steps) {
                          SCOPED_TRACE(testing::Message() << step.action << " " << step.shift);
                          // Set before the action is triggered, because the step size is worked
                          // out while the action is handled.
                          shift = step.shift;
                          bar->triggerAction(step.action);
                          EXPECT_EQ(d.VideoScrollBar->Position(), step.position);
                      }
                  },
                  "CancelButton"),
              mrCancel);
}

TEST_F(ForcePictTypeFormTest, WithoutVideoFrameCommandsDoNothing) {
    // The path does not exist, so the dialog opens without a video. Frame -1 then means that there
    // is no current frame.
    LoadJob([](TMPEGEncodeJob& j) { j.SourceList[0].Video.SourceFileName = "/no/such/clip.avi"; });
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_ForcePictTypeForm& d) {
                      EXPECT_FALSE(d.VideoOpen());
                      EXPECT_EQ(d.FCurrentFrame, -1);
                      EXPECT_FALSE(d.AutoButton->Enabled());
                      // Each of these commands works on the current frame. With none they have to
                      // return without adding an entry, for instance one at frame -1.
                      d.PictTypeCommand(0);
                      d.NewGroupCommand();
                      d.MotionSearchCommand(2);
                      d.SwitchSelectCommand();
                      d.PatternCommand();
                      d.ClearAfterCommand();
                      EXPECT_EQ(d.Entries.Count(), 0);
                  },
                  "OKButton"),
              mrOk);
    // Closing with OK is accepted without a video and writes back a list that is still empty.
    EXPECT_EQ(job.SourceList[0].Video.ForceIPict.Count(), 0);
}

TEST_F(ForcePictTypeFormTest, MatrixDialogsDCEntryPutBackTo8SelectsTheTemplateItMatches) {
    const TQuantizeMatrixTemplate first = settings.MatrixTemplates[0];
    // The test relies on this value: putting 8 back can only lead to a match if the template
    // itself has 8 in that place.
    ASSERT_EQ(first.Intra[0], 8);
    // Two actions end the editing of a cell, leaving the grid and selecting another cell. Each
    // starts with a fresh form so that one cannot profit from the other.
    for (const bool byExit : {false, true}) {
        SCOPED_TRACE(byExit ? "leaving the grid" : "selecting another cell");
        TMPEGConfig_ForcePictType_EditQuantizeMatrixForm form(nullptr, settings);
        // Everything is copied from the first template, so the single changed value below is the
        // sole reason for there being no match.
        std::copy(first.Intra.begin(), first.Intra.end(), form.FIntra.begin());
        std::copy(first.NonIntra.begin(), first.NonIntra.end(), form.FNonIntra.begin());
        form.FIntra[0] = 30;  // no template has 30 there
        // Show returns at once, unlike ShowModal, so the test can go on working with the open
        // form.
        form.Show();
        TStringGrid& intra = *form.Video_Quant_intra_matrix;
        // Showing the form does not correct the 30. No template is selected, and so there is none
        // that the delete button could act on.
        EXPECT_EQ(form.MatrixComboBox->ItemIndex(), -1);
        EXPECT_FALSE(form.DeleteButton->Enabled());
        if (byExit)
            intra.OnExit(&intra);
        else
            intra.SelectCell(3, 2);
        // The form itself put 8 back into the first cell. It then compared the matrices again,
        // which selects the first template and enables its deletion.
        EXPECT_EQ(intra.Cells(0, 0), "8");
        EXPECT_EQ(form.MatrixComboBox->SelectedObject(), 0);
        EXPECT_TRUE(form.DeleteButton->Enabled());
    }
}

TEST_F(ForcePictTypeFormTest, MatrixWarningComesOncePerDialog) {
    const std::string clip =
        MakeClip("clip.avi", "testsrc2=size=176x144:rate=25:duration=0.4", "-c:v mjpeg");
    LoadJob([&](TMPEGEncodeJob& j) {
        j.SourceList[0].Video.SourceFileName = clip;
        j.MPEG().Video().GOP_SeqHeaderInterval = 2;
    });
    std::vector<std::string> warnings;
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_ForcePictTypeForm& d) {
                      for (int frame : {3, 6}) {
                          d.GoToFrame(frame);
                          // Answers are used in the order they were queued. The matrix dialog
                          // comes first and the warning after it, so both are prepared before the
                          // command that opens them.
                          Application->AnswerNextModal(
                              [&](TForm& f) { EXPECT_TRUE(ClickComponent(f, "SelectButton")); });
                          // An answer for the warning is queued for the first frame alone. At
                          // frame 6 the same command has to finish without a second box.
                          if (frame == 3)
                              Application->AnswerNextModal([&](TForm& box) {
                                  warnings.push_back(box.Caption());
                                  box.SetModalResult(mrOk);
                              });
                          d.SetQuantizeMatrixCommand();
                      }
                      // "Select none" clears the switch again.
                      Application->AnswerNextModal(
                          [&](TForm& f) { EXPECT_TRUE(ClickComponent(f, "SelectNoneButton")); });
                      // The current frame is still 6. Clearing its matrices leaves the entry that
                      // the earlier selection created, which is why the list shows a plain "6(I)".
                      d.SetQuantizeMatrixCommand();
                      EXPECT_EQ(Texts(d), "3(I) - Quantize matrix\n6(I)\n");
                  },
                  "OKButton"),
              mrOk);
    // Two frames were given matrices but one caption was recorded, so the warning is tied to the
    // dialog and not to the frame.
    EXPECT_EQ(warnings, std::vector<std::string>{"Warning"});
    const auto& list = job.SourceList[0].Video.ForceIPict;
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Items(0).ForceQuantizeMatrix);
    // Item 0 is frame 3, whose matrices were kept by OK. The first intra value is 8, as the matrix
    // dialog requires.
    EXPECT_EQ(list.Items(0).QuantizeMatrix_Intra[0], 8);
}

TEST_F(ForcePictTypeFormTest, ListFilesAndBitRateInfo) {
    const std::string clip =
        MakeClip("clip.avi", "testsrc2=size=176x144:rate=25:duration=0.4", "-c:v mjpeg");
    LoadJob([&](TMPEGEncodeJob& j) {
        j.SourceList[0].Video.SourceFileName = clip;
        j.MPEG().Video().MVBR_MaxBitRate = 8000000;
    });
    const std::string good = folder.File("good.txt");
    // The lines are out of order and the last names neither a type nor a setting, so two sorted
    // entries are expected. Frame 120 is kept although the clip has 10 frames. NewGroup is not
    // written here, but the bit rate brings it.
    WriteWholeFile(good, "120,I,BitRate=CBR:6000,MinBitRate=2000\r\n30,P\r\n40,\r\n");
    const std::string bad = folder.File("bad.txt");
    // The valid first line shows that a failing file adds nothing: frame 1 must not appear next to
    // the entries loaded before.
    WriteWholeFile(bad, "1,I\r\n2,I,MinBitRate=fast\r\n");
    const std::string saved = folder.File("saved.txt");
    std::vector<std::string> boxes;
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_ForcePictTypeForm& d) {
                      Application->AnswerNextModal([&](TForm& box) {
                          boxes.push_back(box.Caption());
                          box.SetModalResult(mrOk);
                      });
                      // The click returns after the information box has closed, so the box's
                      // answer had to be queued beforehand.
                      EXPECT_TRUE(ClickComponent(d, "BitRateInfoButton"));
                      AnswerNextFileDialog([&](TOpenDialog& dialog) {
                          EXPECT_EQ(dialog.Filter,
                                    "Frame number list(*.txt)|*.txt|All files(*.*)|*.*");
                          dialog.FileName = good;
                          return true;
                      });
                      d.LoadButtonClick();
                      EXPECT_EQ(Texts(d), "30(P)\n120(I) - 6000 kbps, Min 2000 kbps, New group\n");
                      // Returning true accepts the file dialog with the name set here, as if the
                      // user had chosen that file.
                      AnswerNextFileDialog([&](TOpenDialog& dialog) {
                          dialog.FileName = bad;
                          return true;
                      });
                      // The conversion error leaves the button's handler, and the two entries from
                      // the first file stay in the list.
                      EXPECT_THROW(d.LoadButtonClick(), EConvertError);
                      EXPECT_EQ(d.Entries.Count(), 2);
                      AnswerNextFileDialog([&](TOpenDialog& dialog) {
                          EXPECT_EQ(dialog.DefaultExt, "txt");
                          dialog.FileName = saved;
                          return true;
                      });
                      d.SaveButtonClick();
                  },
                  "OKButton"),
              mrOk);
    EXPECT_EQ(boxes, std::vector<std::string>{"Bitrate info"});
    // The saved file is sorted by frame, lacks the empty line for frame 40 and states the
    // NewGroup=1 that the loaded file left implied.
    EXPECT_EQ(ReadWholeFile(saved),
              "30,P\r\n120,I,BitRate=CBR:6000,MinBitRate=2000,NewGroup=1\r\n");
    EXPECT_EQ(job.SourceList[0].Video.ForceIPict.Count(), 2);
    // Equal limits are still written as a range, and the rates are converted from bits to kilobits
    // per second.
    EXPECT_EQ(BitRateInfoText(8000000, 8000000, 8000000),
              "Current bitrate is as following.\r\rRange: 8000-8000 kbps\r\rAverage: 8000 kbps");
}

}  // namespace
