// The noise-reduction dialog's deferred filtering, driven by firing its timer and by acting
// inside a run's progress report as the message loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FilterDialogTestSupport.h"
#include "encoder/filters/NoiseReductionForm.h"
#include "encoder/preview/ZoomWindowForm.h"
#include "platform/forms/FormsTesting.h"

namespace {

using namespace filtertest;

// Each test opens the dialog on a ten-frame clip and compares its picture with a reference: the
// plain decoded frame before filtering, or the output of a separate filter after it. The
// duringRun_ hook lets a test act in the middle of a run.
class NoiseReductionFormTest : public FilterDialogTest {
  protected:
    void SetUp() override {
        FilterDialogTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself before it makes a clip without the tools.
        if (IsSkipped()) return;
        clip_ = MakeClip("clip.avi", 10);
        SetUpJob(clip_, "");
        // These strengths differ from the 20, 1 and 20 that the Default button sets, so a reset is
        // visible. Tests that leave the controls alone expect 50, 2 and 60.
        Source().Video.NoiseReduction = 50;
        Source().Video.NoiseReduction3D = 60;
        Source().Video.NoiseReductionRange = 2;
    }
    std::unique_ptr<TMPEGConfig_NoiseReductionForm> Open() {
        auto form = std::make_unique<TMPEGConfig_NoiseReductionForm>(nullptr, settings_);
        form->FSource = &Source();
        // The tests read the picture straight after SetPosition, so position changes must not wait
        // for a timer thread.
        form->JogCommandProcessor->UseTimerThread = false;
        // Stands in for the message loop: it counts the reports of a run and then calls the hook,
        // if one is set. Calling an empty std::function would throw.
        form->ProcessMessages = [this] {
            ++reports_;
            if (duringRun_) duringRun_();
        };
        form->Show();
        return form;
    }
    // Frame k through a preview filter with these strengths and its neighbours.
    std::vector<uint8_t> Expected(int64_t k, int power, int range, int power3D) {
        // A new filter for each call keeps state from earlier frames out of the reference. The
        // next frame is decoded without a bounds check, so k must stay below the clip's last
        // frame.
        TVideoFilter filter;
        filter.SetPreviewMode(true);
        filter.SetNoiseReduction(power);
        filter.SetNoiseReductionRange(range);
        filter.SetNoiseReduction3D(power3D);
        TDIB picture, previous, next;
        FromRows(picture, kWidth, kHeight, Decode(clip_, k));
        TVideoFilter_ProcessRequest request;
        request.Frame = k;
        // The comma keeps the decode and the pointer assignment under the one condition, so frame
        // 0 goes in with no previous picture.
        if (k > 0) FromRows(previous, kWidth, kHeight, Decode(clip_, k - 1)), request.Previous = &previous;
        FromRows(next, kWidth, kHeight, Decode(clip_, k + 1));
        request.Next = &next;
        request.NeedsPrevious = request.NeedsNext = true;
        filter.Process(picture, request);
        return Rows(picture);
    }

    TMainSettings settings_;
    std::string clip_;
    int reports_ = 0;
    std::function<void()> duringRun_;
};

TEST_F(NoiseReductionFormTest, DraggingShowsPlainFramesAndFiltersAfterReleaseAndATick) {
    auto form = Open();
    // Runs whatever the opening left pending, so that the timer is idle before the drag and the
    // checks below see only what the drag does.
    form->FilteringTimer->Timer();
    int pos = 0;
    // The scTrack code starts the drag. Until scEndScroll arrives, position changes show the
    // decoded frame and leave the timer off.
    form->VideoScrollBarScroll(form->VideoScrollBar, scTrack, pos);
    for (const int k : {2, 3, 4}) {
        SCOPED_TRACE(k);
        form->VideoScrollBar->SetPosition(k);
        EXPECT_EQ(Rows(form->ResultPicture()), Decode(clip_, k));
        EXPECT_FALSE(form->FilteringTimer->Enabled()) << "no filtering while the thumb moves";
    }
    // Releasing the thumb only arms the timer. The picture stays plain until the tick, which is
    // why frame 4 is compared once before and once after it.
    form->VideoScrollBarScroll(form->VideoScrollBar, scEndScroll, pos);
    EXPECT_FALSE(form->Dragging());
    ASSERT_TRUE(form->FilteringTimer->Enabled());
    EXPECT_EQ(Rows(form->ResultPicture()), Decode(clip_, 4));
    form->FilteringTimer->Timer();
    EXPECT_EQ(Rows(form->ResultPicture()), Expected(4, 50, 2, 60));
    EXPECT_GT(reports_, 0) << "a timed run keeps the dialog responsive";
}

TEST_F(NoiseReductionFormTest, AChangeDuringARunAbortsItAndRearmsTheTimer) {
    auto form = Open();
    form->JogCommandProcessor->SetPosition(3);
    bool changed = false;
    duringRun_ = [&] {
        // The hook is called at each report, in the second run too. The flag is set before the
        // strength moves, so the change happens once and the second run can finish.
        if (changed) return;
        changed = true;
        form->PowerScrollBar->SetPosition(90);
        // The message loop would fire the re-armed timer inside the run.
        ASSERT_TRUE(form->FilteringTimer->Enabled());
        // Firing the timer inside a run must not start a second one. The nested call leaves an
        // abort request, which the outer run acts on when the hook returns.
        form->FilteringTimer->Timer();
        EXPECT_TRUE(form->AbortRequested());
    };
    form->FilteringTimer->Timer();
    EXPECT_TRUE(changed);
    EXPECT_FALSE(form->Busy());
    EXPECT_EQ(Rows(form->ResultPicture()), Decode(clip_, 3)) << "an aborted run shows the frame plain";
    ASSERT_TRUE(form->FilteringTimer->Enabled());
    // The outer run ended without a filtered picture but left the timer armed. This tick does the
    // work with the new strength of 90, and the timer then stays off.
    form->FilteringTimer->Timer();
    EXPECT_EQ(Rows(form->ResultPicture()), Expected(3, 90, 2, 60));
    EXPECT_FALSE(form->FilteringTimer->Enabled());
}

// A run that filters shows the busy cursor (the platform's one stand-in for the application-
// starting cursor) while it works and the normal cursor once the frame is shown.
TEST_F(NoiseReductionFormTest, AFilteringRunShowsTheBusyCursorUntilItEnds) {
    auto form = Open();
    std::vector<bool> shown;
    duringRun_ = [&] { shown.push_back(TWaitCursor::Shown()); };
    form->JogCommandProcessor->SetPosition(3);
    ASSERT_TRUE(form->FilteringTimer->Enabled());
    // An armed timer is not yet a run, so the cursor must still be the normal one here.
    EXPECT_FALSE(TWaitCursor::Shown());
    form->FilteringTimer->Timer();
    // Without this check the count below would pass with 0 equal to 0 if the run made no report at
    // all.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), true), static_cast<long>(shown.size()));
    EXPECT_FALSE(TWaitCursor::Shown());
    EXPECT_EQ(Rows(form->ResultPicture()), Expected(3, 50, 2, 60));
}

TEST_F(NoiseReductionFormTest, OKDuringARunClosesWithTheEditedValues) {
    TMPEGConfig_NoiseReductionForm form(nullptr, settings_);
    form.FSource = &Source();
    form.JogCommandProcessor->UseTimerThread = false;
    form.ProcessMessages = [&] {
        // Reports can go on after the click, so the button is pressed only while no modal result
        // is set.
        if (!form.OKButton->Enabled() || form.ModalResult() != mrNone) return;
        form.OKButton->Click();
    };
    // The answer has to be registered before ShowModal, which returns only once the dialog is
    // closed. The timer fired at its end starts the run in which the hook above clicks OK.
    Application->AnswerNextModal([&](TForm&) {
        form.PowerEdit->SetText("7");
        form.RangeEdit->SetText("4");
        form.Power3DScrollBar->SetPosition(33);
        form.EnableOffGoma->SetChecked(true);
        form.FilteringTimer->Timer();
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    // The run has to unwind before ShowModal returns, because the form is destroyed at the end of
    // this test.
    EXPECT_FALSE(form.Busy());
    const TMPEGEncodeJob_Source_Video& video = Source().Video;
    EXPECT_EQ(video.NoiseReduction, 7);
    EXPECT_EQ(video.NoiseReductionRange, 4);
    EXPECT_EQ(video.NoiseReduction3D, 33);
    EXPECT_TRUE(video.NoiseReduction3DHiCQ);
}

TEST_F(NoiseReductionFormTest, WithTheFilterOffOnlyDefaultRearmsAndStrengthsBecomeZero) {
    auto form = Open();
    form->JogCommandProcessor->SetPosition(2);
    form->FilteringTimer->Timer();
    const std::vector<uint8_t> plain = Decode(clip_, 2);
    // Shows that filtering changes this frame. Otherwise the later comparisons with the plain
    // frame would prove nothing.
    ASSERT_NE(Rows(form->ResultPicture()), plain);
    form->EnableFilter->SetChecked(false);
    EXPECT_EQ(Rows(form->ResultPicture()), plain);
    // With the filter off, edits to range, strength and mode change the controls but leave the
    // timer idle.
    form->RangeScrollBar->SetPosition(3);
    form->PowerEdit->SetText("80");
    form->EnableOffGoma->SetChecked(true);
    EXPECT_FALSE(form->FilteringTimer->Enabled());
    // Default arms the timer even with the filter off. The run that follows sets both strengths to
    // 0 and shows the plain frame, but it doesn't pass on the new range: the bar reads 1 while the
    // filter still holds 2.
    form->DefaultButtonClick(nullptr);
    EXPECT_EQ(form->PowerEdit->Value(), 20);
    EXPECT_EQ(form->RangeScrollBar->Position(), 1);
    EXPECT_EQ(form->Power3DEdit->Value(), 20);
    EXPECT_FALSE(form->EnableOffGoma->Checked());
    ASSERT_TRUE(form->FilteringTimer->Enabled());
    form->FilteringTimer->Timer();
    EXPECT_EQ(Rows(form->ResultPicture()), plain);
    // The filter keeps the range and quality mode of its last filtered run.
    EXPECT_EQ(form->PreviewFilter()->NoiseReduction(), 0);
    EXPECT_EQ(form->PreviewFilter()->NoiseReduction3D(), 0);
    EXPECT_EQ(form->PreviewFilter()->NoiseReductionRange(), 2);
    EXPECT_FALSE(form->PreviewFilter()->NoiseReduction3DHiCQ());
}

TEST_F(NoiseReductionFormTest, ASingleStepFiltersAtOnceWithoutServingMessages) {
    auto form = Open();
    form->FilteringTimer->Timer();
    // Focus starts on an edit box, so the first wheel turn has a focus to move. That turn must
    // leave the frame at 0.
    form->PowerEdit->SetFocus();
    // The first turn over the picture focuses the frame bar; the next one steps.
    SendMouseWheel(*form->ResultVideoBox, -120);
    EXPECT_EQ(form->ActiveControl(), form->VideoScrollBar);
    EXPECT_EQ(form->JogCommandProcessor->Position(), 0);
    // The opening run has already counted reports, so the counter is cleared to measure the single
    // step alone.
    reports_ = 0;
    SendMouseWheel(*form->VideoScrollBar, -120);
    EXPECT_EQ(form->JogCommandProcessor->Position(), 1);
    EXPECT_EQ(Rows(form->ResultPicture()), Expected(1, 50, 2, 60));
    EXPECT_EQ(reports_, 0);
    EXPECT_FALSE(form->FilteringTimer->Enabled());
    // The cache holds the frame and its two neighbours.
    EXPECT_EQ(form->FrameCache()->Capacity(),
              form->PreviewFilter()->GetPrevFrameCount() + form->PreviewFilter()->GetNextFrameCount() + 1);
}

TEST_F(NoiseReductionFormTest, TheZoomViewFollowsTheBoxAndThePressedPoint) {
    auto form = Open();
    form->JogCommandProcessor->SetPosition(2);
    form->EnableZoomWindow->SetChecked(true);
    TMPEGConfig_ZoomWindowForm* zoom = form->ZoomView();
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->Visible());
    // The view starts at the centre of the frame, before any point has been pressed.
    EXPECT_EQ(zoom->CenterX(), kWidth / 2);
    EXPECT_EQ(zoom->CenterY(), kHeight / 2);
    const TRect r = form->ResultVideoBox->PictureRect();
    // The width is a divisor in the mapping below.
    ASSERT_GT(r.Width(), 0);
    struct Case {
        int x, y;
    };
    for (const Case c : {Case{r.Left, r.Top}, Case{r.Left + r.Width() / 4, r.Top + r.Height() / 2},
                         Case{r.Right - 1, r.Bottom - 1}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        SendMouseClick(*form->ResultVideoBox, c.x, c.y);
        // A click is scaled from the drawn picture to frame pixels, rounding down. In a picture
        // drawn 192 wide for a 96-pixel frame, the last column gives 191 * 96 / 192 = 95, which is
        // still inside the frame.
        EXPECT_EQ(zoom->CenterX(), (c.x - r.Left) * kWidth / r.Width());
        EXPECT_EQ(zoom->CenterY(), (c.y - r.Top) * kHeight / r.Height());
    }
    // Every redraw of the dialog's picture reaches the view.
    form->FilteringTimer->Timer();
    // The reference is drawn from the filtered result at the view's own size and centre, so it
    // matches only if the view was redrawn after the run.
    TDIB expected;
    expected.SetSize(zoom->ZoomPicture().Width(), zoom->ZoomPicture().Height(), 24);
    DrawZoomDetail(expected, form->ResultPicture(), zoom->CenterX(), zoom->CenterY());
    EXPECT_EQ(Rows(zoom->ZoomPicture()), Rows(expected));
    form->EnableZoomWindow->SetChecked(false);
    EXPECT_FALSE(zoom->Visible());
    form->EnableZoomWindow->SetChecked(true);
    EXPECT_EQ(form->ZoomView(), zoom) << "made once per dialog";
    // The link works both ways: hiding the view itself clears the check box.
    zoom->Hide();
    EXPECT_FALSE(form->EnableZoomWindow->Checked());
}

}  // namespace
