// The inverse telecine dialog as the user drives it: strip clicks, the typed pattern, "Check"
// and "Clear", and the automatic mode switched off by hand changes.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <chrono>
#include <thread>

#include "encoder/frames/TelecineAutoForm.h"
#include "encoder/frames/TelecineForm.h"
#include "encoder/frames/TelecinePattern.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/frames/FrameDialogsTestSupport.h"

namespace {

// Repeat is looked at first, so an entry that is both marked and a copy shows as '2'.
std::string Flags(const TProcess24fpsData& data) {
    std::string s;
    for (int32_t p = 0; p < data.Count(); ++p)
        s += data.Entry(p).Repeat ? '2' : data.Entry(p).Marked ? '1' : '0';
    return s;
}

// Drives the dialog through its public commands on a very short clip. Each test passes a body that
// runs while the dialog is modal, then looks at the job for what OK or Cancel left there.
class TelecineFormTest : public FrameDialogsTest {
  protected:
    void SetUp() override {
        FrameDialogsTest::SetUp();
        if (IsSkipped()) return;
        // 30 fps for 0.2 seconds is six frames, which the tests see as 11 positions, fitting two
        // per frame less one.
        const std::string clip =
            MakeClip("clip.avi", "testsrc2=size=160x120:rate=30:duration=0.2", "-c:v mjpeg");
        LoadJob([&](TMPEGEncodeJob& j) {
            j.SourceList[0].Video.SourceFileName = clip;
            // The source starts in automatic mode, so a test can see a hand edit switch it off.
            j.SourceList[0].Video.DeinterlaceEx.AutoProcess = true;
        });
    }
    // The body runs inside the dialog's modal loop. A failed ASSERT in it returns only from the
    // body, so the closing button is still clicked and ShowModal can return.
    TModalResult Run(const std::function<void(TMPEGConfig_24fpsForm&)>& body, const char* button) {
        TMPEGConfig_24fpsForm dialog(nullptr, settings);
        dialog.FSource = &job.SourceList[0];
        Application->AnswerNextModal([&](TForm&) {
            body(dialog);
            EXPECT_TRUE(ClickComponent(dialog, button));
        });
        return dialog.ShowModal();
    }
    static void AnswerText(const std::string& text) {
        // The text is captured by value because the answer runs later, when AnswerText has already
        // returned.
        Application->AnswerNextModal([text](TForm& f) {
            auto* combo = dynamic_cast<TComboBox*>(FindComponentDeep(f, "Combo"));
            ASSERT_NE(combo, nullptr);
            combo->SetCaption(text);
            f.SetModalResult(mrOk);
        });
    }
};

TEST_F(TelecineFormTest, HandEditsOfThePattern) {
    std::vector<std::string> boxes;
    // Each message box needs its own call, made before the command that opens it. The captions
    // collect in boxes in the order shown, which the end of the test compares.
    const auto record = [&boxes](TModalResult result) {
        Application->AnswerNextModal([&boxes, result](TForm& box) {
            boxes.push_back(box.Caption());
            box.SetModalResult(result);
        });
    };
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_24fpsForm& d) {
                      ASSERT_TRUE(d.VideoOpen());
                      EXPECT_EQ(d.FPositionCount, 11);
                      EXPECT_EQ(d.Caption(),
                                "Inverse telecine - Automatic inverse telecine when encoding.");
                      // A click on a picture toggles its output flag and ends the automatic mode.
                      d.StripClick(mbLeft, 1 * 128 + 5, 40);
                      // Strip cells are 128 pixels wide: x = 1 * 128 + 5 = 133 falls into the
                      // second cell, which is position 1 while the strip starts at 0.
                      EXPECT_EQ(Flags(d.Pattern), "01000000000");
                      EXPECT_FALSE(d.Auto.AutoProcess);
                      EXPECT_EQ(d.Caption(), "Inverse telecine");
                      d.StripClick(mbRight, 3 * 128 + 5, 40);  // previews only
                      EXPECT_EQ(d.FCurrentPosition, 3);
                      EXPECT_EQ(Flags(d.Pattern), "01000000000");

                      // The pattern is filled from the current position, so the test goes back to
                      // 0 first.
                      d.PositionStep(-3);
                      EXPECT_EQ(d.FCurrentPosition, 0);
                      AnswerText("1001010010");
                      d.PatternCommand();
                      // Ten digits for 11 positions: the text starts over at position 10, which
                      // gives the last '1'.
                      EXPECT_EQ(Flags(d.Pattern), "10010100101");
                      // The text just used is put at the front of the stored list.
                      EXPECT_EQ(settings.Telecine_PatternText.front(), "1001010010");
                      record(mrOk);
                      d.CheckButtonClick();
                      // The rhythm is intact, so the check leaves the selection where it was.
                      EXPECT_EQ(d.FCurrentPosition, 0);

                      // Breaking the rhythm: "Check" selects the first broken position.
                      for (int32_t p : {1, 2}) {
                          // Marking positions 1 and 2 as well turns the flags into 11110100101,
                          // too dense for a 4/5 rate.
                          d.FCurrentPosition = p;
                          d.SetOutputCommand(true);
                      }
                      record(mrOk);
                      d.CheckButtonClick();
                      EXPECT_EQ(d.FCurrentPosition, 2);

                      d.FCurrentPosition = 4;
                      d.Insert32Command(false);
                      // Positions 5 to 9 read 10010, the start of the 3:2 rhythm, so it is
                      // continued one step later as 01001 and repeats to the end. Position 4 keeps
                      // its 0, which gives 0 010010.
                      EXPECT_EQ(Flags(d.Pattern).substr(4), "0010010");
                      d.OutputStep(1, 2);
                      // Outputs now follow position 4 at 6 and 9, and the second one is asked for.
                      EXPECT_EQ(d.FCurrentPosition, 9);

                      // "Clear" asks first; mrOk confirms it.
                      record(mrOk);
                      d.ClearButtonClick();
                      EXPECT_EQ(Flags(d.Pattern), "00000000000");
                      EXPECT_EQ(d.Caption(),
                                "Inverse telecine - Automatic inverse telecine when encoding.");
                  },
                  "OKButton"),
              mrOk);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error check", "Error check", "Clear"}));
    const auto& list = job.SourceList[0].Video.DeinterlaceEx;
    // A pattern without any output is stored as an empty list, not as 11 zero entries, while the
    // 4/5 rate is kept.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.AutoProcess);
    EXPECT_EQ(list.FrameRate1, 4);
    EXPECT_EQ(list.FrameRate2, 5);
}

TEST_F(TelecineFormTest, ScrollBarsDoubleWithShiftAndJogKeysWorkAnywhere) {
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_24fpsForm& d) {
                      ASSERT_TRUE(d.VideoOpen());
                      ASSERT_EQ(d.FPositionCount, 11);
                      // More steps back than there are positions: the move stops at 0, so the fill
                      // below covers all 11.
                      d.PositionStep(-20);
                      AnswerText("1");
                      d.PatternCommand();  // every position an output frame
                      ASSERT_EQ(d.JogCommandProcessor->FrameCount(), 11);
                      bool shift = false;
                      // Replaces the dialog's keyboard query, so the test can hold Shift without a
                      // real key.
                      d.ShiftHeld = [&] { return shift; };
                      struct Step {
                          TScrollBar* bar;
                          QAbstractSlider::SliderAction action;
                          bool shift;
                          int position;
                      };
                      // The strip: 5 cells, so it starts at position 6 at the latest; the
                      // output bar: lines of 1, pages of 10, up to output frame 10.
                      const Step steps[] = {
                          {d.VideoScrollBar, QAbstractSlider::SliderSingleStepAdd, false, 1},
                          {d.VideoScrollBar, QAbstractSlider::SliderSingleStepAdd, true, 3},
                          {d.VideoScrollBar, QAbstractSlider::SliderPageStepAdd, true, 6},
                          {d.VideoScrollBar, QAbstractSlider::SliderSingleStepSub, true, 4},
                          {d.VideoScrollBar24fps, QAbstractSlider::SliderSingleStepAdd, true, 2},
                          {d.VideoScrollBar24fps, QAbstractSlider::SliderSingleStepAdd, false, 3},
                          {d.VideoScrollBar24fps, QAbstractSlider::SliderPageStepAdd, true, 10},
                          {d.VideoScrollBar24fps, QAbstractSlider::SliderPageStepSub, false, 0},
                      };
                      // The steps build on each other, each bar going on from its last position.
                      // The strip goes 0 + 1, + 2, then a page that stops at 11 - 5 = 6, then - 2.
                      // The output bar goes 0 + 2, + 1, then + 20 cut off at 10, then - 10. The
                      // order of the rows therefore matters.
                      for (const Step& step : steps) {
                          SCOPED_TRACE(testing::Message() << step.bar->Name() << " "
                                                          << step.action << " " << step.shift);
                          shift = step.shift;
                          // Triggering the action on the Qt widget takes the path of a user's
                          // click, so the dialog's own scroll handling sets the position.
                          static_cast<QScrollBar*>(step.bar->Widget())->triggerAction(step.action);
                          EXPECT_EQ(step.bar->Position(), step.position);
                      }
                      // The output bar moves the jog position with it. Being back at 0 also gives
                      // the wait below a known starting point.
                      EXPECT_EQ(d.JogCommandProcessor->Position(), 0);
                      // A jog key (Ctrl+Shift+F: play forward) with the focus on the strip's bar.
                      d.VideoScrollBar->SetFocus();
                      SendKey(*d.VideoScrollBar, 'F', ssCtrl | ssShift);
                      // Either sign counts, because eleven frames may have played to the end
                      // between two polls.
                      const auto started = [&] {
                          return d.JogCommandProcessor->Playing() ||
                                 d.JogCommandProcessor->Position() > 0;
                      };
                      // Messages are handled on each round so that playback can get going; the
                      // wait gives up after 300 * 10 ms, about three seconds.
                      for (int i = 0; i < 300 && !started(); ++i) {
                          Application->ProcessMessages();
                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                      }
                      EXPECT_TRUE(started());
                      // Playback is stopped before Run presses the closing button.
                      d.JogCommandProcessor->Stop();
                  },
                  "CancelButton"),
              mrCancel);
}

TEST_F(TelecineFormTest, AutoSettingOpensOnStartAndEnableWhenEncodingSetsTheTypesRate) {
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_24fpsForm& d) {
                      ASSERT_TRUE(d.VideoOpen());
                      Application->AnswerNextModal([](TForm& f) {
                          auto& search = dynamic_cast<TMPEGConfig_24fpsAutoForm&>(f);
                          // The focus is on the start button when the form opens, so Enter would
                          // start a search straight away.
                          EXPECT_EQ(search.ActiveControl(), search.StartButton);
                          search.TelecineTypeComboBox->SelectObject(4);  // 60 fps (Simple)
                          EXPECT_TRUE(ClickComponent(search, "EnableButton"));
                      });
                      d.AutoButtonClick();
                      EXPECT_TRUE(d.Auto.AutoProcess);
                      // The rate follows the chosen type: two output frames for every source
                      // frame.
                      EXPECT_EQ(d.Pattern.FrameRate1, 2);
                      EXPECT_EQ(d.Pattern.FrameRate2, 1);
                  },
                  "OKButton"),
              mrOk);
    EXPECT_TRUE(job.SourceList[0].Video.DeinterlaceEx.AutoProcess);
}

TEST_F(TelecineFormTest, CancelKeepsTheList) {
    // A copy, not a reference: a reference would compare the list with itself and could not fail.
    const TMPEGEncodeJob_Source_Video_DeinterlaceEx before = job.SourceList[0].Video.DeinterlaceEx;
    ASSERT_EQ(Run(
                  [&](TMPEGConfig_24fpsForm& d) {
                      d.FCurrentPosition = 0;
                      d.SetOutputCommand(true);
                      d.SetTypeCommand(9);
                  },
                  "CancelButton"),
              mrCancel);
    EXPECT_EQ(job.SourceList[0].Video.DeinterlaceEx, before);
}

}  // namespace
