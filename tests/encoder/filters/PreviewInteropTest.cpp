// The sharpen-edge and noise-reduction dialogs offscreen on a job naming an uncompressed AVI
// made by ffmpeg and a WAVE made by sox: the preview shows exactly the frames ffmpeg decodes, the
// filtered preview equals the filter chain's own output for that frame, and after OK the job's
// data reader delivers the same picture.
#include <gtest/gtest.h>

#include <memory>

#include "FilterDialogTestSupport.h"
#include "Library/filter/VideoFilter.h"
#include "Library/job/JobDataReader.h"
#include "encoder/filters/EdgePowerForm.h"
#include "encoder/filters/NoiseReductionForm.h"
#include "platform/forms/Dialogs.h"

namespace {

using namespace filtertest;

// Two kinds of dialog run on one job, and their pictures are compared with the decoded frames,
// with a filter chain built by hand and with what the job's reader delivers.
class PreviewInteropTest : public FilterDialogTest {
  protected:
    void SetUp() override {
        FilterDialogTest::SetUp();
        if (IsSkipped()) return;
        clip_ = MakeClip("clip.avi", kFrames);
        SetUpJob(clip_, MakeWave("tone.wav", 1.0));
    }
    // Works for both dialogs because they share the member names used here. The source is set
    // before Show, so the dialog opens on the job's clip.
    template <typename Form>
    std::unique_ptr<Form> Open() {
        auto form = std::make_unique<Form>(nullptr, settings_);
        form->FSource = &Source();
        form->JogCommandProcessor->UseTimerThread = false;
        form->Show();
        return form;
    }
    // Frame k through a filter in preview mode, given its neighbours as ffmpeg decodes them.
    std::vector<uint8_t> Filtered(TVideoFilter& filter, int64_t k) {
        TDIB picture, previous, next;
        FromRows(picture, kWidth, kHeight, Decode(clip_, k));
        TVideoFilter_ProcessRequest request;
        request.Frame = k;
        // The caller sets the strengths first, since the filter's settings decide how many
        // neighbours it asks for.
        filter.SetPreviewMode(true);
        // A neighbour is supplied only if the filter wants one and the clip has it. Frame 0 goes
        // without a previous picture and frame 11 without a next one.
        if (filter.GetPrevFrameCount() > 0 && k > 0) {
            FromRows(previous, kWidth, kHeight, Decode(clip_, k - 1));
            request.Previous = &previous;
        }
        if (filter.GetNextFrameCount() > 0 && k + 1 < kFrames) {
            FromRows(next, kWidth, kHeight, Decode(clip_, k + 1));
            request.Next = &next;
        }
        // The flags follow the pointers, so the filter is not told to use a picture that isn't
        // there.
        request.NeedsPrevious = request.Previous != nullptr;
        request.NeedsNext = request.Next != nullptr;
        filter.Process(picture, request);
        return Rows(picture);
    }
    // Frame k as the job's data reader delivers it to the encoder.
    std::vector<uint8_t> Delivered(int64_t k) {
        // A new reader is made for each call, after the test has changed the job, so that it works
        // from the current settings. StartReading has to come before the first frame is read.
        TMPEGEncodeJob_DataReader reader(job_, 0, kDataReaderVideo | kDataReaderAudio);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        TDIB picture;
        TMPEGEncodeJob_DataReader_FrameRecord record;
        reader.ReadVideoFrame(&picture, record, k);
        return Rows(picture);
    }
    // Shows the dialog modally; inside, act runs, then OK or Cancel is clicked.
    template <typename Form>
    TModalResult RunModal(const std::function<void(Form&)>& act, bool ok) {
        Form form(nullptr, settings_);
        form.FSource = &Source();
        form.JogCommandProcessor->UseTimerThread = false;
        // Registered before ShowModal, which blocks until a button closes the form. The cast to a
        // reference throws if a different form is shown, so a wrong dialog can't pass unnoticed.
        Application->AnswerNextModal([&](TForm& shown) {
            auto& f = dynamic_cast<Form&>(shown);
            act(f);
            (ok ? f.OKButton : f.CancelButton)->Click();
        });
        return form.ShowModal();
    }
    // The list has its own switch besides the one on each item, and both are turned on here.
    void AddGhostReduction() {
        Source().Video.EnableGhostReduction = true;
        auto& item = Source().Video.GhostReduction.Add();
        item.SetEnabled(true);
        item.SetMethod(VideoFilter_GhostReduction_Edge);
        item.SetOffset(3);
        item.SetScale(40);
    }

    // Frames run from 0 to 11, so tests use kFrames - 1 for the last one, and neighbour checks
    // compare k + 1 with this count.
    static constexpr int kFrames = 12;
    TMainSettings settings_;
    std::string clip_;
};

TEST_F(PreviewInteropTest, FiltersOffShowTheDecodedFrames) {
    auto edge = Open<TMPEGConfig_EdgePowerForm>();
    auto noise = Open<TMPEGConfig_NoiseReductionForm>();
    // Only the sharpening is switched off. The noise dialog keeps its filter on and shows plain
    // frames because its timer is armed but not fired here.
    edge->EnableFilter->SetChecked(false);
    // First, middle and last frame, so both ends of the clip are covered.
    for (const int64_t k : {int64_t{0}, int64_t{5}, int64_t{kFrames - 1}}) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> expected = Decode(clip_, k);
        edge->JogCommandProcessor->SetPosition(k);
        EXPECT_EQ(Rows(edge->ResultPicture()), expected);
        // A jump shows the frame before any noise reduction.
        noise->JogCommandProcessor->SetPosition(k);
        EXPECT_EQ(Rows(noise->ResultPicture()), expected);
        EXPECT_TRUE(noise->FilteringTimer->Enabled());
    }
    // The label shows the zero-based index of the last position set. 11 frames at 29.97 fps are
    // 0.37 s, so the time still reads zero.
    EXPECT_EQ(edge->FrameInfoLabel->Caption(), "  96x64 29.97 fps : 11 frame (00:00:00)");
    EXPECT_EQ(edge->VideoScrollBar->Max(), kFrames - 1);
    EXPECT_FALSE(edge->DoubleClickLabel->Visible());
}

TEST_F(PreviewInteropTest, SharpeningFollowsGhostReductionAndReachesTheJob) {
    AddGhostReduction();
    constexpr int64_t k = 4;
    // The expected picture comes from a chain set up by hand with the job's ghost layers and the
    // strengths entered later. It is made before the dialog opens, so it can't depend on anything
    // the dialog does.
    TVideoFilter chain;
    chain.SetGhostReductionEnabled(true);
    TVideoFilter_GhostReductionList ghosts;
    Source().Video.GhostReduction.GetFilterList(ghosts);
    chain.SetGhostReductionList(ghosts);
    chain.SetEdgePowerX(60);
    chain.SetEdgePowerY(-25);
    const std::vector<uint8_t> expected = Filtered(chain, k);
    TVideoFilter ghostOnly;
    ghostOnly.SetGhostReductionEnabled(true);
    ghostOnly.SetGhostReductionList(ghosts);
    const std::vector<uint8_t> ghosted = Filtered(ghostOnly, k);
    // If sharpening changed nothing, the picture with the filter off and the one with it on could
    // not be told apart below.
    ASSERT_NE(expected, ghosted);

    // The form is gone when RunModal returns, so its picture is copied out while the dialog is
    // still open.
    std::vector<uint8_t> shown;
    const TModalResult result = RunModal<TMPEGConfig_EdgePowerForm>(
        [&](TMPEGConfig_EdgePowerForm& form) {
            form.JogCommandProcessor->SetPosition(k);
            // Strengths move while the filter is off: the numbers change, the picture does not.
            form.EnableFilter->SetChecked(false);
            form.EdgeXScrollBar->SetPosition(60);
            form.EdgeYEdit->SetText("-25");
            // The two strengths are entered in opposite ways, one by scroll bar and one by text,
            // to show that each control updates its partner, including for a negative value.
            EXPECT_EQ(form.EdgeXEdit->Value(), 60);
            EXPECT_EQ(form.EdgeYScrollBar->Position(), -25);
            // Switching the dialog's filter off removes just the sharpening. The ghost reduction
            // from the job stays in the picture, so the reference is the ghosted frame and not the
            // decoded one.
            EXPECT_EQ(Rows(form.ResultPicture()), ghosted);
            EXPECT_EQ(Rows(form.WorkPicture()), ghosted);
            form.EnableFilter->SetChecked(true);
            shown = Rows(form.ResultPicture());
        },
        true);
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(Source().Video.EdgePowerX, 60);
    EXPECT_EQ(Source().Video.EdgePowerY, -25);
    // The test turns the job's own switch on, so that the reader applies the strengths that OK has
    // stored.
    Source().Video.EnableEdgePower = true;
    // The delivered frame is compared by PSNR and not byte for byte, so small differences pass.
    // With a peak of 255, 45 dB is an RMS error of about 1.4 levels.
    EXPECT_GT(LumaPsnr(Delivered(k), shown), 45.0);
}

TEST_F(PreviewInteropTest, NoiseReductionUsesTheNeighboursAndReachesTheJob) {
    struct Case {
        int64_t frame;
        int power, range, power3D;
        bool hiCQ;
    };
    // A middle frame with both neighbours, the first without a previous one and the last without a
    // next one. The last case has a strength of 0, so the change must come from the 3D part alone.
    for (const Case c : {Case{5, 60, 2, 50, true}, Case{0, 30, 1, 80, false},
                         Case{kFrames - 1, 0, 4, 100, false}}) {
        SCOPED_TRACE(c.frame);
        TVideoFilter chain;
        chain.SetNoiseReduction(c.power);
        chain.SetNoiseReductionRange(c.range);
        chain.SetNoiseReduction3D(c.power3D);
        chain.SetNoiseReduction3DHiCQ(c.hiCQ);
        const std::vector<uint8_t> expected = Filtered(chain, c.frame);
        // A filter that left the frame alone would let an unfiltered preview pass.
        ASSERT_NE(expected, Decode(clip_, c.frame));

        std::vector<uint8_t> shown;
        const TModalResult result = RunModal<TMPEGConfig_NoiseReductionForm>(
            [&](TMPEGConfig_NoiseReductionForm& form) {
                form.JogCommandProcessor->SetPosition(c.frame);
                // The job keeps the values of the case before, so each case sets all four
                // controls. Together with the jump they need only one tick, after which the timer
                // is idle.
                form.PowerEdit->SetText(std::to_string(c.power));
                form.RangeScrollBar->SetPosition(c.range);
                form.Power3DScrollBar->SetPosition(c.power3D);
                form.EnableOffGoma->SetChecked(c.hiCQ);
                EXPECT_TRUE(form.FilteringTimer->Enabled());
                form.FilteringTimer->Timer();
                EXPECT_FALSE(form.FilteringTimer->Enabled());
                shown = Rows(form.ResultPicture());
            },
            true);
        EXPECT_EQ(result, mrOk);
        EXPECT_EQ(shown, expected);
        const TMPEGEncodeJob_Source_Video& video = Source().Video;
        EXPECT_EQ(video.NoiseReduction, c.power);
        EXPECT_EQ(video.NoiseReductionRange, c.range);
        EXPECT_EQ(video.NoiseReduction3D, c.power3D);
        EXPECT_EQ(video.NoiseReduction3DHiCQ, c.hiCQ);
        Source().Video.EnableNoiseReduction = true;
        EXPECT_GT(LumaPsnr(Delivered(c.frame), shown), 45.0);
    }
}

TEST_F(PreviewInteropTest, AnotherFileIsPreviewedWholeAndNeverWrittenToTheJob) {
    // Limits the job's video to a tenth of a second, so that a preview of the whole clip and one
    // through the range differ in length and in first frame.
    Source().Video.SourceRange.Enabled = true;
    Source().Video.SourceRange.StartTime = 0.2L;
    Source().Video.SourceRange.EndTime = 0.3L;
    // Differs from the job's clip in length and in size, so a mix-up of the two shows in the
    // counts, the caption and the pictures.
    const std::string other = MakeClip("other.avi", 20, 64, 48);
    auto form = Open<TMPEGConfig_EdgePowerForm>();
    // The job's own video through its range.
    ASSERT_NE(form->PreviewReader(), nullptr);
    // Starts at a value that is no frame index, so the check for a positive result fails if the
    // call doesn't write one.
    int64_t first = -1;
    ASSERT_TRUE(form->PreviewReader()->GetSourceFrameIndex(0, first));
    EXPECT_GT(first, 0);
    EXPECT_LT(form->JogCommandProcessor->FrameCount(), kFrames - first);
    // The comparison uses the work picture because sharpening is still switched on at this point.
    // It is switched off next, so that the result picture can be compared as well.
    EXPECT_EQ(Rows(form->WorkPicture()), Decode(clip_, first));
    form->EnableFilter->SetChecked(false);

    // The answer must be in place before the double click opens the file dialog. Returning true
    // accepts the chosen name.
    AnswerNextFileDialog([&](TOpenDialog& dialog) {
        dialog.FileName = other;
        return true;
    });
    form->VideoDblClick(nullptr);
    // All 20 frames are there: the job's time range doesn't apply to a file picked just for the
    // preview.
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 20);
    EXPECT_EQ(form->VideoScrollBar->Max(), 19);
    form->JogCommandProcessor->SetPosition(19);
    EXPECT_EQ(Rows(form->ResultPicture()), Decode(other, 19, 64, 48));
    EXPECT_EQ(form->FrameInfoLabel->Caption(), "  64x48 29.97 fps : 19 frame (00:00:00)");
    // Choosing a file changes the remembered folder in the settings but not the job's source name.
    EXPECT_EQ(Source().Video.SourceFileName, clip_);
    EXPECT_EQ(settings_.VideoSourceDialogDir, dir_.Path());

    // A file that does not open keeps the preview as it was.
    const std::string broken = dir_.File("broken.avi");
    // Starts like an AVI but ends after 16 bytes, so there is no stream to open.
    WriteWholeFile(broken, "RIFF....AVI LIST");
    AnswerNextFileDialog([&](TOpenDialog& dialog) {
        dialog.FileName = broken;
        return true;
    });
    // The exception leaves the handler, and the 20 frames of the earlier file show that the old
    // reader was not given up first.
    EXPECT_THROW(form->VideoDblClick(nullptr), EVideoError);
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 20);
}

}  // namespace
