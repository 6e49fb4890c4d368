// The source range dialog offscreen over an AVI made by ffmpeg and a WAVE made by sox: frames
// shown equal ffmpeg's decode, cut editing through the jog commands, and what OK writes (the data
// reader then delivers exactly the kept frames), Cancel, the changed-source question, and a job
// whose files do not open.
#include <gtest/gtest.h>

#include <memory>

#include "Library/app/IniFileEx.h"
#include "Library/job/JobDataReader.h"
#include "encoder/filters/SourceRangeForm.h"
#include "encoder/main/MainSettings.h"
#include "platform/forms/DIBDraw.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/filters/FilterFormTestSupport.h"

using namespace filterform_test;

namespace {

constexpr int kFrames = 50;  // 2 s at 25 fps

// Each test gets its own folder, job and settings, so cuts written by one test do not reach the
// next. The dialog works on job_ and settings_ directly through a pointer and a reference, so a
// test's form has to be destroyed before the fixture; holding it in a local takes care of that.
class SourceRangeFormTest : public testing::Test {
  protected:
    // GTEST_SKIP returns from here before any file is made, and the test body is then not run. The
    // output size equals the source size and the frame rate is not converted, so one kept source
    // frame becomes one output frame that can be compared byte for byte with ffmpeg's decode.
    void SetUp() override {
        if (!HaveTools()) GTEST_SKIP() << "no ffmpeg or sox";
        RegisterReaders();
        video_ = MakeVideo(dir_, 64, 48, 25, kFrames);
        audio_ = MakeAudio(dir_, 2.0);
        TMPEGEncodeJob_Source& s = job_.SourceList.at(0);
        s.Video.SourceFileName = video_;
        s.Audio.SourceFileName = audio_;
        s.Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
        s.Video.NoConvertFrameRate = true;
        job_.MPEG().Video().Width = 64;
        job_.MPEG().Video().Height = 48;
    }
    // This is a global and not part of the fixture, so it is put back to true whatever a test left
    // in it.
    void TearDown() override { EnableSequenceOpenMode = true; }

    // Opens the dialog without a modal loop, so a test can drive it step by step. The job's ranges
    // must be filled in before this call, since the tests read the loaded values straight after
    // it.
    std::unique_ptr<TMPEGConfig_SourceRangeForm> Show() {
        auto form = std::make_unique<TMPEGConfig_SourceRangeForm>(nullptr, settings_);
        // Without the timer thread, queued commands wait until the test calls Tick, which keeps
        // the order of steps fixed.
        form->JogCommandProcessor->UseTimerThread = false;
        form->Source = &job_.SourceList.at(0);
        form->Show();
        return form;
    }
    // The command has run when this returns, and an exception it raises reaches the caller. Flag 1
    // makes a cut go ahead without its question; with 0 the cut asks, so an answer must be
    // registered with AnswerNextModal beforehand.
    void Post(TMPEGConfig_SourceRangeForm& form, TJogCommandKind kind, uint8_t flag = 0) {
        form.JogCommandProcessor->PostCommand({kind, 0, flag}, false);
    }
    void Undo(TMPEGConfig_SourceRangeForm& form) { Post(form, jcUndo); }
    // Both ends belong to the selection: 10 and 19 select ten frames. Positions count the frames
    // left after earlier cuts, not source frames. The current position ends up at the end of the
    // selection, so a test that needs another one sets it afterwards.
    void Select(TMPEGConfig_SourceRangeForm& form, int64_t start, int64_t end) {
        form.JogCommandProcessor->SetPosition(start);
        Post(form, jcSetStart);
        form.JogCommandProcessor->SetPosition(end);
        Post(form, jcSetEnd);
    }
    // Output frames of the job's data reader.
    std::vector<std::vector<uint8_t>> ReaderFrames() {
        // Filters are off so that the pictures stay comparable with ffmpeg's decode. The loop is
        // bounded by the reader's own frame count, so the size of the result shows how many frames
        // the job's range lets through.
        TMPEGEncodeJob_DataReader reader(job_, 0, kDataReaderVideo);
        reader.SetFlags(kDataReaderVideo | kDataReaderFiltersOff);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        std::vector<std::vector<uint8_t>> frames;
        for (int64_t i = 0; i < reader.OutputFrameCount(); ++i) {
            TDIB picture;
            TMPEGEncodeJob_DataReader_FrameRecord record;
            reader.ReadVideoFrame(&picture, record, i);
            frames.push_back(Rows(picture));
        }
        return frames;
    }

    TempFolder dir_;
    std::string video_, audio_;
    TMPEGEncodeJob job_;
    TMainSettings settings_;
};

TEST_F(SourceRangeFormTest, ShowsTheWholeSourceWithTheJobsRange) {
    job_.SourceList[0].Video.SourceRange.StartTime = 0.4L;  // frame 10
    job_.SourceList[0].Video.SourceRange.EndTime = 1.2L;    // frame 30
    // The offset is audio start minus video start: 0.65 - 0.4 s gives the 250 ms expected below.
    job_.SourceList[0].Audio.SourceRange.StartTime = 0.65L;
    auto form = Show();
    ASSERT_NE(form->VideoReader(), nullptr);
    EXPECT_EQ(form->StartFrameEdit->Value(), 10);
    EXPECT_EQ(form->EndFrameEdit->Value(), 30);
    EXPECT_EQ(form->AudioOffsetEdit->Value(), 250);
    // The scroll bar spans the whole source, 0 to 49; the job's range only marks a selection in it
    // and sets the opening position.
    EXPECT_EQ(form->VideoScrollBar->Max(), kFrames - 1);
    EXPECT_EQ(form->VideoScrollBar->SelStart(), 10);
    EXPECT_EQ(form->VideoScrollBar->SelEnd(), 30);
    EXPECT_EQ(form->JogCommandProcessor->Position(), 10);
    // The time is cut down to whole seconds: frame 10 is at 0.4 s and shows 00:00:00, frame 37 is
    // at 1.48 s and shows 00:00:01.
    EXPECT_EQ(form->FrameInfoLabel->Caption(), "  64x48 25 fps : 10 frame (00:00:00)");
    EXPECT_EQ(form->FrameInfo2Label->Caption(), "[Select]  ");
    EXPECT_FALSE(form->DoubleClickLabel->Visible());
    EXPECT_EQ(Rows(form->ResultPicture()), FfmpegFrame(dir_, video_, 10));

    form->JogCommandProcessor->SetPosition(37);
    EXPECT_EQ(form->FrameInfoLabel->Caption(), "  64x48 25 fps : 37 frame (00:00:01)");
    // Frame 37 lies outside the selection 10 to 30, so the mark shown at frame 10 is gone.
    EXPECT_EQ(form->FrameInfo2Label->Caption(), "");
    EXPECT_EQ(Rows(form->ResultPicture()), FfmpegFrame(dir_, video_, 37));
    // The step buttons move one frame at a click.
    SendMouseClick(*form->NextFrameButton, 5, 5);
    EXPECT_EQ(form->JogCommandProcessor->Position(), 38);
    SendMouseClick(*form->PrevFrameButton, 5, 5);
    SendMouseClick(*form->PrevFrameButton, 5, 5);
    EXPECT_EQ(form->JogCommandProcessor->Position(), 36);
    EXPECT_FALSE(form->PrevFrameButton->Down());
    form->JogCommandProcessor->SetPosition(37);

    // Ctrl+C's item puts the shown frame on the clipboard.
    TDIB copied;
    auto* c1 = dynamic_cast<TMenuItem*>(FindComponentDeep(*form, "C1"));
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->ShortCut(), "Ctrl+C");
    c1->Click();
    ASSERT_TRUE(ClipboardGetDIB(copied));
    EXPECT_EQ(Rows(copied), Rows(form->ResultPicture()));

    // The half-scale sine reaches 8 rows above the middle in most columns.
    const TSourceRangeWaveStrip& strip = form->WaveStrip();
    ASSERT_GT(strip.Width(), 0);
    // The strip draws one row per 1024 of 16-bit amplitude, so a half-scale sine peaks 16 rows
    // from the middle. It is at least half its peak, 8 rows, for two thirds of the time; asking
    // for a third of the columns leaves room for where the samples happen to fall.
    int high = 0;
    for (int32_t x = 0; x < strip.Width(); ++x)
        high += strip.Pixel(x, strip.Height() / 2 - 8) == kWaveStripWave;
    EXPECT_GT(high, strip.Width() / 3);
    EXPECT_EQ(strip.Pixel(0, 0), kWaveStripBackground);
    EXPECT_FALSE(form->CantOpenAudioLabel->Visible());
}

TEST_F(SourceRangeFormTest, CutCommandsEditTheShownFrames) {
    auto form = Show();
    // The cases build on each other. After the first, source 0-9 and 20-49 remain, so position 20
    // is source 30. Cutting 5-9 leaves 0-4 and 20-49, and position 5 is source 20. Keeping 3-12
    // leaves source 3, 4 and 20-27; the old position 8 becomes 8 - 3 = 5, which is source 23.
    // Cutting all ten of these still leaves source frame 3, because the list may not become empty.
    const struct {
        const char* name;
        int64_t start, end, current;
        TJogCommandKind kind;
        int64_t count, position, sourceAtPosition;
    } cases[] = {
        {"cut 10..19 with the current frame after it", 10, 19, 30, jcCutSelection, 40, 20, 30},
        {"cut inside lands on the selection's start", 5, 9, 7, jcCutSelection, 35, 5, 20},
        {"keep only 3..12", 3, 12, 8, jcCutOutsideSelection, 10, 5, 23},
        {"cut everything leaves one frame", 0, 9, 4, jcCutSelection, 1, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select(*form, c.start, c.end);
        form->JogCommandProcessor->SetPosition(c.current);
        Post(*form, c.kind, 1);
        EXPECT_EQ(form->JogCommandProcessor->FrameCount(), c.count);
        // Max is the last position, not the count, so a single remaining frame gives 0.
        EXPECT_EQ(form->VideoScrollBar->Max(), std::max<int64_t>(0, c.count - 1));
        EXPECT_EQ(form->JogCommandProcessor->Position(), c.position);
        // A cut clears the selection back to start 0 and open end -1, since the old frame numbers
        // no longer fit the shortened list.
        EXPECT_EQ(form->StartFrameEdit->Value(), 0);
        EXPECT_EQ(form->EndFrameEdit->Value(), -1);
        EXPECT_EQ(Rows(form->ResultPicture()), FfmpegFrame(dir_, video_, c.sourceAtPosition));
    }
    // Undo swaps: the first brings back the state before the last cut, the second the state
    // after it.
    Post(*form, jcUndo);
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 10);
    // Undo restores the position and the selection along with the cuts: 4 and 0 to 9 are what the
    // last case had set just before its cut.
    EXPECT_EQ(form->JogCommandProcessor->Position(), 4);
    EXPECT_EQ(form->StartFrameEdit->Value(), 0);
    EXPECT_EQ(form->EndFrameEdit->Value(), 9);
    Post(*form, jcUndo);
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 1);

    // Reset asks first; No keeps the cuts, Yes returns to the whole source at the same frame.
    Post(*form, jcUndo);
    form->JogCommandProcessor->SetPosition(6);  // source frame 24
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Reset");
        EXPECT_TRUE(ClickComponent(f, "No"));
    });
    // The question opens inside this call, which is why its answer is registered first.
    Post(*form, jcResetCuts);
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 10);
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "Yes")); });
    Post(*form, jcResetCuts);
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), kFrames);
    // Position 6 in the list 3, 4, 20-27 is source frame 24, so the picture stays the same while
    // its number changes from 6 to 24.
    EXPECT_EQ(form->JogCommandProcessor->Position(), 24);
    EXPECT_EQ(Rows(form->ResultPicture()), FfmpegFrame(dir_, video_, 24));
}

TEST_F(SourceRangeFormTest, CutsAskFirstAndRefuseAReversedSelection) {
    auto form = Show();
    Select(*form, 10, 19);
    // A declined question changes nothing and leaves nothing to undo.
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Cut");
        EXPECT_TRUE(ClickComponent(f, "No"));
    });
    Post(*form, jcCutSelection);
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), kFrames);
    EXPECT_FALSE(form->CutEditor().CanUndo());
    // The items are read right after a popup, in the state a user would see them. With the cut
    // declined there is nothing to undo or reset, but the selection 10 to 19 can still be deleted.
    form->CutEditMenuPopup();
    EXPECT_FALSE(form->CutEditUndo->Enabled());
    EXPECT_FALSE(form->CutEditReset->Enabled());
    EXPECT_TRUE(form->CutEditDeleteSelRange->Enabled());

    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "Yes")); });
    Post(*form, jcCutSelection);
    EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 40);
    form->CutEditMenuPopup();
    EXPECT_TRUE(form->CutEditUndo->Enabled());
    EXPECT_TRUE(form->CutEditReset->Enabled());

    // Ctrl+Shift+A and Ctrl+Shift+D cut without asking.
    Undo(*form);
    // With 10 to 19 selected out of 50 frames, A cuts the selection and leaves 40, while D keeps
    // only the selection and leaves 10. The Undo before the loop and the one at its end give each
    // key the full 50 frames again.
    const struct {
        WORD key;
        int64_t count;
    } keys[] = {{'A', 40}, {'D', 10}};
    for (const auto& k : keys) {
        SCOPED_TRACE(char(k.key));
        Select(*form, 10, 19);
        SendKey(*form->VideoScrollBar, k.key, ssCtrl | ssShift);
        form->JogCommandProcessor->Tick();  // keys queue their commands for the timer
        EXPECT_EQ(Application->PendingModalAnswers(), 0u);
        EXPECT_EQ(form->JogCommandProcessor->FrameCount(), k.count);
        Undo(*form);
    }

    // The edits accept a start behind the end; it is the cut commands that refuse it. Flag 1 is
    // posted so that the exception is met without a question, and the frame count must come
    // through unchanged.
    form->StartFrameEdit->SetValue(20);
    form->EndFrameEdit->SetValue(5);
    const int64_t count = form->JogCommandProcessor->FrameCount();
    for (TJogCommandKind kind : {jcCutSelection, jcCutOutsideSelection}) {
        SCOPED_TRACE(int(kind));
        try {
            Post(*form, kind, 1);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Area is not specified properly.");
        }
        EXPECT_EQ(form->JogCommandProcessor->FrameCount(), count);
    }
}

TEST_F(SourceRangeFormTest, OKWritesTheCutsTheDataReaderDelivers) {
    const TMPEGEncodeJob_Source before = job_.SourceList[0];
    // The handler runs while ShowModal is open and receives the dialog itself, hence the cast. It
    // makes cuts, an offset and a new end before cancelling, so each kind of edit would show up in
    // the comparison below if it leaked into the job.
    Application->AnswerNextModal([this](TForm& f) {
        auto& form = static_cast<TMPEGConfig_SourceRangeForm&>(f);
        Select(form, 5, 14);
        form.JogCommandProcessor->PostCommand({jcCutSelection, 0, 1}, false);  // keeps 0-4, 15-49
        Select(form, 30, 39);
        form.JogCommandProcessor->PostCommand({jcCutSelection, 0, 1}, false);  // keeps 0-4, 15-39
        form.AudioOffsetEdit->SetValue(500);
        form.EndFrameEdit->SetValue(20);
        EXPECT_TRUE(ClickComponent(f, "CancelButton"));
    });
    {
        // Built here instead of through Show, which opens the form without a modal result.
        TMPEGConfig_SourceRangeForm form(nullptr, settings_);
        form.JogCommandProcessor->UseTimerThread = false;
        form.Source = &job_.SourceList[0];
        EXPECT_EQ(form.ShowModal(), mrCancel);
    }
    EXPECT_EQ(job_.SourceList[0].Video.SourceRange, before.Video.SourceRange);
    EXPECT_EQ(job_.SourceList[0].Audio.SourceRange, before.Audio.SourceRange);

    Application->AnswerNextModal([this](TForm& f) {
        auto& form = static_cast<TMPEGConfig_SourceRangeForm&>(f);
        Select(form, 5, 14);
        form.JogCommandProcessor->PostCommand({jcCutSelection, 0, 1}, false);
        // After the first cut only positions 0 to 39 exist, so the end asked for, 44, lies past
        // the last frame. Everything from position 20 on goes, which is source frame 30 onwards.
        Select(form, 20, 44);
        form.JogCommandProcessor->PostCommand({jcCutSelection, 0, 1}, false);
        form.AudioOffsetEdit->SetValue(500);
        EXPECT_TRUE(ClickComponent(f, "OKButton"));
    });
    {
        TMPEGConfig_SourceRangeForm form(nullptr, settings_);
        form.JogCommandProcessor->UseTimerThread = false;
        form.Source = &job_.SourceList[0];
        EXPECT_EQ(form.ShowModal(), mrOk);
    }
    TMPEGEncodeJob_Source& s = job_.SourceList[0];
    EXPECT_EQ(s.Video.SourceRange.LastSourceFileName, video_);
    ASSERT_EQ(s.Video.SourceRange.SubRangeList.size(), 2u);
    ASSERT_EQ(s.Audio.SourceRange.SubRangeList.size(), 2u);
    // With cuts present the 500 ms offset is carried by the audio sub-ranges, and the two start
    // times stay equal.
    EXPECT_EQ(s.Audio.SourceRange.StartTime, s.Video.SourceRange.StartTime);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_DOUBLE_EQ(double(s.Audio.SourceRange.SubRangeList[i].StartTime -
                                s.Video.SourceRange.SubRangeList[i].StartTime),
                         0.5);

    // Kept: source 0-4 and 15-29 (the second cut counted through the first).
    s.Video.SourceRange.Enabled = true;
    // Both ranges are switched on so that the reader applies the stored cuts.
    s.Audio.SourceRange.Enabled = true;
    std::vector<int64_t> kept;
    for (int64_t f = 0; f < kFrames; ++f)
        if (f < 5 || (f >= 15 && f < 30)) kept.push_back(f);
    const auto frames = ReaderFrames();
    ASSERT_EQ(frames.size(), kept.size());
    // These indexes sit around the join: 4 is source frame 4, the end of the first range, and 5 is
    // source frame 15, the start of the second. The last index, 19, is source frame 29. An error
    // of one frame at either boundary shows up here.
    for (size_t i : {size_t(0), size_t(4), size_t(5), size_t(9), size_t(10), kept.size() - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i], FfmpegFrame(dir_, video_, kept[i]));
    }

    // Reopened, the dialog shows the same cuts; OK without edits changes nothing.
    const TMPEGEncodeJob_Source stored = s;
    Application->AnswerNextModal([&](TForm& f) {
        auto& form = static_cast<TMPEGConfig_SourceRangeForm&>(f);
        EXPECT_EQ(form.JogCommandProcessor->FrameCount(), int64_t(kept.size()));
        EXPECT_EQ(form.AudioOffsetEdit->Value(), 500);
        EXPECT_TRUE(ClickComponent(f, "OKButton"));
    });
    {
        TMPEGConfig_SourceRangeForm form(nullptr, settings_);
        form.JogCommandProcessor->UseTimerThread = false;
        form.Source = &s;
        form.ShowModal();
    }
    EXPECT_EQ(s.Video.SourceRange, stored.Video.SourceRange);
    EXPECT_EQ(s.Audio.SourceRange, stored.Audio.SourceRange);
}

TEST_F(SourceRangeFormTest, AChangedSourceFileIsQuestionedOnce) {
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard);
        // The range is filled in afresh on each pass. A sub-range is a start and a length in
        // seconds, so 0.4 and 0.4 at 25 fps mean ten frames from frame 10. The stored file name
        // differs from the job's video, which is what raises the question.
        TMPEGEncodeJob_Source_Range& v = job_.SourceList[0].Video.SourceRange;
        v.SubRangeList = {{0.4L, 0.4L}};  // frames 10-19
        v.LastSourceFileName = dir_.File("other.avi");
        v.StartTime = 0.2L;
        auto form = Show();
        EXPECT_EQ(form->JogCommandProcessor->FrameCount(), 10);
        // Show only arms the timer; the cuts are loaded and shown before anything is asked. The
        // test then fires the timer by hand.
        EXPECT_TRUE(form->StartupTimer->Enabled());
        Application->AnswerNextModal([discard](TForm& f) {
            EXPECT_EQ(f.Caption(), "Reset");
            EXPECT_TRUE(ClickComponent(f, discard ? "Yes" : "No"));
        });
        form->StartupTimer->Timer();
        // No answer left over means the question really came up; the timer being off afterwards
        // means it comes only once.
        EXPECT_EQ(Application->PendingModalAnswers(), 0u);
        EXPECT_FALSE(form->StartupTimer->Enabled());
        EXPECT_EQ(form->JogCommandProcessor->FrameCount(), discard ? kFrames : 10);
        // The start, 0.2 s or frame 5, survives either answer: discarding removes only the cuts.
        EXPECT_EQ(form->StartFrameEdit->Value(), 5);
    }
}

TEST_F(SourceRangeFormTest, FilesThatDoNotOpenStillLetTheRangeBeEdited) {
    TMPEGEncodeJob_Source& s = job_.SourceList[0];
    s.Video.SourceFileName = dir_.File("missing.avi");
    s.Audio.SourceFileName = dir_.File("missing.wav");
    // Stored at 29.97 fps; without a video the dialog counts 30.
    s.Video.SourceRange.StartTime = 100 / (30000.0L / 1001);
    // The times are about 3.337 s and 6.673 s, which at 30 fps are 100.1 and 200.2 frames and show
    // as 100 and 200. Writing 100 / 30 back would move the start to 3.333 s, so an OK without
    // edits must leave the stored values alone.
    s.Video.SourceRange.EndTime = 200 / (30000.0L / 1001);
    s.Video.SourceRange.SubRangeList = {{1.0L, 2.0L}};
    s.Audio.SourceRange.StartTime = s.Video.SourceRange.StartTime;
    s.Audio.SourceRange.SubRangeList = {{1.25L, 2.0L}};
    const TMPEGEncodeJob_Source before = s;
    Application->AnswerNextModal([](TForm& f) {
        auto& form = static_cast<TMPEGConfig_SourceRangeForm&>(f);
        EXPECT_EQ(form.VideoReader(), nullptr);
        EXPECT_TRUE(form.DoubleClickLabel->Visible());
        EXPECT_FALSE(form.VideoScrollBar->Enabled());
        EXPECT_EQ(form.StartFrameEdit->Value(), 100);
        // The start times are equal, so the 250 ms come from the first sub-ranges, 1.25 - 1.0 s.
        EXPECT_EQ(form.AudioOffsetEdit->Value(), 250);
        EXPECT_TRUE(ClickComponent(f, "OKButton"));
    });
    {
        TMPEGConfig_SourceRangeForm form(nullptr, settings_);
        form.JogCommandProcessor->UseTimerThread = false;
        form.Source = &s;
        form.ShowModal();
    }
    EXPECT_EQ(s.Video.SourceRange, before.Video.SourceRange);
    EXPECT_EQ(s.Audio.SourceRange, before.Audio.SourceRange);

    // Edited: start and end are written at 30 fps; the cuts stay as they were.
    Application->AnswerNextModal([](TForm& f) {
        auto& form = static_cast<TMPEGConfig_SourceRangeForm&>(f);
        form.StartFrameEdit->SetValue(60);
        form.EndFrameEdit->SetValue(-1);
        EXPECT_TRUE(ClickComponent(f, "OKButton"));
    });
    {
        TMPEGConfig_SourceRangeForm form(nullptr, settings_);
        form.JogCommandProcessor->UseTimerThread = false;
        form.Source = &s;
        form.ShowModal();
    }
    EXPECT_DOUBLE_EQ(double(s.Video.SourceRange.StartTime), 2.0);
    EXPECT_EQ(s.Video.SourceRange.EndTime, -1.0L);
    // With no video open there is no frame list to rebuild the cuts from, so both the sub-ranges
    // and the file name they belong to are kept.
    EXPECT_EQ(s.Video.SourceRange.SubRangeList, before.Video.SourceRange.SubRangeList);
    EXPECT_EQ(s.Video.SourceRange.LastSourceFileName, before.Video.SourceRange.LastSourceFileName);
}

TEST_F(SourceRangeFormTest, AnAudioFileThatDoesNotOpenIsReported) {
    job_.SourceList[0].Audio.SourceFileName = dir_.File("missing.wav");
    for (bool show : {true, false}) {
        SCOPED_TRACE(show);
        settings_.SourceRange_ShowAudio = show;
        auto form = Show();
        EXPECT_TRUE(form->AudioFailed());
        // The failure is recorded whether or not audio is shown, but the message appears only
        // while the audio part is visible.
        EXPECT_EQ(form->CantOpenAudioLabel->Visible(), show);
        EXPECT_EQ(form->SoundPreviewBox->Visible(), show);
        // The strip stays grey.
        const auto& pixels = form->WaveStrip().Pixels();
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kWaveStripWave), 0);
        form->ShowAudioCheckBox->SetChecked(!show);
        // The setting is checked once the form is gone, so the choice has to outlive the dialog.
        form.reset();
        EXPECT_EQ(settings_.SourceRange_ShowAudio, !show);
        // The choice reaches the settings file.
        TMemIniFileEx ini("");
        TSettingsHooks hooks;
        hooks.ApplyProcessSwitches = false;
        settings_.Save(ini, hooks);
        // The default passed to ReadBool is the opposite of the expected value, so a key that was
        // not written fails the check.
        EXPECT_EQ(ini.ReadBool("Tools.SourceRange", "ShowAudio", show), !show);
    }
}

TEST_F(SourceRangeFormTest, EnterAndEscapeInTheEditsCloseTheDialog) {
    const struct {
        WORD key;
        TModalResult result;
    } cases[] = {{VK_RETURN, mrOk}, {VK_ESCAPE, mrCancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The Enter pass stores 1.0 here, so the start is put back to 0 before each key.
        job_.SourceList[0].Video.SourceRange.StartTime = 0;
        Application->AnswerNextModal([&](TForm& f) {
            auto& form = static_cast<TMPEGConfig_SourceRangeForm&>(f);
            form.StartFrameEdit->SetValue(25);
            // Nothing else closes the dialog, so the modal result comes from the key alone.
            SendKey(*form.StartFrameEdit, c.key);
        });
        TMPEGConfig_SourceRangeForm form(nullptr, settings_);
        form.JogCommandProcessor->UseTimerThread = false;
        form.Source = &job_.SourceList[0];
        EXPECT_EQ(form.ShowModal(), c.result);
        // Frame 25 at 25 fps is 1.0 s; Escape leaves the 0 set above.
        EXPECT_EQ(job_.SourceList[0].Video.SourceRange.StartTime, c.result == mrOk ? 1.0L : 0.0L);
    }
}

}  // namespace
